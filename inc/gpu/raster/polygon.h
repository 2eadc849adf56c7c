#pragma once

// Polygon rasterizer: triangles (quadrilaterals as two) walked by Bresenham
// edge walkers into the span table of the GPU record, then filled flat,
// gouraud or textured, clipped to the drawing area.
#include <cstdint>

#include "gpu/raster/pixel.h"

// Polygon entries, called by the packet handlers with the packet in place.
void rasterPoly3F(const uint32_t* packet);
void rasterPoly4F(const uint32_t* packet);
void rasterPoly3G(const uint32_t* packet);
void rasterPoly4G(const uint32_t* packet);
void rasterPoly3FT(const uint32_t* packet);
void rasterPoly4FT(const uint32_t* packet);
void rasterPoly3GT(const uint32_t* packet);
void rasterPoly4GT(const uint32_t* packet);

// Polygon culling over packet coordinates (offset here, in 32 bits): true
// when the edge may give pixels inside the drawing area.
bool edgeCull(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Edge walkers over offset vertex coordinates, filling the span table. They
// visit only the rows inside VRAM, at most twice each.
void edgeWalk(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void edgeWalkG(int32_t x0, int32_t y0, uint32_t colour0, int32_t x1, int32_t y1, uint32_t colour1);
void edgeWalkT(int32_t x0, int32_t y0, int32_t ua, int32_t va, int32_t x1, int32_t y1, int32_t ub,
               int32_t vb);

// Span fillers over the rows spanTop .. spanBottom - 1 of the span table,
// each row from xMin up to but not including xMax. Textured ones take the
// page's blend mode, origin, depth in bits (4, 8, 16 or 32) and the CLUT
// field.
void spanFill(uint32_t command, uint32_t colour);
void spanFillG(uint32_t command);
void spanFillT(uint32_t command, uint32_t mode, int32_t pageX, int32_t pageY, uint32_t depth,
               uint32_t clut);
void spanFillGT(uint32_t command, uint32_t mode, int32_t pageX, int32_t pageY, uint32_t depth,
                uint32_t clut);
