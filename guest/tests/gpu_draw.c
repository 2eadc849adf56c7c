/* Draws one frame of every kind of primitive through an ordering table.

   1. A 16-entry CLUT goes to VRAM (0, 480) through the GP0 port, and a
      16 x 16 4-bit texture to the texture page at (640, 0) through DMA
      channel 2 in block mode.
   2. DMA channel 6 clears the ordering table; the packets below are linked
      into it, one entry each (entry 4 holds two), and DMA channel 2 sends
      the table in linked-list mode, from the last entry down.
   3. The first node sets the drawing environment (texture page, drawing
      area (8, 4)-(319, 239), offset (16, 8)) and fills the background.

   The host test reads the VRAM dump and the logs after the stop; the
   coordinates and colours here are the ones it checks. */
#include "ps1.h"

#define OT_ENTRIES 16

#define XY(x, y) (((uint32_t)(uint16_t)(int16_t)(y) << 16) | (uint16_t)(int16_t)(x))
#define UV(u, v, high) (((uint32_t)(high) << 16) | ((uint32_t)(v) << 8) | (uint32_t)(u))
#define LIST_END 0x55555555u

#define CLUT_FIELD 0x7800u  /* CLUT at x 0, row 480 */
#define PAGE_FIELD 0x002Au  /* page (640, 0), 4-bit, semi-transparency mode 1 */

#define DMA_START_BLOCK_WRITE 0x01000201u
#define DMA_START_LIST        0x01000401u
#define DMA_START_OT_CLEAR    0x11000002u
#define DMA_BUSY              0x01000000u
#define DMA_ENABLE_GPU_OTC    0x08000800u
#define DMA_IRQ_GPU_OTC       0x00C40000u /* with the master enable */

static uint32_t ot[OT_ENTRIES];

/* Word 0 of every packet is its list tag, set when it is linked. */
static uint32_t environment[] = {
    0,
    0xE1000000u | 0x00A,                   /* page (640, 0), 4-bit, mode 0 */
    0xE3000000u | (4u << 10) | 8u,         /* drawing area top-left (8, 4) */
    0xE4000000u | (239u << 10) | 319u,     /* bottom-right (319, 239) */
    0xE5000000u | (8u << 11) | 16u,        /* offset (16, 8) */
    0x02302010u, XY(0, 0), XY(384, 256),   /* background fill, no offset */
};

static uint32_t flatTriangle[] = { 0, 0x203FC7FFu, XY(24, 16), XY(32, 16), XY(24, 32) };

static uint32_t flatQuadSemi[] = { 0, 0x2A0080F8u, XY(64, 16), XY(76, 16), XY(64, 22), XY(76, 22) };

static uint32_t gouraudTriangle[] = {
    0, 0x30400000u, XY(104, 16), 0x00400080u, XY(120, 16), 0x00408000u, XY(104, 32),
};

static uint32_t gouraudQuad[] = {
    0, 0x38200000u, XY(136, 16), 0x00200080u, XY(152, 16), 0x00208000u, XY(136, 32), 0x00208080u, XY(152, 32),
};

static uint32_t texturedQuad[] = {
    0,
    0x2C808080u,
    XY(168, 16), UV(0, 0, CLUT_FIELD),
    XY(184, 16), UV(16, 0, PAGE_FIELD),
    XY(168, 32), UV(0, 16, 0),
    XY(184, 32), UV(16, 16, 0),
};

/* Starts at texel (2, 1), so its last two columns and last row read past the
   uploaded texels. */
static uint32_t sprite[] = { 0, 0x7C404040u, XY(200, 16), UV(2, 1, CLUT_FIELD) };

static uint32_t rectangle[] = { 0, 0x6000FF00u, XY(296, 40), XY(16, 8) };

static uint32_t line[] = { 0, 0x400000FFu, XY(-12, 48), XY(0, 52) };

static uint32_t polyline[] = { 0, 0x48FF0000u, XY(40, 64), XY(50, 64), XY(50, 70), XY(60, 70), LIST_END };

static uint32_t gouraudLine[] = { 0, 0x50800000u, XY(80, 64), 0x00000080u, XY(96, 64) };

static uint32_t dotSemi[] = { 0, 0x6A204080u, XY(120, 64) };

static uint32_t rectangle16[] = { 0, 0x78F8F8F8u, XY(140, 60) };

