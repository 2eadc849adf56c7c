/* The default program: a turning cube in front of a moving 2D scene. Every
   field it clears an ordering table with DMA channel 6, links packets into
   it and sends the list with DMA channel 2, then waits for the vertical
   blank, counted by an interrupt hook installed through the boot ROM.

   The cube is the GTE's work: the program computes a rotation matrix per
   field and loads it with CTC2; for each face it loads three corners with
   LWC2, projects them with RTPT, drops the face when NCLIP says it turns
   away, takes its ordering-table depth from AVSZ3 and projects the fourth
   corner with RTPS. Faces are gouraud quadrilaterals.

   Behind it: a VRAM fill, a gouraud background, spinning gouraud triangles,
   a textured sprite and two moving lines; in front, a polyline frame. Two
   buffers: the scene is drawn at y = 0 while y = 256 is shown, and the
   other way round. */
#include "ps1.h"

#define SCREEN_W 320
#define SCREEN_H 240
/* Ordering table: 0 is drawn last. The cube's faces take depths 1 to
   CUBE_DEPTH_MAX, the 2D scene the three deepest entries. */
#define OT_LENGTH 32
#define OT_FILL (OT_LENGTH - 1)
#define OT_BACKGROUND (OT_LENGTH - 2)
#define OT_SCENE (OT_LENGTH - 3)
#define OT_FRONT 0
#define CUBE_DEPTH_MAX (OT_LENGTH - 4)
#define PACKET_WORDS 512

#define TEXTURE_X 640
#define TEXTURE_Y 0
#define TEXTURE_SIZE 32

/* GPU status bit: ready to take words. Bit 26 (ready for a command) is
   clear while a packet's words are being collected, so the word-by-word
   feed below waits on this one. */
#define GPUSTAT_READY_WORDS (1u << 28)

/* DMA control values of the transfers used here. */
#define DPCR_GPU 0x00000800u
#define DPCR_OTC 0x08000000u
#define CHCR_LIST 0x01000401u
#define CHCR_TO_GPU 0x01000201u
#define CHCR_OT_CLEAR 0x11000002u

static volatile uint32_t fields;

static uint32_t orderingTable[OT_LENGTH];
static uint32_t packets[2][PACKET_WORDS];
static uint32_t packetUsed;
static uint32_t* packetBase;
static uint16_t texture[TEXTURE_SIZE * TEXTURE_SIZE];

/* sin(i * pi / 128) * 4096 for i = 0 .. 64. */
static const int16_t quarterSine[65] = {
    0, 101, 201, 301, 401, 501, 601, 700, 799, 897, 995, 1092, 1189, 1285, 1380, 1474,
    1567, 1660, 1751, 1842, 1931, 2019, 2106, 2191, 2276, 2359, 2440, 2520, 2598, 2675, 2751, 2824,
    2896, 2967, 3035, 3102, 3166, 3229, 3290, 3349, 3406, 3461, 3513, 3564, 3612, 3659, 3703, 3745,
    3784, 3822, 3857, 3889, 3920, 3948, 3973, 3996, 4017, 4036, 4052, 4065, 4076, 4085, 4091, 4095,
    4096,
};

/* Sine of angle / 256 of a turn, in 4.12 fixed point. */
static int32_t sine(uint32_t angle)
{
    angle &= 255;
    int32_t value = quarterSine[(angle & 64) ? 64 - (angle & 63) : (angle & 63)];
    return (angle & 128) ? -value : value;
}

static int32_t cosine(uint32_t angle) { return sine(angle + 64); }

static void vblankHook(uint32_t pending)
{
    if (pending & IRQ_VBLANK) {
        fields++;
        ps1Write32(I_STAT, ~IRQ_VBLANK);
    }
}

static void gp0(uint32_t word)
{
    while (!(ps1Read32(GPU_GP1) & GPUSTAT_READY_WORDS))
        ;
    ps1Write32(GPU_GP0, word);
}

static void gp1(uint32_t word) { ps1Write32(GPU_GP1, word); }

