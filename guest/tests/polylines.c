/* Polylines of every length through the GP0 port and through a linked list;
   the layout and colours are in polylines.h. The host test compares the VRAM
   dump with the picture worked out from the drawing rules. */
#include "ps1.h"
#include "polylines.h"

#define XY(x, y) (((uint32_t)(uint16_t)(int16_t)(y) << 16) | (uint16_t)(int16_t)(x))
#define POLYLINE_END 0x55555555u

#define DMA_START_LIST 0x01000401u
#define DMA_BUSY       0x01000000u
#define DMA_ENABLE_GPU 0x00000800u

/* One node per polyline and per rectangle: header, up to 1 + 2 * 20 words
   of polyline and its end word. */
#define NODE_WORDS (2 + 2 * POLYLINES_MAX + 1)
static uint32_t nodes[POLYLINES_KINDS * POLYLINES_COUNTS * 2][NODE_WORDS];

/* The words of a polyline, its end word included: returns their count. */
static int polylineWords(int kind, int count, int path, uint32_t* words)
{
    int n = polylinesVertices[count];
    int w = 0;
    for (int k = 0; k < n; k++) {
        if (kind == 0 && k == 0)
            words[w++] = 0x48000000u | POLYLINES_FLAT_COLOUR;
        else if (kind == 1)
            words[w++] = (k == 0 ? 0x58000000u : 0) | polylinesColour(k);
        words[w++] = XY(polylinesX(count, k, n), polylinesY(kind, path, k));
    }
    words[w++] = POLYLINE_END;
    return w;
}

static int rectWords(int kind, int count, int path, uint32_t* words)
{
    words[0] = 0x60000000u | POLYLINES_RECT_COLOUR;
    words[1] = XY(polylinesRectX(count), polylinesRectY(kind, path));
    words[2] = XY(6, 5);
    return 3;
}

static void sendPort(void)
{
    uint32_t words[NODE_WORDS];
    for (int kind = 0; kind < POLYLINES_KINDS; kind++)
        for (int count = 0; count < POLYLINES_COUNTS; count++) {
            int n = polylineWords(kind, count, 0, words);
            for (int w = 0; w < n; w++)
                ps1Write32(GPU_GP0, words[w]);
            n = rectWords(kind, count, 0, words);
            for (int w = 0; w < n; w++)
                ps1Write32(GPU_GP0, words[w]);
        }
}

static void sendList(void)
{
    int node = 0;
    uint32_t* previous = 0;
    for (int kind = 0; kind < POLYLINES_KINDS; kind++)
        for (int count = 0; count < POLYLINES_COUNTS; count++)
            for (int part = 0; part < 2; part++) {
                uint32_t* at = nodes[node++];
                int n = part == 0 ? polylineWords(kind, count, 1, at + 1) : rectWords(kind, count, 1, at + 1);
                at[0] = (uint32_t)n << 24 | 0x00FFFFFFu;
                if (previous)
                    previous[0] = (previous[0] & 0xFF000000u) | ((uint32_t)at & 0x00FFFFFFu);
                previous = at;
            }
    ps1Write32(GPU_GP1, 0x04000002u); /* DMA direction: CPU to GPU, so that channel 2 runs */
    ps1Write32(DMA_DPCR, DMA_ENABLE_GPU);
    ps1Write32(DMA_MADR(DMA_GPU), (uint32_t)nodes[0]);
    ps1Write32(DMA_BCR(DMA_GPU), 0);
    ps1Write32(DMA_CHCR(DMA_GPU), DMA_START_LIST);
    while (ps1Read32(DMA_CHCR(DMA_GPU)) & DMA_BUSY)
        ;
}

int main(void)
{
    ps1Write32(GPU_GP0, 0xE3000000u);                     /* drawing area (0, 0) */
    ps1Write32(GPU_GP0, 0xE4000000u | (511u << 10) | 1023u); /* to (1023, 511) */
    ps1Write32(GPU_GP0, 0xE5000000u);                     /* no offset */
    ps1Write32(GPU_GP0, 0xE1000000u);                     /* mode 0, nothing semi-transparent here */
    ps1Write32(GPU_GP0, POLYLINES_BACKGROUND);
    ps1Write32(GPU_GP0, XY(0, 0));
    ps1Write32(GPU_GP0, XY(640, 256));
    sendPort();
    sendList();
    return 0;
}
