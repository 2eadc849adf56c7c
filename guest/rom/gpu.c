/* The GPU helpers of the A table, and the boot's clearing of video memory
   to black. Every wait on the GPU is bounded. */
#include "kernel.h"

#define GPUSTAT_READY_CMD 0x04000000u
#define GPUSTAT_READY_DMA 0x10000000u
#define GPUSTAT_IDLE (GPUSTAT_READY_CMD | GPUSTAT_READY_DMA)
#define DMA2_MADR 0x1F8010A0u
#define DMA2_BCR 0x1F8010A4u
#define DMA2_CHCR 0x1F8010A8u
#define DMA_DPCR 0x1F8010F0u
#define DPCR_GPU 0x00000800u
#define CHCR_BUSY 0x01000000u
#define CHCR_TO_GPU 0x01000201u
#define CHCR_LIST 0x01000401u
#define GP1_DMA_TO_GPU 0x04000002u
#define GP0_FILL 0x02000000u
#define GP0_UPLOAD 0xA0000000u
#define VRAM_WIDTH 1024
#define VRAM_HEIGHT 512
#define FILL_WIDTH 512
#define FILL_HEIGHT 256
#define LIST_END 0x00FFFFFFu

static int waitStatus(uint32_t bits)
{
    for (int wait = 0; wait < WAIT_LIMIT; wait++)
        if ((IO(GP1) & bits) == bits)
            return 1;
    return 0;
}

/* One GP0 word, once the GPU takes words (bit 28, as the console's GPU_cw
   waits): bit 26 is clear while a packet is being collected, so a packet
   sent a word at a time would never see it. */
static int command(uint32_t word)
{
    if (!waitStatus(GPUSTAT_READY_DMA))
        return 0;
    IO(GP0) = word;
    return 1;
}

/* Four fills of 512 x 256: a fill's size fields do not reach 1024 x 512. */
void kGpuClearVram(void)
{
    for (int y = 0; y < VRAM_HEIGHT; y += FILL_HEIGHT) {
        for (int x = 0; x < VRAM_WIDTH; x += FILL_WIDTH) {
            command(GP0_FILL);
            IO(GP0) = (uint32_t)y << 16 | (uint32_t)x;
            IO(GP0) = (uint32_t)FILL_HEIGHT << 16 | FILL_WIDTH;
        }
    }
}

static uint32_t imageWords(uint32_t w, uint32_t h) { return (w * h + 1) / 2; }

static int uploadHeader(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    if (!command(GP0_UPLOAD))
        return 0;
    IO(GP0) = (y & 0xFFFFu) << 16 | (x & 0xFFFFu);
    IO(GP0) = (h & 0xFFFFu) << 16 | (w & 0xFFFFu);
    return 1;
}

static int validImage(uint32_t w, uint32_t h, const uint32_t* source)
{
    return w > 0 && h > 0 && w <= VRAM_WIDTH && h <= VRAM_HEIGHT && ((uint32_t)source & 3) == 0 &&
           kReadable(source, imageWords(w, h) * 4);
}

int k_GPU_dw(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint32_t* source)
{
    if (!validImage(w, h, source) || !uploadHeader(x, y, w, h))
        return 0;
    for (uint32_t i = 0, n = imageWords(w, h); i < n; i++)
        IO(GP0) = source[i];
    return 1;
}

static int waitDma(void)
{
    for (int wait = 0; wait < WAIT_LIMIT; wait++)
        if (!(IO(DMA2_CHCR) & CHCR_BUSY))
            return 1;
    return 0;
}

static void dmaStart(const void* address, uint32_t block, uint32_t control)
{
    IO(DMA_DPCR) |= DPCR_GPU;
    IO(DMA2_MADR) = (uint32_t)address & 0x00FFFFFFu;
    IO(DMA2_BCR) = block;
    IO(DMA2_CHCR) = control;
}

int k_gpu_send_dma(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint32_t* source)
{
    if (!validImage(w, h, source) || !waitDma() || !uploadHeader(x, y, w, h))
        return 0;
    uint32_t words = imageWords(w, h);
    IO(GP1) = GP1_DMA_TO_GPU;
    uint32_t block = words % 16 == 0 ? (words / 16) << 16 | 16 : 1u << 16 | words;
    dmaStart(source, block, CHCR_TO_GPU);
    return waitDma();
}

void k_SendGP1Command(uint32_t word) { IO(GP1) = word; }

int k_GPU_cw(uint32_t word) { return command(word); }

int k_GPU_cwp(const uint32_t* source, uint32_t count)
{
    if (count == 0)
        return 1;
    if (((uint32_t)source & 3) || count > 0x10000u || !kReadable(source, count * 4) || !command(source[0]))
        return 0;
    for (uint32_t i = 1; i < count; i++)
        IO(GP0) = source[i];
    return 1;
}

int k_gpu_send_list(const uint32_t* list)
{
    if (((uint32_t)list & 3) || !kReadable(list, 4) || !waitDma())
        return 0;
    IO(GP1) = GP1_DMA_TO_GPU;
    dmaStart(list, 0, CHCR_LIST);
    return waitDma();
}

uint32_t k_GetGPUStatus(void) { return IO(GP1); }

int k_GPU_sync(void) { return waitStatus(GPUSTAT_IDLE) && waitDma(); }
