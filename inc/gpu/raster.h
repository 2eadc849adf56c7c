#pragma once

#include <cstdint>

// Software rasterizer: polygons through a scanline span table filled by
// Bresenham edge walkers, and the dot, rectangle and line primitives. All of
// it draws into the 32-bit surface, clipped to the drawing area.

// One scanline of the span table. "Empty" is xMin = 1023, xMax = -1024.
struct SpanRow {
    int32_t colourL, colourR;  // gouraud colour at the ends, surface order
    int32_t xMin, xMax;        // leftmost and rightmost x walked on the row
    int32_t uL, uR;            // texture u at the ends, 16.16
    int32_t vL, vR;            // texture v at the ends, 16.16
};

constexpr int SPAN_ROWS = 513;
constexpr int32_t SPAN_EMPTY_MIN = 1023;
constexpr int32_t SPAN_EMPTY_MAX = -1024;

extern SpanRow spanTable[SPAN_ROWS];
// Rows touched by the polygon last walked; crossed (512, 0) at load.
extern int32_t spanTop;
extern int32_t spanBottom;

// Polygon entries, called by the packet handlers with the packet in place.
void rasterPoly3F(const uint32_t* packet);
void rasterPoly4F(const uint32_t* packet);
void rasterPoly3G(const uint32_t* packet);
void rasterPoly4G(const uint32_t* packet);
void rasterPoly3FT(const uint32_t* packet);
void rasterPoly4FT(const uint32_t* packet);
void rasterPoly3GT(const uint32_t* packet);
void rasterPoly4GT(const uint32_t* packet);

// Dot, flat rectangles and lines, called with the packet in place.
void rasterDot(const uint32_t* packet);
void rasterRect(const uint32_t* packet);
void rasterRect16(const uint32_t* packet);
void rasterLineF(const uint32_t* packet);
void rasterLineG(const uint32_t* packet);
// One line segment; colours in packet order (red in bits 0-7).
void rasterLineF(uint32_t command, uint32_t vertexA, uint32_t vertexB);
void rasterLineG(uint32_t command, uint32_t colourA, uint32_t vertexA, uint32_t colourB,
                 uint32_t vertexB);

// Polyline packet handlers (0x48-0x4F, 0x58-0x5F): they log, draw and rewrite
// their packetLength entry to the length of the polyline just drawn.
void primLinePF(uint32_t* packet);
void primLinePG(uint32_t* packet);

// Edge walkers over offset vertex coordinates, filling the span table.
bool edgeCull(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void edgeWalk(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void edgeWalkG(int32_t x0, int32_t y0, uint32_t colour0, int32_t x1, int32_t y1, uint32_t colour1);
void edgeWalkT(int32_t x0, int32_t y0, int32_t ua, int32_t va, int32_t x1, int32_t y1, int32_t ub,
               int32_t vb);

// Packet colour (red low) to surface order (red in bits 16-23), each
// component cut to five bits.
inline uint32_t rasterFlatColour(uint32_t c) {
    return ((c >> 16) & 0xF8) | (c & 0xF800) | ((c & 0xF8) << 16);
}

// Semi-transparent blend of colour f over destination b, per component, with
// mode 0 (average), 1 (add), 2 (subtract) or 3 (add a quarter). The flag
// byte of the result is zero.
inline uint32_t rasterBlend(uint32_t b, uint32_t f, uint32_t mode) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int32_t bc = (b >> shift) & 0xFF;
        int32_t fc = (f >> shift) & 0xFF;
        int32_t r;
        switch (mode) {
        case 0: r = (bc >> 1) + (fc >> 1); break;
        case 1: r = bc + fc; r = r > 255 ? 255 : r; break;
        case 2: r = bc - fc; r = r < 0 ? 0 : r; break;
        default: r = bc + (fc >> 2); r = r > 255 ? 255 : r; break;
        }
        out |= uint32_t(r) << shift;
    }
    return out;
}

// Untextured pixel: colour in surface order; bit 25 of the command selects
// the blend with the mode in gpuStat bits 5-6. The destination keeps its flag byte.
void pixelPlot(uint32_t* pixel, uint32_t command, uint32_t colour);

// Textured pixel: texel in surface format, colour word in packet order
// (modulates unless bit 24 of the command is set); texel 0 draws nothing.
inline void texelPlot(uint32_t command, uint32_t mode, uint32_t texel, uint32_t* pixel,
                      uint32_t colour) {
    if (texel == 0) return;
    uint32_t t = texel;
    if (!(command & 0x01000000)) {
        uint32_t r = (((texel >> 16) & 0xFF) * (colour & 0xFF)) >> 7;
        uint32_t g = (((texel >> 8) & 0xFF) * ((colour >> 8) & 0xFF)) >> 7;
        uint32_t b = ((texel & 0xFF) * ((colour >> 16) & 0xFF)) >> 7;
        t = (texel & 0xFF000000) | ((r > 255 ? 255 : r) << 16) | ((g > 255 ? 255 : g) << 8) |
            (b > 255 ? 255 : b);
    }
    if ((command & 0x02000000) && (texel & 0xFF000000))
        *pixel = (texel & 0xFF000000) | rasterBlend(*pixel, t, mode);
    else
        *pixel = t;
}
