/* The cdrom: device and raw sector reads. The kernel reads the disc as any
   program would: Setmode, Setloc and ReadN through the controller's ports,
   its interrupt flag polled (the CPU's interrupt line may belong to the
   program), each sector's data through DMA channel 3, Pause at the end.
   This controller answers ReadN with interrupt 1 and each sector with
   interrupt 4 (then 1 again before the next); interrupt 5 is an error
   (empty drive, a sector outside the disc). Every wait is bounded. */
#include "kernel.h"

#include "cdrom.h"
#include "iso9660.h"
#include "klib.h"

#define CD_INDEX 0x1F801800u
#define CD_DATA 0x1F801801u
#define CD_PARAMETER 0x1F801802u
#define CD_FLAG 0x1F801803u
#define CD_RESPONSE_READY 0x20u
#define CD_ACKNOWLEDGE 7u
#define IRQ_CDROM 0x004u

#define CD_NOP 0x01
#define CD_SETLOC 0x02
#define CD_READN 0x06
#define CD_PAUSE 0x09
#define CD_SETMODE 0x0E
/* Double speed; data offsets of 2048-byte user data. */
#define CD_MODE_DATA 0x80

#define INT_ACKNOWLEDGE 3
#define INT_DATA 4
#define INT_ERROR 5
#define STAT_SHELL_OPEN 0x10

#define DMA3_MADR 0x1F8010B0u
#define DMA3_BCR 0x1F8010B4u
#define DMA3_CHCR 0x1F8010B8u
#define DMA_DPCR 0x1F8010F0u
#define DPCR_CDROM 0x00008000u
#define CHCR_START 0x11000000u
#define CHCR_BUSY 0x01000000u
#define BCR_SECTOR 0x00010200u /* 512 words */

#define LEAD_IN 150
/* Polls per answer: a sector comes within two 75 Hz periods; this is about
   a second of emulated time. */
#define CD_WAIT_LIMIT 2000000
/* How often a poll reads the controller's flag itself, in case the program's
   interrupt handler acknowledged the CPU's interrupt bit first. */
#define CD_FLAG_EVERY 256
#define CD_READ_MAX 1024

#define CDROM_FILES 16

static uint8_t sectorBuffer[ISO_SECTOR] __attribute__((aligned(4)));
static uint32_t bufferedLba;
static int bufferValid;
static IsoVolume volume;
static int mounted;
static int lastError;
static CdFile cdFiles[CDROM_FILES];

static uint8_t toBcd(uint32_t value) { return (uint8_t)((value / 10) * 16 + value % 10); }

/* Waits for the controller's next answer and reads up to max bytes of it;
   answers the interrupt number, or -1 when none came. */
static int cdWait(uint8_t* response, int max)
{
    int flag = 0;
    IO8(CD_INDEX) = 1; /* the flag register; index 0 shows the enable */
    for (int wait = 0; wait < CD_WAIT_LIMIT && flag == 0; wait++)
        if ((IO(I_STAT) & IRQ_CDROM) || wait % CD_FLAG_EVERY == CD_FLAG_EVERY - 1)
            flag = IO8(CD_FLAG) & 7;
    if (flag == 0)
        return -1;
    for (int i = 0; i < 16 && (IO8(CD_INDEX) & CD_RESPONSE_READY); i++) {
        uint8_t byte = IO8(CD_DATA);
        if (i < max)
            response[i] = byte;
    }
    return flag;
}

static void cdAcknowledge(void)
{
    IO8(CD_INDEX) = 1;
    IO8(CD_FLAG) = CD_ACKNOWLEDGE;
    IO8(CD_INDEX) = 0;
    IO(I_STAT) = ~IRQ_CDROM;
}

static int cdCommand(uint8_t code, const uint8_t* parameters, int count, uint8_t* response, int max)
{
    IO8(CD_INDEX) = 0;
    for (int i = 0; i < count; i++)
        IO8(CD_PARAMETER) = parameters[i];
    IO8(CD_DATA) = code;
    int flag = cdWait(response, max);
    if (flag > 0)
        cdAcknowledge();
    return flag;
}