static uint32_t vertex(int32_t x, int32_t y) { return ((uint32_t)y << 16) | ((uint32_t)x & 0xFFFF); }
static uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return (b << 16) | (g << 8) | r; }

static void displayInit(void)
{
    gp1(0x00000000);                                  /* reset */
    gp1(0x04000002);                                  /* DMA direction: CPU to GPU */
    gp1(0x08000001);                                  /* 320 x 240, NTSC, 15-bit */
    gp1(0x06000000 | (0x260 + SCREEN_W * 8) << 12 | 0x260);
    gp1(0x07000000 | (16 + SCREEN_H) << 10 | 16);
    gp1(0x05000000);
    gp1(0x03000000);                                  /* display on */
    gp0(0xE100050A);                                  /* texture page (640, 0), 15-bit, dither, draw to display */
    gp0(0xE2000000);                                  /* no texture window */
    gp0(0xE6000000);                                  /* no mask */
}

/* Sets drawing area and offset to the buffer at buffer y. */
static void drawBuffer(uint32_t y)
{
    gp0(0xE3000000 | y << 10);
    gp0(0xE4000000 | (y + SCREEN_H - 1) << 10 | (SCREEN_W - 1));
    gp0(0xE5000000 | y << 11);
}

/* A 32 x 32 15-bit texture: a ring of colours on a checkerboard, corners
   transparent (pixel value 0), uploaded by DMA channel 2. */
static void textureUpload(void)
{
    for (int y = 0; y < TEXTURE_SIZE; y++) {
        for (int x = 0; x < TEXTURE_SIZE; x++) {
            int dx = x - 16, dy = y - 16, d = dx * dx + dy * dy;
            uint16_t pixel = 0;
            if (d < 256) {
                uint32_t check = ((x >> 2) ^ (y >> 2)) & 1;
                uint32_t r = check ? 31 : (uint32_t)(x & 31), g = (uint32_t)(d >> 3), b = check ? 8 : 31 - (uint32_t)(y & 31);
                pixel = (uint16_t)(b << 10 | (g & 31) << 5 | r);
            }
            texture[y * TEXTURE_SIZE + x] = pixel;
        }
    }
    gp0(0xA0000000);
    gp0(vertex(TEXTURE_X, TEXTURE_Y));
    gp0(vertex(TEXTURE_SIZE, TEXTURE_SIZE));
    uint32_t words = TEXTURE_SIZE * TEXTURE_SIZE / 2;
    ps1Write32(DMA_MADR(DMA_GPU), (uint32_t)texture);
    ps1Write32(DMA_BCR(DMA_GPU), (words / 16) << 16 | 16);
    ps1Write32(DMA_CHCR(DMA_GPU), CHCR_TO_GPU);
}

static void orderingTableClear(void)
{
    ps1Write32(DMA_MADR(DMA_OTC), (uint32_t)&orderingTable[OT_LENGTH - 1]);
    ps1Write32(DMA_BCR(DMA_OTC), OT_LENGTH);
    ps1Write32(DMA_CHCR(DMA_OTC), CHCR_OT_CLEAR);
}

/* Reserves a packet of the given words after its link word and links it at
   ordering-table depth z (higher depths are drawn first). */
static uint32_t* packetAdd(uint32_t z, uint32_t words)
{
    if (packetUsed + words + 1 > PACKET_WORDS)
        return 0;
    uint32_t* tag = packetBase + packetUsed;
    packetUsed += words + 1;
    *tag = words << 24 | (orderingTable[z] & 0x00FFFFFF);
    orderingTable[z] = (uint32_t)tag & 0x00FFFFFF;
    return tag + 1;
}

static void addFill(uint32_t y, uint32_t colour)
{
    uint32_t* p = packetAdd(OT_FILL, 3);
    if (!p)
        return;
    p[0] = 0x02000000 | colour;
    p[1] = vertex(0, (int32_t)y);
    p[2] = vertex(SCREEN_W, SCREEN_H);
}

