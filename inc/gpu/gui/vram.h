#pragma once

// The VRAM viewer: all 1024x512 halfwords of video memory as 15-bit colour,
// with the displayed area, the drawing area and the last texture page and
// CLUT outlined, in a second window that F2 opens and closes, and as a PNG
// at the end of a run ("--vram-shot").

#include <cstdint>

// Outline colours, in the surface's layout (red in bits 16-23).
constexpr uint32_t VRAM_OUTLINE_DISPLAY = 0x00FF00;
constexpr uint32_t VRAM_OUTLINE_DRAWING = 0xFF0000;
constexpr uint32_t VRAM_OUTLINE_PAGE = 0xFFFF00;
constexpr uint32_t VRAM_OUTLINE_CLUT = 0xFF00FF;

// The viewer's picture, rows top-down, 1024 pixels each: every halfword's
// five-bit components as the top five bits of eight, the outlines on the
// edge pixels of their areas (inside them, cut at VRAM's edges), drawn in
// the order texture page, CLUT, drawing area, displayed area.
void vramPicture(uint32_t* pixels);

// A textured primitive's CLUT field: the viewer outlines the last one, and
// the texture page, from the first textured primitive of the run on.
void vramNoteClut(uint32_t clut);
// displayStartRun calls this: nothing textured drawn yet.
void vramNoteReset();

// F2: opens the viewer beside the display window, or closes it. A screen
// without room for it, or a window system that refuses a second window,
// leaves it off with a line on standard error.
void vramViewerToggle();
// Called with the display window's pump: the viewer's events (the pointer's
// place and halfword in the title, close, keys) and its picture, at most a
// few dozen times a second.
void vramViewerPump();
void vramViewerClose();

// "--vram-shot FILE.png" when the run stops; true when written or not asked
// for, false with a line on standard error otherwise.
bool vramWriteShot();