/* The sector's 2048 bytes from the controller's buffer into RAM. */
static void cdDmaSector(void* destination)
{
    IO(DMA_DPCR) |= DPCR_CDROM;
    IO(DMA3_MADR) = (uint32_t)destination & 0x00FFFFFFu;
    IO(DMA3_BCR) = BCR_SECTOR;
    IO(DMA3_CHCR) = CHCR_START;
    for (int wait = 0; wait < WAIT_LIMIT && (IO(DMA3_CHCR) & CHCR_BUSY); wait++)
        ;
}

/* Reads count sectors from lba to a word-aligned destination; answers the
   sectors read, or -1 when the drive refused or did not answer. */
static int cdReadSectors(uint32_t lba, uint32_t count, uint8_t* destination)
{
    uint8_t response[8];
    uint8_t mode = CD_MODE_DATA;
    uint32_t at = lba + LEAD_IN;
    uint8_t position[3] = { toBcd(at / 4500), toBcd(at / 75 % 60), toBcd(at % 75) };
    if (at / 4500 > 99 || cdCommand(CD_SETMODE, &mode, 1, response, 1) != INT_ACKNOWLEDGE
        || cdCommand(CD_SETLOC, position, 3, response, 1) != INT_ACKNOWLEDGE)
        return -1;
    int flag = cdCommand(CD_READN, 0, 0, response, 2);
    uint32_t done = 0;
    while (flag > 0 && flag != INT_ERROR && done < count) {
        flag = cdWait(response, 2);
        if (flag == INT_DATA)
            cdDmaSector(destination + done++ * ISO_SECTOR);
        if (flag > 0)
            cdAcknowledge();
    }
    cdCommand(CD_PAUSE, 0, 0, response, 1);
    return done == count ? (int)done : -1;
}

/* One sector into the kernel's buffer, kept for the next small read. */
static int readBuffered(uint32_t lba)
{
    if (bufferValid && bufferedLba == lba)
        return 0;
    bufferValid = 0;
    if (cdReadSectors(lba, 1, sectorBuffer) != 1)
        return -1;
    bufferedLba = lba;
    bufferValid = 1;
    return 0;
}

static int isoRead(uint32_t lba, uint8_t* buffer)
{
    if (readBuffered(lba) < 0)
        return -1;
    if (buffer != sectorBuffer)
        k_memcpy(buffer, sectorBuffer, ISO_SECTOR);
    return 0;
}

/* The file system of the disc in the drive, read again after a failure. */
static int mount(void)
{
    if (mounted)
        return ISO_OK;
    int result = isoMount(&volume, isoRead, sectorBuffer);
    mounted = result == ISO_OK;
    return result;
}

int cdFileOpen(CdFile* file, const char* path)
{
    IsoEntry entry;
    int result = mount();
    if (result == ISO_OK)
        result = isoLookup(&volume, isoRead, sectorBuffer, path, &entry);
    if (result == ISO_OK && entry.directory)
        result = ISO_NOT_FOUND;
    if (result == ISO_READ_ERROR)
        mounted = 0;
    if (result != ISO_OK)
        return result;
    file->open = 1;
    file->lba = entry.lba;
    file->size = entry.size;
    file->position = 0;
    return ISO_OK;
}

/* Whole sectors at sector-aligned positions go straight to a word-aligned
   destination; the rest passes through the kernel's buffer. */
