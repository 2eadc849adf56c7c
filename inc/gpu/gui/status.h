#pragma once

// What the display window says about the run: its title ("vantrel — PROGRAM
// — N fps", or "paused"), renewed twice a second, and the status line that
// F3 lays over the picture's top edge in a small font of its own (fields per
// second, speed in percent of real time, instructions and GPU primitives
// per field, paused). The status line is only ever drawn in the window,
// never into video memory, so screenshots never show it.

#include <cstdint>
#include <string>

#include "platform/window.h"

// The program the run was started with (its file name is the title's
// PROGRAM); without one the title names the disc or the BIOS image.
void statusSetProgram(const char* path);
// The title as it reads now.
std::string statusTitle();
// Called with the window's pump: renews the title when its text changed
// (the figures change twice a second, the pause state when asked).
void statusPump(PlatformWindow* handle);

// F3: the status line on or off (off when the run starts).
void statusToggle();
// The status line's text as it reads now.
std::string statusText();
// The status line for a picture drawn at window point (x, y), width pixels
// wide; none when it is off. Valid until the next call.
const PlatformOverlay* statusOverlay(int32_t x, int32_t y, int32_t width);

// The built-in font: glyphs of STATUS_GLYPH_WIDTH x STATUS_GLYPH_HEIGHT
// pixels, a column apart; the line is STATUS_LINE_HEIGHT rows with its
// background.
constexpr int32_t STATUS_GLYPH_WIDTH = 5;
constexpr int32_t STATUS_GLYPH_HEIGHT = 7;
constexpr int32_t STATUS_LINE_HEIGHT = STATUS_GLYPH_HEIGHT + 2;
constexpr uint32_t STATUS_BACKGROUND = 0x000000;
constexpr uint32_t STATUS_INK = 0xFFFF40;
// The rows of a character's glyph, bit 4 the leftmost column; all zero for
// a character the font lacks (it shows as a space).
const uint8_t* statusGlyph(char c);
