#pragma once

// Textured sprite packet handlers (0x74-0x77, 0x7C-0x7F, 0x64-0x67): they log,
// draw from the current texture page and add their time to packetTicks.

#include <cstdint>

void primSprite08x08(uint32_t* packet);
void primSprite16x16(uint32_t* packet);
void primSprite(uint32_t* packet);
// GP0(6Ch-6Fh), the 1x1 textured rectangle, drawn under "--accurate" only.
void primSprite01x01(uint32_t* packet);

// Sprite texel walkers: screen corner (x, y), size, texel origin (u, v) in the
// current page, CLUT field, command word (colour and bits 24-25).
void spriteFetch4(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t u, uint32_t v,
                  uint32_t clut, uint32_t command);
void spriteFetch8(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t u, uint32_t v,
                  uint32_t clut, uint32_t command);
void spriteFetch15(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t u, uint32_t v,
                   uint32_t command);
