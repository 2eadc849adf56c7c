#pragma once

#include <cstddef>
#include <cstdint>

// The display side of the GPU: the per-field entry points gpuDisplay and
// gpuVsync (declared with the GPU) and what the frame needs around them.

#include <cstdint>

// The display window as gpuInit creates it (none with "--headless"); the
// result is 0 when the window exists.
int displayCreateWindow();

// genSYSstart calls this before its first slice: "--frames" counts the fields
// displayed from here on.
void displayStartRun();

// genSYSterm calls this: with "--screenshot" writes the picture of the last
// presentation, at its own size, as a 24-bit PNG. True when written (flushed
// and closed without error) or not asked for; false, with a log line and a
// message on stderr, when there was no picture or the file could not be
// written.
bool displayWriteScreenshot();
// The same picture written to path; true when written.
bool displayWritePicture(const char* path);
// width x height pixels in the surface's layout (red in bits 16-23, green
// 8-15, blue 0-7), the top row at top, rows stride pixels apart (signed), as
// a 24-bit PNG; true when written (flushed and closed without error).
bool displayWritePng(const char* path, const uint32_t* top, ptrdiff_t stride, uint32_t width, uint32_t height);
// F12 in the window: the picture as the first free "shot-NNNN.png" (from
// 0001) in the run root; true when written.
bool displayWriteShot();

// The VRAM area gpuDisplay showed last; width 0 before the first field.
// In 24-bit mode (packed24) width counts 24-bit pixels, three bytes each
// across the area's 16-bit VRAM words.
struct DisplayArea {
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
    bool packed24;
};

DisplayArea displayLastArea();
uint32_t displayFieldCount();
