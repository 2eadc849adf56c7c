#pragma once

// The console's drawing rules, drawn instead of the fast ones under
// "--accurate": polygons by pixel centres and the top-left rule with colours
// and texture coordinates interpolated per pixel, lines over both end
// points, rectangles and sprites, every pixel through the console's path
// (texture window, modulation, dithering, the cut to 15 bits,
// semi-transparency, the mask bits). The 16-bit form of VRAM is the
// console's video memory; the surface follows it when it is shown.
#include <cstdint>

#include "gen/field.h"

// Fields of the GP0(E1h) word that only that packet sets (a polygon's
// texture page does not change them).
constexpr RegField MODE_DITHER { 9 };
constexpr RegField MODE_FLIP_X { 12 }; // textured rectangles mirrored left to right
constexpr RegField MODE_FLIP_Y { 13 }; // and top to bottom
// The two bits of the mask setting, GP0(E6h) (GPUSTAT bits 11 and 12).
constexpr RegField MASK_SET { 0 };   // bit 15 set on every pixel drawn
constexpr RegField MASK_CHECK { 1 }; // pixels with bit 15 kept

// Polygons of `corners` vertices with the packet layout of the command
// (gouraud: a colour before each vertex; textured: a texture word after).
void accuratePolygon(const uint32_t* packet, bool shaded, bool textured, int corners);
// One line segment; colours in packet order (red in bits 0-7).
void accurateLine(uint32_t command, uint32_t colourA, uint32_t vertexA, uint32_t colourB, uint32_t vertexB);
// A rectangle of width x height at the packet's vertex: flat, or textured
// from the status word's page with the packet's CLUT.
void accurateRect(const uint32_t* packet, int32_t width, int32_t height);
void accurateSprite(const uint32_t* packet, int32_t width, int32_t height);
// The console's rules draw into the 16-bit form only and mark the rows they
// touch; this brings those rows of the surface (what the window, the
// screenshots and the dumps show) up to date. Nothing to do otherwise.
void accurateSurfaceSync();
// The mask bits of GP0(E6h) on a transfer's halfword p written over old:
// the halfword to write, or none (-1) when old is kept.
int32_t accurateMasked(uint16_t old, uint16_t p);
