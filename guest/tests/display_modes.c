/* The display-mode programs (see display_modes.h): which one is built is
   chosen by DISPLAY_PROGRAM, set by the file that includes this one. Each
   sets up its picture and display, then waits while the fields go by. */
#include "ps1.h"
#include "display_modes.h"

#define DISPLAY_24_320  1
#define DISPLAY_24_640I 2
#define DISPLAY_15_480I 3

#define XY(x, y) (((uint32_t)(uint16_t)(y) << 16) | (uint16_t)(x))

/* One row of the 24-bit picture: three bytes a pixel, red first, packed
   into the row's halfwords low byte first. */
static void uploadRow24(uint32_t y, uint32_t width)
{
    static uint8_t bytes[640 * 3];
    for (uint32_t x = 0; x < width; x++) {
        uint32_t c = displayPicture24(x, y);
        bytes[3 * x] = (uint8_t)(c >> 16);
        bytes[3 * x + 1] = (uint8_t)(c >> 8);
        bytes[3 * x + 2] = (uint8_t)c;
    }
    uint32_t halfwords = width * 3 / 2;
    ps1Write32(GPU_GP0, 0xA0000000u);
    ps1Write32(GPU_GP0, XY(0, y));
    ps1Write32(GPU_GP0, XY(halfwords, 1));
    for (uint32_t i = 0; i < halfwords * 2; i += 4)
        ps1Write32(GPU_GP0, bytes[i] | (uint32_t)bytes[i + 1] << 8 | (uint32_t)bytes[i + 2] << 16 |
                                (uint32_t)bytes[i + 3] << 24);
}

static void fill(uint32_t colour, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    ps1Write32(GPU_GP0, 0x02000000u | colour);
    ps1Write32(GPU_GP0, XY(x, y));
    ps1Write32(GPU_GP0, XY(w, h));
}

/* Display at (0, 0): 2560 clocks from 0x260, lines 16 up to `bottom`. */
static void display(uint32_t mode, uint32_t bottom)
{
    ps1Write32(GPU_GP1, 0x08000000u | mode);
    ps1Write32(GPU_GP1, 0x06000000u | (0x260u + 2560u) << 12 | 0x260u);
    ps1Write32(GPU_GP1, 0x07000000u | bottom << 10 | 16u);
    ps1Write32(GPU_GP1, 0x05000000u);
    ps1Write32(GPU_GP1, 0x03000000u);
}

int main(void)
{
    if (DISPLAY_PROGRAM == DISPLAY_24_320) {
        for (uint32_t y = 0; y < 240; y++)
            uploadRow24(y, 320);
        display(0x11, 256); /* 320 wide, 24-bit */
    } else if (DISPLAY_PROGRAM == DISPLAY_24_640I) {
        for (uint32_t y = 0; y < 480; y++)
            uploadRow24(y, 640);
        display(0x37, 256); /* 640 wide, 480 lines, interlaced, 24-bit */
    } else {
        fill(INTERLACE_BACKGROUND, 0, 0, 640, 480);
        for (uint32_t k = 1; k < 8; k++)
            fill(INTERLACE_STRIPE, 0, 60 * k, 640, 4);
        fill(INTERLACE_LAST_ROWS, 0, 476, 640, 4);
        fill(INTERLACE_BELOW, 0, 480, 640, 32);
        display(0x27, 272); /* 640 wide, 480 lines, interlaced, 15-bit; 256 lines a field */
    }
    for (;;)
        ;
}
