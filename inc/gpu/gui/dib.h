#pragma once

#include "gen/log.h"

// The display surface's side of the window: set up after gpuInit, closed
// before gpuTerm. The name comes from the device-independent bitmaps of
// another platform's window system; here the surface is a plain 32-bit bitmap
// in the GPU record that the window shows through SDL2.
extern LogChannel logDrawDib;

int dibInit();
int dibTerm();
