/* The pictures of the display-mode guest programs, shared with the host
   tests that compare the screenshots with them. Plain C that compiles the
   same as C++ on the host.

   display24_320 and display24_640i upload a 24-bit picture to VRAM (0, 0)
   and show it in 24-bit mode, 320 x 240 and 640 x 480 interlaced;
   interlace480 fills a 15-bit 640 x 480 picture and shows it interlaced with
   a vertical range of 256 lines per field, more than a field shows. */
#ifndef DISPLAY_MODES_H
#define DISPLAY_MODES_H

#include <stdint.h>

/* The 24-bit picture, 0xRRGGBB at pixel (x, y). */
static inline uint32_t displayPicture24(uint32_t x, uint32_t y)
{
    return ((x * 7 + y) & 0xFF) << 16 | ((y * 3 + (x >> 2)) & 0xFF) << 8 | ((x ^ y) & 0xFF);
}

/* The 15-bit interlaced picture: fills of these packet colours (red low). */
#define INTERLACE_BACKGROUND 0x00402010u /* (0, 0)-(640, 480) */
#define INTERLACE_STRIPE     0x0000F800u /* rows 60 k .. 60 k + 3, k = 1 .. 7 */
#define INTERLACE_LAST_ROWS  0x00F8F8F8u /* rows 476 .. 479 */
#define INTERLACE_BELOW      0x000000F8u /* rows 480 .. 511: not displayed */

#endif
