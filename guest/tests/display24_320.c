/* The display-mode program display24_320: 320 x 240, 24-bit (display_modes.h). */
#define DISPLAY_PROGRAM DISPLAY_24_320
#include "display_modes.c"
