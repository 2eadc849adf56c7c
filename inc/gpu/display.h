#pragma once

#include <cstdint>

// The display side of the GPU: the per-field entry points gpuDisplay and
// gpuVsync (declared with the GPU) and what the frame needs around them.

// The display window as gpuInit creates it (none with "--headless"); the
// result is 0 when the window exists.
int displayCreateWindow();

// genSYSstart calls this before its first slice: "--frames" counts the fields
// displayed from here on.
void displayStartRun();

// genSYSterm calls this: with "--screenshot" writes the VRAM area of the last
// presentation, at its own size, as a 24-bit PNG. 0 when written or not asked
// for.
int displayWriteScreenshot();
// The same picture written to path; 0 when written.
int displayWritePicture(const char* path);
// F12 in the window: the picture as the first free "shot-NNNN.png" (from
// 0001) in the run root; 0 when written.
int displayWriteShot();

// The VRAM area gpuDisplay showed last; width 0 before the first field.
struct DisplayArea {
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
};

DisplayArea displayLastArea();
uint32_t displayFieldCount();
