#pragma once

// Line rasterizer: single segments, flat and gouraud, for the line packets
// and the polylines.
#include <cstdint>

// Called with the packet in place.
void rasterLineF(const uint32_t* packet);
void rasterLineG(const uint32_t* packet);
// One line segment; colours in packet order (red in bits 0-7).
void rasterLineF(uint32_t command, uint32_t vertexA, uint32_t vertexB);
void rasterLineG(uint32_t command, uint32_t colourA, uint32_t vertexA, uint32_t colourB,
                 uint32_t vertexB);