int cdFileRead(CdFile* file, void* destination, uint32_t count)
{
    uint32_t left = file->size - file->position;
    uint32_t wanted = count < left ? count : left;
    uint8_t* target = destination;
    uint32_t copied = 0;
    while (copied < wanted) {
        uint32_t lba = file->lba + file->position / ISO_SECTOR;
        uint32_t offset = file->position % ISO_SECTOR;
        uint32_t whole = (wanted - copied) / ISO_SECTOR;
        uint32_t step;
        if (offset == 0 && whole > 0 && ((uint32_t)(target + copied) & 3) == 0) {
            if (whole > CD_READ_MAX)
                whole = CD_READ_MAX;
            if (cdReadSectors(lba, whole, target + copied) != (int)whole)
                return -1;
            step = whole * ISO_SECTOR;
        } else {
            if (readBuffered(lba) < 0)
                return -1;
            step = ISO_SECTOR - offset;
            if (step > wanted - copied)
                step = wanted - copied;
            k_memcpy(target + copied, sectorBuffer + offset, step);
        }
        copied += step;
        file->position += step;
    }
    return (int)copied;
}

const uint8_t* cdFileFirstSector(const CdFile* file)
{
    return file->size > 0 && readBuffered(file->lba) == 0 ? sectorBuffer : 0;
}

static CdFile* cdFileOf(int fd) { return fd >= 0 && fd < CDROM_FILES && cdFiles[fd].open ? &cdFiles[fd] : 0; }

int cdromLastError(void) { return lastError; }

int cdromOpen(int fd, const char* path)
{
    char name[ISO_PATH_MAX + 1];
    int length = 0;
    while (length <= ISO_PATH_MAX && kReadable(path + length, 1) && path[length] != '\0') {
        name[length] = path[length];
        length++;
    }
    lastError = ISO_NAME_TOO_LONG;
    if (fd < 0 || fd >= CDROM_FILES || length > ISO_PATH_MAX || !kReadable(path + length, 1))
        return -1;
    name[length] = '\0';
    lastError = cdFileOpen(&cdFiles[fd], name);
    return lastError == ISO_OK ? fd : -1;
}

int cdromRead(int fd, void* destination, int32_t count)
{
    CdFile* file = cdFileOf(fd);
    if (!file || count < 0 || !kWritable(destination, (uint32_t)count))
        return -1;
    return cdFileRead(file, destination, (uint32_t)count);
}

int cdromSeek(int fd, int32_t offset, int whence)
{
    CdFile* file = cdFileOf(fd);
    if (!file)
        return -1;
    int64_t base = whence == 0 ? 0 : whence == 1 ? (int64_t)file->position : whence == 2 ? (int64_t)file->size : -1;
    int64_t position = base + offset;
    if (base < 0 || position < 0 || position > (int64_t)file->size)
        return -1;
    file->position = (uint32_t)position;
    return (int)position;
}

int cdromClose(int fd)
{
    CdFile* file = cdFileOf(fd);
    if (!file)
        return -1;
    file->open = 0;
    return fd;
}

int k_CdReadSector(int32_t count, uint32_t sector, void* destination)
{
    if (count <= 0 || count > CD_READ_MAX || !kWritable(destination, (uint32_t)count * ISO_SECTOR))
        return -1;
    uint8_t* target = destination;
    if (((uint32_t)target & 3) == 0)
        return cdReadSectors(sector, (uint32_t)count, target);
    for (int32_t n = 0; n < count; n++) {
        if (readBuffered(sector + (uint32_t)n) < 0)
            return -1;
        k_memcpy(target + n * ISO_SECTOR, sectorBuffer, ISO_SECTOR);
    }
    return count;
}

/* The stat byte of a Nop answer: 0x10 while the lid is open or no disc is
   in the drive; -1 when the drive does not answer. */
int k_CdGetStatus(void)
{
    uint8_t response[2] = { 0, 0 };
    return cdCommand(CD_NOP, 0, 0, response, 1) > 0 ? response[0] : -1;
}

/* A disc is in the drive: the shell-open bit, set until the first answer,
   stays set only when the drive is empty. */
int cdromHasDisc(void)
{
    k_CdGetStatus();
    int status = k_CdGetStatus();
    return status >= 0 && !(status & STAT_SHELL_OPEN);
}