static void addBackground(uint32_t t)
{
    uint32_t* p = packetAdd(OT_BACKGROUND, 8);
    if (!p)
        return;
    uint32_t pulse = (uint32_t)(sine(t) + 4096) >> 7;   /* 0 .. 64 */
    p[0] = 0x38000000 | rgb(16, 16, 48 + pulse);
    p[1] = vertex(0, 0);
    p[2] = rgb(48 + pulse, 16, 32);
    p[3] = vertex(SCREEN_W, 0);
    p[4] = rgb(0, 48, 40);
    p[5] = vertex(0, SCREEN_H);
    p[6] = rgb(40, 40 + pulse, 0);
    p[7] = vertex(SCREEN_W, SCREEN_H);
}

static void addTriangle(int32_t cx, int32_t cy, int32_t radius, uint32_t angle)
{
    uint32_t* p = packetAdd(OT_SCENE, 6);
    if (!p)
        return;
    static const uint32_t colours[3] = {0x0000FF, 0x00FF00, 0xFF0000};
    for (int k = 0; k < 3; k++) {
        uint32_t a = angle + (uint32_t)k * 85;
        p[2 * k] = (k == 0 ? 0x30000000 : 0) | colours[k];
        p[2 * k + 1] = vertex(cx + ((cosine(a) * radius) >> 12), cy + ((sine(a) * radius) >> 12));
    }
}

static void addSprite(uint32_t t)
{
    uint32_t* p = packetAdd(OT_SCENE, 4);
    if (!p)
        return;
    int32_t x = (SCREEN_W - TEXTURE_SIZE) / 2 + ((sine(t * 3) * 120) >> 12);
    int32_t y = (SCREEN_H - TEXTURE_SIZE) / 2 + ((cosine(t * 2) * 90) >> 12);
    p[0] = 0x64808080;
    p[1] = vertex(x, y);
    p[2] = 0;                                   /* u, v = 0; no CLUT for 15-bit */
    p[3] = vertex(TEXTURE_SIZE, TEXTURE_SIZE);
}

static void addLines(uint32_t t)
{
    uint32_t* p = packetAdd(OT_SCENE, 3);
    if (p) {
        int32_t x = (int32_t)(t * 2 % SCREEN_W);
        p[0] = 0x40FFFFFF;
        p[1] = vertex(x, 0);
        p[2] = vertex(SCREEN_W - 1 - x, SCREEN_H - 1);
    }
    p = packetAdd(OT_SCENE, 4);
    if (p) {
        int32_t y = (int32_t)(t % SCREEN_H);
        p[0] = 0x50FF00FF;
        p[1] = vertex(0, y);
        p[2] = 0x00FFFF;
        p[3] = vertex(SCREEN_W - 1, SCREEN_H - 1 - y);
    }
    p = packetAdd(OT_FRONT, 6);
    if (p) {
        p[0] = 0x48FFFF00;
        p[1] = vertex(4, 4);
        p[2] = vertex(SCREEN_W - 5, 4);
        p[3] = vertex(SCREEN_W - 5, SCREEN_H - 5);
        p[4] = vertex(4, SCREEN_H - 5);
        p[5] = 0x55555555;
    }
}

/* GTE access. Register numbers are those of coprocessor 2; a value read
   with MFC2 is usable one instruction later, hence the nop. */
#define GTE_TEXT(x) #x
#define GTE_SET_CTRL(reg, value) __asm__ volatile("ctc2 %0, $" GTE_TEXT(reg) : : "r"(value))
#define GTE_GET_DATA(reg, out) __asm__ volatile("mfc2 %0, $" GTE_TEXT(reg) "\n\tnop" : "=r"(out))
#define GTE_LOAD_VECTOR(n, vertex)                                                   \
    __asm__ volatile("lwc2 $%1, 0(%0)\n\tlwc2 $%2, 4(%0)"                            \
                     : : "r"(vertex), "i"(2 * (n)), "i"(2 * (n) + 1) : "memory")
#define GTE_COMMAND(word) __asm__ volatile("nop\n\tnop\n\t.word 0x4A000000 | " GTE_TEXT(word) : : : "memory")

