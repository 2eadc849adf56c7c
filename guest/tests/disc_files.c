/* Reads files of the disc through the kernel: a file of several sectors in
   one read (then the end of file), a file in a subdirectory named in lower
   case with slashes, a read after lseek, whole and partial sectors, a
   missing file, a raw sector and the drive's status. Each result goes to the
   TTY; the bytes read stay in RAM for the host test. */
#include "ps1-kernel.h"
#include "disc_files.h"

/* FNV-1a over the bytes. */
static uint32_t hash(const uint8_t* bytes, int length)
{
    uint32_t value = 2166136261u;
    for (int i = 0; i < length; i++)
        value = (value ^ bytes[i]) * 16777619u;
    return value;
}

int main(void)
{
    uint8_t* big = (uint8_t*)DISC_FILES_BIG_COPY;
    uint8_t* part = (uint8_t*)DISC_FILES_SEEK_COPY;
    static uint8_t sector[2048];
    static char text[64];

    printf("disc_files: start\n");
    int fd = open(DISC_FILES_BIG, 1);
    int length = read(fd, big, 20000);
    int end = read(fd, big + 20000, 16);
    printf("disc_files: big fd>=2 %d length %d hash %08x end %d\n", fd >= 2, length, hash(big, length), end);

    lseek(fd, 0, 0);
    int whole = read(fd, sector, 2048);
    int partial = read(fd, sector, 1000);
    printf("disc_files: sectors %d %d %08x\n", whole, partial, hash(sector, 1000));

    int at = lseek(fd, DISC_FILES_SEEK, 0);
    int got = read(fd, part, DISC_FILES_SEEK_LENGTH);
    int back = lseek(fd, -DISC_FILES_SEEK_LENGTH, 1);
    int past = lseek(fd, DISC_FILES_BIG_SIZE + 1, 0);
    printf("disc_files: seek %d read %d hash %08x back %d past %d\n", at, got, hash(part, got), back, past);
    printf("disc_files: close %d\n", close(fd) == fd);

    int small = open(DISC_FILES_SMALL, 1);
    int count = read(small, text, sizeof text - 1);
    text[count > 0 ? count : 0] = '\0';
    close(small);
    printf("disc_files: small %d '%s'\n", count, text);

    printf("disc_files: missing %d\n", open("cdrom:\\NOPE.BIN;1", 1));
    printf("disc_files: raw %d '%c%c%c%c%c'\n", CdReadSector(1, 16, sector), sector[1], sector[2], sector[3],
           sector[4], sector[5]);
    printf("disc_files: status %02x\n", CdGetStatus());
    return 0x5A;
}
