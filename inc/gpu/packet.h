#pragma once

// The GP0 packet handlers: each takes the words of its packet, logs it to
// the GPU's channel and draws it, moves an image or sets up the drawing
// environment.
#include <cstdint>

#include "gen/field.h"

// Fields of packet words, shared by the handlers and the rasterizer.
constexpr RegField WORD_COLOUR { 0, 24 };
constexpr RegField TEXTURE_U { 0, 8 };
constexpr RegField TEXTURE_V { 8, 8 };
constexpr RegField TEXTURE_EXTRA { 16, 16 }; // the CLUT (first texture word) or page (second)
constexpr RegField VERTEX_X { 0, 16 };
constexpr RegField VERTEX_Y { 16, 16 };
constexpr RegField COMMAND_BLEND_BITS { 24, 2 }; // raw texture (24) and semi-transparency (25)
constexpr RegField CLUT_X { 0, 6 };          // x / 16
constexpr RegField CLUT_Y { 6, 10 };
constexpr RegField IMAGE_X { 0, 10 };        // destination of uploads and moves
constexpr RegField IMAGE_Y { 16, 9 };
// The texture window, GP0(E2h), in steps of 8 texels.
constexpr RegField WINDOW_MASK_X { 0, 5 };
constexpr RegField WINDOW_MASK_Y { 5, 5 };
constexpr RegField WINDOW_OFFSET_X { 10, 5 };
constexpr RegField WINDOW_OFFSET_Y { 15, 5 };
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
// GP0(70h-73h), the 8x8 flat rectangle, drawn under "--accurate" only.
void primRect8x8(uint32_t* packet);
void dataMoveImage(uint32_t* packet);
void dataSendImage(uint32_t* packet);
void dataCopyImage(uint32_t* packet);
void drawSetMode(uint32_t* packet);
void textSetWindow(uint32_t* packet);
void drawTL(uint32_t* packet);
void drawBR(uint32_t* packet);
void drawXY(uint32_t* packet);
void drawSetMask(uint32_t* packet);

// Texture-page field of a textured polygon, applied before it is drawn.
void updateSetMode(uint32_t mode);

// Polyline handlers (0x48-0x4F, 0x58-0x5F), run by gpuPacket: they log and
// draw the polyline up to its end word or the last of the `available` words
// at `packet`, and return the words it used.
uint32_t primLinePF(uint32_t* packet, uint32_t available);
uint32_t primLinePG(uint32_t* packet, uint32_t available);
// A polyline arriving through the GP0 port, drawn segment by segment as its
// words arrive, so that it may have any number of vertices and none of its
// words is taken for a packet. polylinePortStart takes the command word into
// the collection buffer; polylinePortWord takes each later word. Both
// return the next collection index, 0 once the end word has arrived.
uint32_t polylinePortStart(uint32_t* buf, uint32_t command);
uint32_t polylinePortWord(uint32_t* buf, uint32_t state, uint32_t word);

// Index of the word that ends the polyline in the first `words` words of a
// polyline packet (any word after the command for flat polylines, a colour
// position for gouraud ones), or -1 when it is not among them.
int32_t polylineEnd(const uint32_t* packet, uint32_t words);
// Makes sure a polyline of `words` collected words, in a buffer of `capacity`
// words, ends inside the buffer: when no end word is among them, one is put
// after the last whole vertex that fits, so the handler never reads beyond.
void polylineSeal(uint32_t* packet, uint32_t words, uint32_t capacity);