#define GTE_RTPS 0x0180001
#define GTE_RTPT 0x0280030
#define GTE_NCLIP 0x1400006
#define GTE_AVSZ3 0x158002D

/* Data registers read back. */
#define GTE_OTZ 7
#define GTE_SXY0 12
#define GTE_SXY1 13
#define GTE_SXY2 14
#define GTE_MAC0 24

/* Control registers set up. */
#define GTE_TRX 5
#define GTE_TRY 6
#define GTE_TRZ 7
#define GTE_OFX 24
#define GTE_OFY 25
#define GTE_H 26
#define GTE_ZSF3 29

#define CUBE_HALF 64
#define CUBE_DISTANCE 512         /* TRZ: the cube's centre in front of the eye */
#define PROJECTION_DISTANCE 400   /* H */
/* AVSZ3 gives (SZ1 + SZ2 + SZ3) * ZSF3 / 4096: about a 32nd of the mean
   depth, so the cube's 401 .. 623 lands on depths 12 .. 19. */
#define CUBE_ZSF3 43

/* A vertex as LWC2 loads it: X, Y in the first word, Z in the second. */
typedef struct {
    int16_t x, y, z, pad;
} Vertex;

#define C CUBE_HALF
/* Corner i has x, y, z positive where bits 0, 1, 2 of i are set. */
static const Vertex cubeCorners[8] = {
    {-C, -C, -C, 0}, {C, -C, -C, 0}, {-C, C, -C, 0}, {C, C, -C, 0},
    {-C, -C, C, 0}, {C, -C, C, 0}, {-C, C, C, 0}, {C, C, C, 0},
};
#undef C

static const uint32_t cornerColours[8] = {
    0x2020E0, 0x20E0E0, 0x20E020, 0xE0E020, 0xE02020, 0xE020E0, 0xFFFFFF, 0x404040,
};

/* Faces by their corners in turn around the edge, clockwise on the screen
   (y down) when the face looks at the eye: NCLIP over the first three is
   then positive. Face f looks along axis f / 2, to its negative side for
   even f. */
static const uint8_t cubeFaces[6][4] = {
    {0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5},
};

static void cubeSetup(void)
{
    GTE_SET_CTRL(GTE_TRX, 0);
    GTE_SET_CTRL(GTE_TRY, 0);
    GTE_SET_CTRL(GTE_TRZ, CUBE_DISTANCE);
    GTE_SET_CTRL(GTE_OFX, (SCREEN_W / 2) << 16);      /* screen centre, 16.16 */
    GTE_SET_CTRL(GTE_OFY, (SCREEN_H / 2) << 16);
    GTE_SET_CTRL(GTE_H, PROJECTION_DISTANCE);
    GTE_SET_CTRL(GTE_ZSF3, CUBE_ZSF3);
}

static uint32_t pair(int32_t low, int32_t high) { return ((uint32_t)high << 16) | ((uint32_t)low & 0xFFFF); }

/* The rotation's third row: the depth that each axis turns into, which
   shades the faces by how squarely they look at the eye. */
static int32_t depthRow[3];

/* Rotation about y by a, then about x by b, in 4.12: Ry(a) * Rx(b). */
static void cubeRotate(uint32_t t)
{
    uint32_t a = t, b = t * 3 / 2;
    int32_t sa = sine(a), ca = cosine(a), sb = sine(b), cb = cosine(b);
    depthRow[0] = -sa;
    depthRow[1] = (ca * sb) >> 12;
    depthRow[2] = (ca * cb) >> 12;
    GTE_SET_CTRL(0, pair(ca, (sa * sb) >> 12));       /* R11 R12 */
    GTE_SET_CTRL(1, pair((sa * cb) >> 12, 0));        /* R13 R21 */
    GTE_SET_CTRL(2, pair(cb, -sb));                   /* R22 R23 */
    GTE_SET_CTRL(3, pair(-sa, (ca * sb) >> 12));      /* R31 R32 */
    GTE_SET_CTRL(4, pair(((ca * cb) >> 12), 0));      /* R33 */
}

