/* The memory card's directory services, one step per run, chosen by what
   the card in slot 1 holds, so that the host test can check the card file
   between the steps: on an empty card it creates three saves (and fails to
   create one twice or one too big), then it lists them and renames one,
   then it erases one, then it formats the card. Every step lists the card
   with firstfile/nextfile on the TTY. */
#include "ps1-kernel.h"

#define FRAME 128

static void list(const char* pattern)
{
    struct DIRENTRY entry;
    printf("card_files: list %s:", pattern);
    for (struct DIRENTRY* e = firstfile(pattern, &entry); e; e = nextfile(&entry))
        printf(" %.20s/%d/%d", e->name, (int)e->size / 8192, (int)e->head);
    printf("\n");
}

static int exists(const char* name)
{
    int fd = open(name, 1);
    if (fd >= 0)
        close(fd);
    return fd >= 0;
}

static void create(const char* name, int blocks, int marker)
{
    static uint8_t frame[FRAME];
    int fd = open(name, CARD_CREATE(blocks));
    int written = 0;
    for (int f = 0; fd >= 0 && f < blocks * 64; f++) {
        memset(frame, marker, FRAME);
        frame[0] = (uint8_t)f;
        written += write(fd, frame, FRAME);
    }
    if (fd >= 0)
        close(fd);
    printf("card_files: create %s %s %d\n", name, fd >= 0 ? "fd" : "-1", written);
}

static void readBack(const char* name)
{
    static uint8_t frame[FRAME];
    int fd = open(name, 1);
    int at = lseek(fd, 3 * FRAME, 0);
    int got = read(fd, frame, FRAME);
    int odd = read(fd, frame, 100);
    close(fd);
    printf("card_files: read %s at %d got %d frame %d marker %02x odd %d\n", name, at, got, frame[0], frame[1], odd);
}

int main(void)
{
    InitCard(0);
    StartCard();
    _bu_init();
    if (!exists("bu00:BASLUS-00001AAA") && !exists("bu00:BASLUS-00001DDD")) {
        create("bu00:BASLUS-00001AAA", 1, 0xAA);
        create("bu00:BASLUS-00001BBB", 2, 0xBB);
        create("bu00:BESCES-00002CCC", 1, 0xCC);
        create("bu00:BASLUS-00001AAA", 1, 0x11);
        create("bu00:BASLUS-00001BIG", 12, 0x22);
        create("bu00:BASLUS-00001NAMETOOLONGX", 1, 0x33);
        list("bu00:*");
        return 0;
    }
    if (exists("bu00:BASLUS-00001AAA")) {
        list("bu00:BASLUS*");
        list("bu00:B?SLUS-00001BB?");
        readBack("bu00:BASLUS-00001BBB");
        printf("card_files: rename %d\n", rename("bu00:BASLUS-00001AAA", "bu00:BASLUS-00001DDD"));
        printf("card_files: rename onto a save %d\n", rename("bu00:BASLUS-00001DDD", "bu00:BESCES-00002CCC"));
        printf("card_files: rename a missing save %d\n", rename("bu00:BASLUS-00001XXX", "bu00:BASLUS-00001YYY"));
        list("bu00:*");
        return 0;
    }
    if (exists("bu00:BASLUS-00001BBB")) {
        printf("card_files: erase %d\n", erase("bu00:BASLUS-00001BBB"));
        printf("card_files: erase a missing save %d\n", erase("bu00:BASLUS-00001BBB"));
        create("bu00:BASLUS-00001EEE", 3, 0xEE);
        readBack("bu00:BASLUS-00001EEE");
        list("bu00:*");
        return 0;
    }
    printf("card_files: format %d\n", format("bu00:"));
    printf("card_files: format a missing device %d\n", format("bu20:"));
    list("bu00:*");
    return 0;
}
