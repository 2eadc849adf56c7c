#pragma once

// Flat rectangles and dots, called by the packet handlers with the packet in
// place.
#include <cstdint>

void rasterDot(const uint32_t* packet);
void rasterRect(const uint32_t* packet);
void rasterRect16(const uint32_t* packet);
void rasterRect8(const uint32_t* packet);
