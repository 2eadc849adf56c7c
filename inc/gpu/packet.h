#pragma once

#include <cstdint>

// The word that ends a polyline.
constexpr uint32_t POLYLINE_END = 0x55555555;

// Packet handlers: each takes a pointer to the first word of its packet.
void cmndClearCache(uint32_t* packet);
void cmndRect(uint32_t* packet);
void primPoly3F(uint32_t* packet);
void primPoly3FT(uint32_t* packet);
void primPoly4F(uint32_t* packet);
void primPoly4FT(uint32_t* packet);
void primPoly3G(uint32_t* packet);
void primPoly3GT(uint32_t* packet);
void primPoly4G(uint32_t* packet);
void primPoly4GT(uint32_t* packet);
void primLineF(uint32_t* packet);
void primLineG(uint32_t* packet);
void primDotF(uint32_t* packet);
void primRect(uint32_t* packet);
void primRect16x16(uint32_t* packet);
void dataMoveImage(uint32_t* packet);
void dataSendImage(uint32_t* packet);
void dataCopyImage(uint32_t* packet);
void drawSetMode(uint32_t* packet);
void textSetWindow(uint32_t* packet);
void drawTL(uint32_t* packet);
void drawBR(uint32_t* packet);
void drawXY(uint32_t* packet);
void drawSetMask(uint32_t* packet);

// Index of the word that ends the polyline in the first `words` words of a
// polyline packet (any word after the command for flat polylines, a colour
// position for gouraud ones), or -1 when it is not among them.
int32_t polylineEnd(const uint32_t* packet, uint32_t words);
// Makes sure a polyline of `words` collected words, in a buffer of `capacity`
// words, ends inside the buffer: when no end word is among them, one is put
// after the last whole vertex that fits, so the handler never reads beyond.
void polylineSeal(uint32_t* packet, uint32_t words, uint32_t capacity);
