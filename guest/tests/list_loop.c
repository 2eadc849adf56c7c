/* Sends one large GPU list over DMA channel 2, again and again, and never
   waits for a field: 31130 nodes of one flat triangle each, about 608 KB.
   The host tests run it to a frame limit and end it with a signal, so the
   machine must move emulated time on by the transfers and the drawing alone. */
#include "ps1.h"

#define NODES 31130
#define NODE_WORDS 5
#define XY(x, y) (((uint32_t)(uint16_t)(int16_t)(y) << 16) | (uint16_t)(int16_t)(x))
#define LIST_END 0x00FFFFFFu

#define DMA_START_LIST     0x01000401u
#define DMA_BUSY           0x01000000u
#define DMA_ENABLE_GPU     0x00000800u

static uint32_t list[NODES * NODE_WORDS];

static void buildList(void)
{
    for (uint32_t i = 0; i < NODES; i++) {
        uint32_t* node = &list[i * NODE_WORDS];
        uint32_t next = i + 1 < NODES ? ((uint32_t)&list[(i + 1) * NODE_WORDS] & 0x00FFFFFFu) : LIST_END;
        int32_t x = (int32_t)((i * 37u) % 288u);
        int32_t y = (int32_t)((i * 53u) % 208u);
        node[0] = (4u << 24) | next;
        node[1] = 0x20000000u | ((i * 2654435761u) & 0x00FFFFFFu);
        node[2] = XY(x, y);
        node[3] = XY(x + 32, y);
        node[4] = XY(x, y + 32);
    }
}

int main(void)
{
    ps1Write32(GPU_GP0, 0xE3000000u);                       /* drawing area (0, 0) */
    ps1Write32(GPU_GP0, 0xE4000000u | (239u << 10) | 319u); /* to (319, 239) */
    ps1Write32(GPU_GP0, 0xE5000000u);                       /* no offset */
    ps1Write32(GPU_GP1, 0x03000000u);                       /* display on */
    ps1Write32(GPU_GP1, 0x04000002u);                       /* DMA direction: CPU to GPU */
    ps1Write32(DMA_DPCR, DMA_ENABLE_GPU);
    buildList();
    for (;;) {
        ps1Write32(DMA_MADR(DMA_GPU), (uint32_t)list);
        ps1Write32(DMA_BCR(DMA_GPU), 0);
        ps1Write32(DMA_CHCR(DMA_GPU), DMA_START_LIST);
        while (ps1Read32(DMA_CHCR(DMA_GPU)) & DMA_BUSY)
            ;
    }
}
