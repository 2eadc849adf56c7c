/* The display-mode program interlace480: 640 x 480 interlaced, 15-bit (display_modes.h). */
#define DISPLAY_PROGRAM DISPLAY_15_480I
#include "display_modes.c"