static uint32_t texture[16 * 4 / 2];

/* The CLUT in 15-bit VRAM form: entry 0 is all zero (drawn as nothing),
   entry 15 carries the mask bit. */
static void uploadClut(void)
{
    ps1Write32(GPU_GP0, 0xA0000000u);
    ps1Write32(GPU_GP0, XY(0, 480));
    ps1Write32(GPU_GP0, XY(16, 1));
    for (uint32_t i = 0; i < 16; i += 2) {
        uint32_t pair = 0;
        for (uint32_t k = 0; k < 2; k++) {
            uint32_t entry = i + k;
            uint32_t pixel = 0;
            if (entry != 0)
                pixel = (2 * entry) | ((31 - 2 * entry) << 5) | ((16 + entry) << 10);
            if (entry == 15)
                pixel |= 0x8000;
            pair |= pixel << (16 * k);
        }
        ps1Write32(GPU_GP0, pair);
    }
}

/* Texel (u, v) has CLUT index (u + v) & 15. */
static void uploadTexture(void)
{
    for (uint32_t v = 0; v < 16; v++)
        for (uint32_t column = 0; column < 4; column++) {
            uint32_t halfword = 0;
            for (uint32_t n = 0; n < 4; n++)
                halfword |= ((4 * column + n + v) & 15) << (4 * n);
            uint32_t index = v * 4 + column;
            texture[index / 2] |= halfword << (16 * (index & 1));
        }
    ps1Write32(GPU_GP0, 0xA0000000u);
    ps1Write32(GPU_GP0, XY(640, 0));
    ps1Write32(GPU_GP0, XY(4, 16));
    ps1Write32(DMA_MADR(DMA_GPU), (uint32_t)texture);
    ps1Write32(DMA_BCR(DMA_GPU), (2u << 16) | 16u);
    ps1Write32(DMA_CHCR(DMA_GPU), DMA_START_BLOCK_WRITE);
}

static void waitChannel(int channel)
{
    while (ps1Read32(DMA_CHCR(channel)) & DMA_BUSY)
        ;
}

/* Reads the interrupt register and clears its flags (by writing them back
   as ones), keeping the enables. */
static void acknowledgeDma(void)
{
    ps1Write32(DMA_DICR, ps1Read32(DMA_DICR));
}

static void link(uint32_t entry, uint32_t* packet, uint32_t words)
{
    packet[0] = (words << 24) | (ot[entry] & 0x00FFFFFFu);
    ot[entry] = (ot[entry] & 0xFF000000u) | ((uint32_t)packet & 0x00FFFFFFu);
}

#define LINK(entry, packet) link((entry), (packet), sizeof(packet) / sizeof(packet[0]) - 1)

int main(void)
{
    ps1Write32(GPU_GP1, 0x04000002u); /* DMA direction: CPU to GPU, so that channel 2 runs */
    ps1Write32(DMA_DPCR, DMA_ENABLE_GPU_OTC);
    ps1Write32(DMA_DICR, DMA_IRQ_GPU_OTC);

    uploadClut();
    uploadTexture();
    waitChannel(DMA_GPU);
    acknowledgeDma();

    ps1Write32(DMA_MADR(DMA_OTC), (uint32_t)&ot[OT_ENTRIES - 1]);
    ps1Write32(DMA_BCR(DMA_OTC), OT_ENTRIES);
    ps1Write32(DMA_CHCR(DMA_OTC), DMA_START_OT_CLEAR);
    waitChannel(DMA_OTC);
    acknowledgeDma();

    LINK(15, environment);
    LINK(14, flatTriangle);
    LINK(13, flatQuadSemi);
    LINK(12, gouraudTriangle);
    LINK(11, gouraudQuad);
    LINK(10, texturedQuad);
    LINK(9, sprite);
    LINK(8, rectangle);
    LINK(7, line);
    LINK(6, polyline);
    LINK(4, dotSemi);
    LINK(4, gouraudLine);
    LINK(3, rectangle16);

    ps1Write32(DMA_MADR(DMA_GPU), (uint32_t)&ot[OT_ENTRIES - 1]);
    ps1Write32(DMA_BCR(DMA_GPU), 0);
    ps1Write32(DMA_CHCR(DMA_GPU), DMA_START_LIST);
    waitChannel(DMA_GPU);
    ps1Read32(DMA_DICR);
    return 0;
}