/* Scales each byte of a colour by level / 4096. */
static uint32_t shade(uint32_t colour, uint32_t level)
{
    uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8)
        result |= (((colour >> shift & 0xFF) * level) >> 12) << shift;
    return result;
}

static void addFace(int face)
{
    const uint8_t* corner = cubeFaces[face];
    GTE_LOAD_VECTOR(0, &cubeCorners[corner[0]]);
    GTE_LOAD_VECTOR(1, &cubeCorners[corner[1]]);
    GTE_LOAD_VECTOR(2, &cubeCorners[corner[2]]);
    GTE_COMMAND(GTE_RTPT);
    GTE_COMMAND(GTE_NCLIP);
    int32_t area;
    GTE_GET_DATA(GTE_MAC0, area);
    if (area <= 0)
        return;
    uint32_t xy[4];
    GTE_GET_DATA(GTE_SXY0, xy[0]);
    GTE_GET_DATA(GTE_SXY1, xy[1]);
    GTE_GET_DATA(GTE_SXY2, xy[2]);
    GTE_COMMAND(GTE_AVSZ3);
    uint32_t depth;
    GTE_GET_DATA(GTE_OTZ, depth);
    GTE_LOAD_VECTOR(0, &cubeCorners[corner[3]]);
    GTE_COMMAND(GTE_RTPS);
    GTE_GET_DATA(GTE_SXY2, xy[3]);

    depth &= 0xFFFF;
    if (depth < 1)
        depth = 1;
    if (depth > CUBE_DEPTH_MAX)
        depth = CUBE_DEPTH_MAX;
    uint32_t* p = packetAdd(depth, 8);
    if (!p)
        return;
    /* A quadrilateral is drawn as the triangles 0 1 2 and 1 2 3: the corners
       go in the order first, second, fourth, third. */
    static const uint8_t order[4] = {0, 1, 3, 2};
    int32_t towardEye = (face & 1) ? -depthRow[face >> 1] : depthRow[face >> 1];
    if (towardEye < 0)
        towardEye = -towardEye;
    uint32_t level = 1536 + (uint32_t)towardEye * 5 / 8;   /* 0.375 .. 1.0 */
    for (int k = 0; k < 4; k++) {
        p[2 * k] = (k == 0 ? 0x38000000 : 0) | shade(cornerColours[corner[order[k]]], level);
        p[2 * k + 1] = xy[order[k]];
    }
}

static void addCube(void)
{
    for (int f = 0; f < 6; f++)
        addFace(f);
}

static void drawScene(uint32_t t, uint32_t y)
{
    packetBase = packets[t & 1];
    packetUsed = 0;
    orderingTableClear();
    addFill(y, rgb(0, 0, 32));
    addBackground(t);
    addTriangle(90, 120, 70, t * 2);
    addTriangle(230, 120, 60, 256 - t * 3);
    addTriangle(160, 60, 40, t * 5);
    addSprite(t);
    addLines(t);
    cubeRotate(t);
    addCube();
    ps1Write32(DMA_MADR(DMA_GPU), (uint32_t)&orderingTable[OT_LENGTH - 1] & 0x00FFFFFF);
    ps1Write32(DMA_BCR(DMA_GPU), 0);
    ps1Write32(DMA_CHCR(DMA_GPU), CHCR_LIST);
}

int main(void)
{
    ps1Write32(DMA_DPCR, DPCR_GPU | DPCR_OTC);
    ps1Write32(DMA_DICR, 0);
    displayInit();
    textureUpload();
    cubeSetup();

    ps1EnterCritical();
    ps1SetIrqHook(vblankHook);
    ps1Write32(I_STAT, ~IRQ_VBLANK);
    ps1Write32(I_MASK, IRQ_VBLANK);
    ps1ExitCritical();

    for (uint32_t t = 0;; t++) {
        uint32_t drawY = (t & 1) ? 256 : 0;
        drawBuffer(drawY);
        drawScene(t, drawY);
        uint32_t seen = fields;
        while (fields == seen)
            ;
        gp1(0x05000000 | drawY << 10);            /* show what was just drawn */
    }
}
