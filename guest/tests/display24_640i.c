/* The display-mode program display24_640i: 640 x 480 interlaced, 24-bit (display_modes.h). */
#define DISPLAY_PROGRAM DISPLAY_24_640I
#include "display_modes.c"
