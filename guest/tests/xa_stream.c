/* Streams XA audio from the disc it was booted from: finds MUSIC.XA in the
   root directory (reading the volume descriptor and the directory with
   ReadN and DMA channel 3), then plays file 1, channel 0 of it with ReadS
   at double speed through the filter, the SPU's main volume up, and waits
   for the run's frame limit. The CD controller is polled, as a program
   without a CD library does. */
#include "ps1.h"
#include "ps1-kernel.h"

#define CD_INDEX    0x1F801800u
#define CD_COMMAND  0x1F801801u
#define CD_PARAM    0x1F801802u
#define CD_IRQ      0x1F801803u
#define CD_RESPONSE_READY 0x20u

#define SPU_MAIN_VOL_L 0x1F801D80u
#define SPU_MAIN_VOL_R 0x1F801D82u
#define SPU_CONTROL    0x1F801DAAu

#define MODE_DATA   0x80u /* double speed, 2048-byte data */
#define MODE_XA     0xC8u /* double speed, XA audio, filter */
#define POLL_LIMIT  8000000

static uint8_t sector[2048];

static void send(uint8_t code, const uint8_t* params, int count)
{
    ps1Write8(CD_INDEX, 0);
    for (int i = 0; i < count; i++)
        ps1Write8(CD_PARAM, params[i]);
    ps1Write8(CD_COMMAND, code);
}

static uint8_t await(void)
{
    uint8_t irq = 0;
    for (int n = 0; n < POLL_LIMIT && irq == 0; n++) {
        ps1Write8(CD_INDEX, 1);
        irq = ps1Read8(CD_IRQ) & 7;
    }
    ps1Write8(CD_INDEX, 0);
    while (ps1Read8(CD_INDEX) & CD_RESPONSE_READY)
        (void)ps1Read8(CD_COMMAND);
    return irq;
}

static void acknowledge(void)
{
    ps1Write8(CD_INDEX, 1);
    ps1Write8(CD_IRQ, 7);
    ps1Write8(CD_INDEX, 0);
}

static uint8_t exchange(uint8_t code, const uint8_t* params, int count)
{
    send(code, params, count);
    uint8_t irq = await();
    acknowledge();
    return irq;
}

static uint8_t bcd(uint32_t value) { return (uint8_t)((value / 10) * 16 + value % 10); }

static void setloc(uint32_t lba)
{
    uint32_t position = lba + 150;
    uint8_t msf[3] = { bcd(position / 75 / 60), bcd(position / 75 % 60), bcd(position % 75) };
    exchange(0x02, msf, 3);
}

/* One 2048-byte sector into `sector`: ReadN, the sector's interrupt (4,
   as this machine's drive answers ReadN), its bytes through DMA, Pause. */
static int readSector(uint32_t lba)
{
    static const uint8_t mode[1] = { MODE_DATA };
    exchange(0x0E, mode, 1);
    setloc(lba);
    send(0x06, 0, 0);
    int done = 0;
    for (int answers = 0; answers < 4 && !done; answers++) {
        uint8_t irq = await();
        if (irq == 5 || irq == 0)
            break;
        if (irq == 4) {
            ps1Write32(DMA_DPCR, ps1Read32(DMA_DPCR) | 0x8000u);
            ps1Write32(DMA_MADR(DMA_CDROM), (uint32_t)sector & 0x00FFFFFFu);
            ps1Write32(DMA_BCR(DMA_CDROM), 0x00010200u);
            ps1Write32(DMA_CHCR(DMA_CDROM), 0x11000000u);
            done = 1;
        }
        acknowledge();
    }
    exchange(0x09, 0, 0);
    return done;
}

static uint32_t le32(const uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | (uint32_t)at[3] << 24; }

static uint32_t findFile(const char* name, int length)
{
    if (!readSector(16))
        return 0;
    uint32_t root = le32(sector + 156 + 2);
    if (!readSector(root))
        return 0;
    for (int at = 0; at < 2048 && sector[at] != 0; at += sector[at]) {
        int same = sector[at + 32] >= length;
        for (int i = 0; same && i < length; i++)
            same = sector[at + 33 + i] == (uint8_t)name[i];
        if (same)
            return le32(sector + at + 2);
    }
    return 0;
}

int main(void)
{
    printf("xa_stream: start\n");
    uint32_t lba = findFile("MUSIC.XA;1", 10);
    printf("xa_stream: MUSIC.XA at %d\n", (int)lba);
    if (lba == 0)
        return 1;
    ps1Write16(SPU_MAIN_VOL_L, 0x3FFF);
    ps1Write16(SPU_MAIN_VOL_R, 0x3FFF);
    ps1Write16(SPU_CONTROL, 0xC001);
    static const uint8_t mode[1] = { MODE_XA };
    static const uint8_t filter[2] = { 1, 0 };
    exchange(0x0E, mode, 1);
    exchange(0x0D, filter, 2);
    setloc(lba);
    exchange(0x1B, 0, 0);
    printf("xa_stream: streaming\n");
    for (;;) {
        /* Any data sector would come with INT1; this file has none to read. */
        ps1Write8(CD_INDEX, 1);
        if (ps1Read8(CD_IRQ) & 7)
            acknowledge();
    }
}
