/* A picture for the window tests and a pad to end it with: sets up a
   320 x 240 display, draws rectangles and single dots of many colours (so
   that a scaled view can be compared pixel for pixel), then reads the first
   slot's pad once a field and returns once Cross is pressed. Interrupts stay
   off: the vertical blank is seen in the interrupt status and acknowledged
   here. */
#include "ps1.h"

#define SIO_DATA 0x1F801040u
#define SIO_STAT 0x1F801044u
#define SIO_MODE 0x1F801048u
#define SIO_CTRL 0x1F80104Au
#define SIO_BAUD 0x1F80104Eu

#define STAT_RX_READY 0x0002u
#define CTRL_SELECT   0x1003u
#define CROSS         0x40u

static void gp0(uint32_t word) { ps1Write32(GPU_GP0, word); }

static void setUpDisplay(void)
{
    static const uint32_t gp1[] = {
        0x00000000, /* reset */
        0x03000000, /* display on */
        0x05000000, /* display start (0, 0) */
        0x06C60260, /* horizontal range: 2560 clock units */
        0x07040010, /* vertical range 16-256: 240 lines */
        0x08000001, /* 320 pixels wide */
    };
    for (unsigned i = 0; i < sizeof gp1 / sizeof gp1[0]; i++)
        ps1Write32(GPU_GP1, gp1[i]);
    gp0(0xE3000000);                  /* drawing area from (0, 0) */
    gp0(0xE4000000 | (239u << 10) | 319u); /* to (319, 239) */
    gp0(0xE5000000);                  /* no offset */
}

static void drawPicture(void)
{
    gp0(0x02402010); /* background */
    gp0(0x00000000);
    gp0(0x00F00140);
    for (uint32_t i = 0; i < 24; i++) {
        uint32_t colour = (i * 0x0A1B2Cu + 0x203040u) & 0xFFFFFFu;
        uint32_t x = (i * 37u) % 300u, y = (i * 23u) % 220u;
        gp0(0x60000000 | colour);              /* rectangle of odd size */
        gp0((y << 16) | x);
        gp0(((1u + i % 7u) << 16) | (1u + (i * 3u) % 11u));
    }
    for (uint32_t i = 0; i < 200; i++) {
        uint32_t colour = (i * 0x3D5A17u) & 0xFFFFFFu;
        gp0(0x68000000 | colour);              /* one dot */
        gp0((((i * 13u) % 240u) << 16) | ((i * 29u) % 320u));
    }
}

static uint8_t exchange(uint8_t byte)
{
    ps1Write8(SIO_DATA, byte);
    while ((ps1Read16(SIO_STAT) & STAT_RX_READY) == 0)
        ;
    return ps1Read8(SIO_DATA);
}

/* The second button byte of the first slot's pad. */
static uint8_t readButtons2(void)
{
    static const uint8_t command[5] = { 0x01, 0x42, 0x00, 0x00, 0x00 };
    uint8_t answers[5];
    ps1Write16(SIO_CTRL, CTRL_SELECT);
    for (int i = 0; i < 5; i++)
        answers[i] = exchange(command[i]);
    ps1Write16(SIO_CTRL, 0);
    return answers[4];
}

int main(void)
{
    setUpDisplay();
    drawPicture();
    ps1Write16(SIO_MODE, 0x000D);
    ps1Write16(SIO_BAUD, 0x0088);
    ps1EnterCritical();
    do {
        while ((ps1Read32(I_STAT) & IRQ_VBLANK) == 0)
            ;
        ps1Write32(I_STAT, ~IRQ_VBLANK);
    } while (readButtons2() & CROSS);
    return 0;
}
