/* The benchmark scene: every field, 400 small gouraud and flat triangles
   (8 to 15 pixels a side, spread over a 320 x 240 screen) sent as one DMA
   linked list, then the vertical blank waited for as the default program
   waits, on a count kept by an interrupt hook (the wait on I_STAT is
   istat_wait's). */
#include "ps1.h"

#define TRIANGLES 400
/* The list: one node per triangle, a header word and at most six words. */
#define NODE_WORDS 7
#define CHCR_LIST 0x01000401u
#define DPCR_GPU 0x00000800u

static uint32_t list[TRIANGLES * NODE_WORDS];

static void gp1(uint32_t word) { ps1Write32(GPU_GP1, word); }

static void displayInit(void)
{
    gp1(0x00000000);                                  /* reset */
    gp1(0x04000002);                                  /* DMA direction: CPU to GPU */
    gp1(0x08000001);                                  /* 320 x 240, NTSC, 15-bit */
    gp1(0x06000000 | (0x260 + 320 * 8) << 12 | 0x260);
    gp1(0x07000000 | (16 + 240) << 10 | 16);
    gp1(0x05000000);
    gp1(0x03000000);                                  /* display on */
    ps1Write32(GPU_GP0, 0xE3000000u);                 /* drawing area 320 x 240 */
    ps1Write32(GPU_GP0, 0xE4000000u | 239u << 10 | 319u);
    ps1Write32(GPU_GP0, 0xE5000000u);
}

static uint32_t xy(uint32_t x, uint32_t y) { return (y & 0x7FF) << 16 | (x & 0x7FF); }

/* Node i of field t: a triangle near its own grid point, moving with t. */
static void buildList(uint32_t t)
{
    for (uint32_t i = 0; i < TRIANGLES; i++) {
        uint32_t* node = &list[i * NODE_WORDS];
        uint32_t x = (i % 25) * 12 + ((t + i) & 7), y = (i / 25) * 14 + ((t * 3 + i) & 7);
        uint32_t size = 8 + ((i + t) & 7);
        uint32_t next = i + 1 < TRIANGLES ? ((uint32_t)&list[(i + 1) * NODE_WORDS] & 0x00FFFFFF) : 0x00FFFFFF;
        uint32_t colour = (i * 0x3F1Bu + t * 0x10101u) & 0x00FFFFFF;
        if (i & 1) {
            node[0] = 6u << 24 | next;
            node[1] = 0x30000000u | colour;
            node[2] = xy(x, y);
            node[3] = colour ^ 0x00FF00;
            node[4] = xy(x + size, y + 2);
            node[5] = colour ^ 0xFF0000;
            node[6] = xy(x + 3, y + size);
        } else {
            node[0] = 4u << 24 | next;
            node[1] = 0x20000000u | colour;
            node[2] = xy(x, y);
            node[3] = xy(x + size, y + 3);
            node[4] = xy(x + 1, y + size);
        }
    }
}

static volatile uint32_t fields;

static void vblankHook(uint32_t pending)
{
    if (pending & IRQ_VBLANK) {
        fields++;
        ps1Write32(I_STAT, ~IRQ_VBLANK);
    }
}

int main(void)
{
    ps1Write32(DMA_DPCR, DPCR_GPU);
    displayInit();
    ps1EnterCritical();
    ps1SetIrqHook(vblankHook);
    ps1Write32(I_STAT, ~IRQ_VBLANK);
    ps1Write32(I_MASK, IRQ_VBLANK);
    ps1ExitCritical();
    for (uint32_t t = 0;; t++) {
        buildList(t);
        ps1Write32(DMA_MADR(DMA_GPU), (uint32_t)list & 0x00FFFFFF);
        ps1Write32(DMA_BCR(DMA_GPU), 0);
        ps1Write32(DMA_CHCR(DMA_GPU), CHCR_LIST);
        uint32_t seen = fields;
        while (fields == seen)
            ;
    }
}
