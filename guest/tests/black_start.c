/* Draws two small rectangles on the screen as the boot left it, one of them
   semi-transparent, and nothing else: the rest of video memory must be the
   boot's black, and the semi-transparent one blends with black. */
#include "ps1.h"
#include "ps1-kernel.h"

int main(void)
{
    static const uint32_t packets[] = {
        0xE1000000u,                                 /* semi-transparency (B + F) / 2 */
        0xE3000000u,                                 /* drawing area: all of video memory */
        0xE4000000u | 511u << 10 | 1023u,
        0xE5000000u,
        0x600000F8u, 10u << 16 | 10u, 8u << 16 | 8u, /* red, opaque */
        0x62F8F8F8u, 10u << 16 | 30u, 8u << 16 | 8u, /* white, semi-transparent */
    };
    GPU_cwp(packets, sizeof packets / sizeof packets[0]);
    GPU_sync();
    return 0;
}
