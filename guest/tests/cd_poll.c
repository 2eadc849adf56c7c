/* Drives the CD-ROM controller directly, as a program without a kernel
   would, with interrupts off and the interrupt port polled: two Nops, ReadN
   at 00:02:16 (sector 16) with its data through DMA channel 3, then GetTN.
   The answers land in the record at CD_POLL_RESULT for the host test, which
   runs it with and without a disc. */
#include "ps1.h"
#include "cd_poll.h"

#define CD_INDEX    0x1F801800u
#define CD_COMMAND  0x1F801801u /* index 0 write; response read */
#define CD_PARAM    0x1F801802u
#define CD_IRQ      0x1F801803u
#define CD_RESPONSE_READY 0x20u

#define POLL_LIMIT 4000000

#define result ((volatile struct CdPollResult*)CD_POLL_RESULT)

static void send(uint8_t code, const uint8_t* params, int count)
{
    ps1Write8(CD_INDEX, 0);
    for (int i = 0; i < count; i++)
        ps1Write8(CD_PARAM, params[i]);
    ps1Write8(CD_COMMAND, code);
}

/* Waits for an answer; reads up to max bytes of it into bytes. */
static uint8_t await(volatile uint8_t* bytes, int max)
{
    uint8_t irq = 0;
    ps1Write8(CD_INDEX, 1); /* the flag register; index 0 shows the enable */
    for (int n = 0; n < POLL_LIMIT && irq == 0; n++)
        irq = ps1Read8(CD_IRQ) & 7;
    if (irq == 0)
        return CD_POLL_TIMEOUT;
    for (int i = 0; (ps1Read8(CD_INDEX) & CD_RESPONSE_READY) != 0; i++) {
        uint8_t b = ps1Read8(CD_COMMAND);
        if (i < max)
            bytes[i] = b;
    }
    return irq;
}

static void acknowledge(void)
{
    ps1Write8(CD_INDEX, 1);
    ps1Write8(CD_IRQ, 7);
    ps1Write8(CD_INDEX, 0);
}

static uint8_t exchange(uint8_t code, const uint8_t* params, int count, volatile uint8_t* bytes, int max)
{
    send(code, params, count);
    uint8_t irq = await(bytes, max);
    acknowledge();
    return irq;
}

static void readSectorData(void)
{
    ps1Write32(DMA_DPCR, ps1Read32(DMA_DPCR) | 0x8000u);
    ps1Write32(DMA_MADR(DMA_CDROM), (uint32_t)result->sector);
    ps1Write32(DMA_BCR(DMA_CDROM), 0x00010200u);
    ps1Write32(DMA_CHCR(DMA_CDROM), 0x11000000u);
}

int main(void)
{
    static const uint8_t mode[1] = { 0x00 };
    static const uint8_t sector16[3] = { 0x00, 0x02, 0x16 };
    uint8_t scratch[8];
    result->magic = 0;
    exchange(0x01, 0, 0, &result->nopStat[0], 1);
    exchange(0x01, 0, 0, &result->nopStat[1], 1);
    exchange(0x0E, mode, 1, scratch, 1);
    exchange(0x02, sector16, 3, scratch, 1);
    result->readAckInt = exchange(0x06, 0, 0, result->readAck, 2);
    if (result->readAckInt == 1) {
        result->dataInt = await(scratch, 1);
        if (result->dataInt == 4)
            readSectorData();
        acknowledge();
        exchange(0x09, 0, 0, scratch, 1);
    }
    result->tocInt = exchange(0x13, 0, 0, result->tocBytes, 3);
    result->magic = CD_POLL_MAGIC;
    return 0;
}
