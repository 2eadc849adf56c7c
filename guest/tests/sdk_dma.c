/* The DMA sequences of the usual SDKs, as their libraries run them: the
   graphics reset writes channel 2's CHCR before DPCR enables the channel,
   the ordering table is cleared by channel 6 and drawn by channel 2 once
   GP1(04h) asks for DMA, sound RAM is written and read back by channel 4
   in the SPU's DMA modes. Then DMA 2 and DMA 3 are aimed at the BIOS ROM,
   which they must not change. The results are in sdk_dma.h. */
#include "ps1.h"
#include "sdk_dma.h"

#define SPU_CONTROL  0x1F801DAAu
#define SPU_STATUS   0x1F801DAEu
#define SPU_ADDRESS  0x1F801DA6u
#define SPU_STOP      0xC000u
#define SPU_DMA_WRITE 0xC020u
#define SPU_DMA_READ  0xC030u
#define DICR_ENABLES 0x00D40000u /* master, channels 2, 4 and 6 */
#define BUSY 0x01000000u

static uint32_t ot[SDK_DMA_OT_ENTRIES];
/* A display list node: the top byte of the header counts the three command words after it, which
   fill a 16 x 16 square at (0, 0). The link in the header is set later. */
static uint32_t fill[4] = { 0x03000000u, 0x020000FFu, 0x00000000u, 0x00100010u };
static uint32_t sound[SDK_DMA_SOUND_WORDS];
static uint32_t soundBack[SDK_DMA_SOUND_WORDS];

static void waitChannel(int channel)
{
    /* The wait is bounded so that a channel that stays busy can't hang the program; callers aren't
       told and go on to record what they find. */
    for (int wait = 0; wait < 100000 && (ps1Read32(DMA_CHCR(channel)) & BUSY); wait++)
        ;
}

/* Flag bits clear when written as 1, so writing back the value read clears the raised ones and
   keeps the enables. */
static void acknowledge(void) { ps1Write32(DMA_DICR, ps1Read32(DMA_DICR)); }

static void spuMode(uint32_t mode)
{
    /* The transfer is stopped before the address changes. The address register counts in units of
       8 bytes, and both modes start at 0x1000, so the read-back covers what was written. */
    ps1Write16(SPU_CONTROL, SPU_STOP);
    ps1Write16(SPU_ADDRESS, 0x1000u / 8);
    ps1Write16(SPU_CONTROL, mode);
}

