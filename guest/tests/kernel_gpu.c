/* The kernel's GPU helpers: an image up through GP0 and by DMA, fills sent
   as a packet, as single words and as a linked list, each read back from
   video memory through GPUREAD; GPU_sync, the status and a GP1 command. */
#include "ps1.h"
#include "ps1-kernel.h"
#include "kernel_gpu.h"

#define record ((volatile struct KernelGpuRecord*)KERNEL_GPU_RECORD)
#define GPUSTAT_READY_SEND (1u << 27)
#define GPUSTAT_DISPLAY_OFF (1u << 23)
#define IMAGE_W 16
#define IMAGE_H 2
#define IMAGE_WORDS (IMAGE_W * IMAGE_H / 2)

static uint32_t image[IMAGE_WORDS];
static uint32_t back[IMAGE_WORDS];
static uint32_t list[4];

/* Command 0xC0 asks the GPU for a rectangle of video memory, with y and h in the upper halves of
   the next two words. Each word read back carries two 16-bit pixels, an odd total rounded up, so
   out needs (w * h + 1) / 2 words: 16 for the test image, 1 for a single pixel. The ready poll
   gives up after 100000 tries and reads anyway. */
static void readBack(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t* out)
{
    GPU_cw(0xC0000000u);
    ps1Write32(GPU_GP0, y << 16 | x);
    ps1Write32(GPU_GP0, h << 16 | w);
    for (int wait = 0; wait < 100000 && !(ps1Read32(GPU_GP1) & GPUSTAT_READY_SEND); wait++)
        ;
    for (uint32_t i = 0; i < (w * h + 1) / 2; i++)
        out[i] = ps1Read32(GPU_GP0);
}

static uint32_t imageMatches(uint32_t x, uint32_t y)
{
    readBack(x, y, IMAGE_W, IMAGE_H, back);
    for (int i = 0; i < IMAGE_WORDS; i++)
        if (back[i] != image[i])
            return 0;
    return 1;
}

static uint32_t pixel(uint32_t x, uint32_t y)
{
    uint32_t word;
    readBack(x, y, 1, 1, &word);
    return word & 0xFFFF;
}

int main(void)
{
    /* Bit 15 of both pixels stays clear and no two words are equal (0x00050003, then 0x11160424),
       so a shifted or repeated word fails the comparison. */
    for (int i = 0; i < IMAGE_WORDS; i++)
        image[i] = (uint32_t)(0x7FFF & (i * 0x0421 + 3)) | (uint32_t)(0x7FFF & (i * 0x1111 + 5)) << 16;
    record->dw = (uint32_t)GPU_dw(0, 0, IMAGE_W, IMAGE_H, image);
    record->dwMatches = imageMatches(0, 0);
    record->dma = (uint32_t)gpu_send_dma(32, 0, IMAGE_W, IMAGE_H, image);
    record->dmaMatches = imageMatches(32, 0);

    /* A 16 x 16 fill from x = 64, y = 0, with red in the colour's low byte; the pixel tested at
       (70, 5) lies inside it. */
    static const uint32_t redFill[3] = { 0x020000FFu, 0x00000040u, 0x00100010u };
    record->cwp = (uint32_t)GPU_cwp(redFill, 3);
    record->cwpPixel = pixel(70, 5);
    record->cw = (uint32_t)(GPU_cw(0x0200FF00u) && GPU_cw(0x00000060u) && GPU_cw(0x00100010u));
    record->cwPixel = pixel(100, 5);
    /* The top byte counts the three words that follow; the low 24 bits, all ones, end the list. */
    list[0] = 0x03FFFFFFu;
    list[1] = 0x02FF0000u;
    list[2] = 0x00000080u;
    list[3] = 0x00100010u;
    record->list = (uint32_t)gpu_send_list(list);
    record->listPixel = pixel(130, 5);

    record->sync = (uint32_t)GPU_sync();
    record->statusMatches = GetGPUStatus() == ps1Read32(GPU_GP1);
    SendGP1Command(0x03000001u);
    record->displayOff = (GetGPUStatus() & GPUSTAT_DISPLAY_OFF) != 0;
    record->emptyImage = (uint32_t)GPU_dw(0, 0, 0, IMAGE_H, image);
    record->done = KERNEL_GPU_DONE;
    return 0;
}