int main(void)
{
    struct SdkDmaResult* result = (struct SdkDmaResult*)SDK_DMA_RESULT;
    result->magic = 0;
    result->otAddress = (uint32_t)ot;
    result->soundBack = (uint32_t)soundBack;

    ps1Write32(GPU_GP1, 0x00000000u);
    ps1Write32(DMA_CHCR(DMA_GPU), 0x00000201u);
    result->resetChcr = ps1Read32(DMA_CHCR(DMA_GPU));
    /* A channel's enable is bit 4 * channel + 3: bits 27, 11 and 19 for channels 6, 2 and 4. */
    ps1Write32(DMA_DPCR, ps1Read32(DMA_DPCR) | 0x08000800u | 0x00080000u);
    result->dpcr = ps1Read32(DMA_DPCR);
    ps1Write32(DMA_DICR, DICR_ENABLES);

    /* Channel 6 works downwards, linking each entry to the one below and ending at ot[0], so it
       starts at the last entry, as does the drawing later. */
    ps1Write32(DMA_MADR(DMA_OTC), (uint32_t)&ot[SDK_DMA_OT_ENTRIES - 1]);
    ps1Write32(DMA_BCR(DMA_OTC), SDK_DMA_OT_ENTRIES);
    ps1Write32(DMA_CHCR(DMA_OTC), 0x11000002u);
    waitChannel(DMA_OTC);
    result->otFirst = ot[0];
    result->otLast = ot[SDK_DMA_OT_ENTRIES - 1];
    result->otcChcr = ps1Read32(DMA_CHCR(DMA_OTC));
    acknowledge();

    /* Splices the node in after ot[3]; its old link must be copied before the next line overwrites
       it. */
    fill[0] = 0x03000000u | (ot[3] & 0x00FFFFFFu);
    ot[3] = (uint32_t)fill & 0x00FFFFFFu;
    ps1Write32(GPU_GP1, 0x04000002u);
    ps1Write32(DMA_MADR(DMA_GPU), (uint32_t)&ot[SDK_DMA_OT_ENTRIES - 1] & 0x00FFFFFFu);
    ps1Write32(DMA_BCR(DMA_GPU), 0);
    ps1Write32(DMA_CHCR(DMA_GPU), 0x01000401u);
    waitChannel(DMA_GPU);
    result->listMadr = ps1Read32(DMA_MADR(DMA_GPU));
    result->listDicr = ps1Read32(DMA_DICR);
    acknowledge();

    for (uint32_t i = 0; i < SDK_DMA_SOUND_WORDS; i++)
        sound[i] = 0x01010101u * (i + 1) ^ 0xA5000000u;
    spuMode(SPU_DMA_WRITE);
    result->spuStatWrite = ps1Read16(SPU_STATUS);
    ps1Write32(DMA_MADR(DMA_SPU), (uint32_t)sound);
    /* Four blocks of 16 words, 64 in all; SDK_DMA_SOUND_WORDS must agree, since the comparison
       covers the whole array. */
    ps1Write32(DMA_BCR(DMA_SPU), 0x00040010u);
    ps1Write32(DMA_CHCR(DMA_SPU), 0x01000201u);
    waitChannel(DMA_SPU);
    spuMode(SPU_DMA_READ);
    result->spuStatRead = ps1Read16(SPU_STATUS);
    ps1Write32(DMA_MADR(DMA_SPU), (uint32_t)soundBack);
    ps1Write32(DMA_BCR(DMA_SPU), 0x00040010u);
    ps1Write32(DMA_CHCR(DMA_SPU), 0x01000200u);
    waitChannel(DMA_SPU);
    ps1Write16(SPU_CONTROL, SPU_STOP);
    result->spuMatches = 1;
    for (uint32_t i = 0; i < SDK_DMA_SOUND_WORDS; i++)
        if (soundBack[i] != sound[i])
            result->spuMatches = 0;
    result->spuMadr = ps1Read32(DMA_MADR(DMA_SPU));
    acknowledge();

    result->romBefore[0] = ps1Read32(0xBFC7FF00u);
    result->romBefore[1] = ps1Read32(0xBFC00000u);
    /* Drops the request left by the earlier transfers, so that busIrq reflects the two below. */
    ps1Write32(I_STAT, ~IRQ_DMA);
    ps1Write32(DMA_DPCR, ps1Read32(DMA_DPCR) | 0x00008000u);
    ps1Write32(GPU_GP1, 0x04000003u);
    ps1Write32(GPU_GP0, 0xC0000000u);
    ps1Write32(GPU_GP0, 0x00000000u);
    ps1Write32(GPU_GP0, 0x00100010u);
    ps1Write32(DMA_MADR(DMA_GPU), 0xBFC7FF00u);
    /* Eight blocks of 16 words match the 16 x 16 pixels requested. These 512 bytes start 256 below
       the ROM's end and run past it. */
    ps1Write32(DMA_BCR(DMA_GPU), 0x00080010u);
    ps1Write32(DMA_CHCR(DMA_GPU), 0x01000200u);
    waitChannel(DMA_GPU);
    ps1Write32(DMA_MADR(DMA_CDROM), 0xBFC00000u);
    ps1Write32(DMA_BCR(DMA_CDROM), 0x00010200u);
    ps1Write32(DMA_CHCR(DMA_CDROM), 0x11000000u);
    waitChannel(DMA_CDROM);
    result->romAfter[0] = ps1Read32(0xBFC7FF00u);
    result->romAfter[1] = ps1Read32(0xBFC00000u);
    result->busDicr = ps1Read32(DMA_DICR);
    result->busIrq = ps1Read32(I_STAT) & IRQ_DMA;
    ps1Write32(DMA_DICR, 0);
    result->magic = SDK_DMA_MAGIC;
    return 0;
}
