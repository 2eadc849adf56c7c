#pragma once

#include <cstdint>

#include "gpu/api.h"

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
// VRAM rows the edge walkers have visited since load: the measure of their
// work, which the walk's length outside VRAM does not add to.
extern uint64_t spanEdgeVisits;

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
// A polyline arriving through the GP0 port, drawn segment by segment as its
// words arrive, so that it may have any number of vertices and none of its
// words is taken for a packet. polylinePortStart takes the command word into
// the collection buffer; polylinePortWord takes each later word. Both
// return the next collection index, 0 once the end word has arrived.
uint32_t polylinePortStart(uint32_t* buf, uint32_t command);
uint32_t polylinePortWord(uint32_t* buf, uint32_t state, uint32_t word);

// The most columns and rows a polygon or a line may span between its
// vertices; the console skips larger ones.
constexpr int32_t RASTER_REACH_X = 1023;
constexpr int32_t RASTER_REACH_Y = 511;

// Polygon culling over packet coordinates (offset here, in 32 bits): true
// when the edge may give pixels inside the drawing area.
bool edgeCull(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Edge walkers over offset vertex coordinates, filling the span table. They
// visit only the rows inside VRAM, at most twice each.
void edgeWalk(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void edgeWalkG(int32_t x0, int32_t y0, uint32_t colour0, int32_t x1, int32_t y1, uint32_t colour1);
void edgeWalkT(int32_t x0, int32_t y0, int32_t ua, int32_t va, int32_t x1, int32_t y1, int32_t ub,
               int32_t vb);

// Span fillers over the rows spanTop .. spanBottom - 1, each row from xMin
// up to but not including xMax. Textured ones take the page's blend mode,
// origin, depth in bits (4, 8, 16 or 32) and the CLUT field.
void spanFill(uint32_t command, uint32_t colour);
void spanFillG(uint32_t command);
void spanFillT(uint32_t command, uint32_t mode, int32_t pageX, int32_t pageY, uint32_t depth,
               uint32_t clut);
void spanFillGT(uint32_t command, uint32_t mode, int32_t pageX, int32_t pageY, uint32_t depth,
                uint32_t clut);

// Packet colour (red low) to surface order (red in bits 16-23), each
// component cut to five bits.
inline uint32_t rasterFlatColour(uint32_t c)
{
    return ((c >> 16) & 0xF8) | (c & 0xF800) | ((c & 0xF8) << 16);
}

// A vertex word's half plus the drawing offset, wrapped to signed 16 bits.
inline int32_t rasterOffset(uint32_t half, int32_t offset)
{
    return static_cast<int16_t>(static_cast<uint16_t>(half + static_cast<uint32_t>(offset)));
}

// Gouraud colour stepped pixel by pixel, each component in 8.16; the integer
// parts are used without rounding.
struct RasterShade {
    int32_t r, g, b;
    int32_t dr, dg, db;

    // Surface order: red in bits 16-23.
    uint32_t surface() const { return (r & 0xFF0000) | ((g >> 8) & 0xFF00) | ((b >> 16) & 0xFF); }
    // Packet order: red in bits 0-7.
    uint32_t packet() const { return ((r >> 16) & 0xFF) | ((g >> 8) & 0xFF00) | (b & 0xFF0000); }
    void step()
    {
        r += dr;
        g += dg;
        b += db;
    }
};

// Shade from colour `from` towards `to` (packet order) over `steps` steps;
// it stays on `from` when there are none.
inline RasterShade rasterShade(uint32_t from, uint32_t to, int32_t steps)
{
    auto part = [](uint32_t c, int shift) { return static_cast<int32_t>((c >> shift) & 0xFF); };
    RasterShade s{part(from, 0) * 65536, part(from, 8) * 65536, part(from, 16) * 65536, 0, 0, 0};
    if (steps > 0) {
        s.dr = (part(to, 0) - part(from, 0)) * 65536 / steps;
        s.dg = (part(to, 8) - part(from, 8)) * 65536 / steps;
        s.db = (part(to, 16) - part(from, 16)) * 65536 / steps;
    }
    return s;
}

// Red and blue exchanged: packet order to surface order and back.
inline uint32_t rasterSwapRedBlue(uint32_t c)
{
    return ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16);
}

// The drawing area, inclusive, narrowed to VRAM.
struct RasterClip {
    int32_t left, right, top, bottom;
};

inline RasterClip rasterClip()
{
    return {gpu->drawLeft < 0 ? 0 : gpu->drawLeft,
            gpu->drawRight > VRAM_WIDTH - 1 ? VRAM_WIDTH - 1 : gpu->drawRight,
            gpu->drawTop < 0 ? 0 : gpu->drawTop,
            gpu->drawBottom > VRAM_HEIGHT - 1 ? VRAM_HEIGHT - 1 : gpu->drawBottom};
}

inline bool rasterInside(const RasterClip& clip, int32_t x, int32_t y)
{
    return x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom;
}

// Steps of the walk from (x0, y0) to (x1, y1): it visits steps + 1 pixels.
inline int32_t rasterSteps(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    int32_t dx = x1 > x0 ? x1 - x0 : x0 - x1;
    int32_t dy = y1 > y0 ? y1 - y0 : y0 - y1;
    return dx < dy ? dy : dx;
}

// Bresenham walk over both ends, calling visit(x, y) at every pixel. The
// coordinates are 16-bit values, so every term fits in 32 bits.
template <typename Visit>
inline void rasterWalk(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Visit&& visit)
{
    int32_t dx = x1 > x0 ? x1 - x0 : x0 - x1;
    int32_t dy = y1 > y0 ? y1 - y0 : y0 - y1;
    int32_t sx = x0 > x1 ? -1 : 1;
    int32_t sy = y0 > y1 ? -1 : 1;
    int32_t x = x0, y = y0;
    if (dx < dy) {
        int32_t error = 2 * dx - dy;
        for (int32_t i = 0; i <= dy; ++i) {
            visit(x, y);
            if (error < 0) {
                error += 2 * dx;
            } else {
                error += 2 * (dx - dy);
                x += sx;
            }
            y += sy;
        }
    } else {
        int32_t error = 2 * dy - dx;
        for (int32_t i = 0; i <= dx; ++i) {
            visit(x, y);
            if (error < 0) {
                error += 2 * dy;
            } else {
                error += 2 * (dy - dx);
                y += sy;
            }
            x += sx;
        }
    }
}

// Per-component sum of two surface colours (flag bytes ignored), each
// component saturated at 255. Red and blue are added in 16-bit lanes, green
// alone, so a carry never reaches the next component.
inline uint32_t rasterAddSaturate(uint32_t b, uint32_t f)
{
    uint32_t rb = (b & 0xFF00FF) + (f & 0xFF00FF);
    uint32_t g = (b & 0xFF00) + (f & 0xFF00);
    rb |= (rb & 0x1000100) - ((rb & 0x1000100) >> 8);
    g |= (g & 0x10000) - ((g & 0x10000) >> 8);
    return (rb & 0xFF00FF) | (g & 0xFF00);
}

// Per-component difference b - f, clamped at 0.
inline uint32_t rasterSubClamp(uint32_t b, uint32_t f)
{
    uint32_t rb = (b & 0xFF00FF) + 0x1000100 - (f & 0xFF00FF);
    uint32_t g = (b & 0xFF00) + 0x10000 - (f & 0xFF00);
    // A lane whose borrow bit is gone went below zero.
    rb &= ((rb & 0x1000100) - ((rb & 0x1000100) >> 8));
    g &= ((g & 0x10000) - ((g & 0x10000) >> 8));
    return (rb & 0xFF00FF) | (g & 0xFF00);
}

// Semi-transparent blend of colour f over destination b, per component, with
// mode 0 (average, each halved first), 1 (add), 2 (subtract) or 3 (add a
// quarter), saturating at 0 and 255. The flag byte of the result is zero.
inline uint32_t rasterBlend(uint32_t b, uint32_t f, uint32_t mode)
{
    switch (mode) {
    case 0: return ((b >> 1) & 0x7F7F7F) + ((f >> 1) & 0x7F7F7F);
    case 1: return rasterAddSaturate(b, f);
    case 2: return rasterSubClamp(b, f);
    default: return rasterAddSaturate(b, (f >> 2) & 0x3F3F3F);
    }
}

// The semi-transparency mode of gpuStat bits 5-6 (dots, rectangles, lines, sprites).
inline uint32_t rasterStatMode()
{
    return (gpu->gpuStat >> 5) & 3;
}

// Untextured pixel with the mode given: colour in surface order; bit 25 of
// the command selects the blend. The destination keeps its flag byte.
inline void pixelPlotMode(uint32_t* pixel, uint32_t command, uint32_t mode, uint32_t colour)
{
    uint32_t flag = *pixel & 0xFF000000;
    *pixel = flag | ((command & 0x02000000) ? rasterBlend(*pixel, colour, mode) : colour);
}

// Untextured pixel, blending with the mode in gpuStat bits 5-6.
inline void pixelPlot(uint32_t* pixel, uint32_t command, uint32_t colour)
{
    pixelPlotMode(pixel, command, rasterStatMode(), colour);
}

// Textured pixel with the command's raw-texture bit (24, no modulation) and
// semi-transparency bit (25) given as constants, for loops that test them
// once per span.
template <bool Raw, bool Semi>
inline void texelPlotAs(uint32_t mode, uint32_t texel, uint32_t* pixel, uint32_t colour)
{
    if (texel == 0)
        return;
    uint32_t t = texel;
    if constexpr (!Raw) {
        uint32_t r = (((texel >> 16) & 0xFF) * (colour & 0xFF)) >> 7;
        uint32_t g = (((texel >> 8) & 0xFF) * ((colour >> 8) & 0xFF)) >> 7;
        uint32_t b = ((texel & 0xFF) * ((colour >> 16) & 0xFF)) >> 7;
        t = (texel & 0xFF000000) | ((r > 255 ? 255 : r) << 16) | ((g > 255 ? 255 : g) << 8) |
            (b > 255 ? 255 : b);
    }
    if (Semi && (texel & 0xFF000000))
        *pixel = (texel & 0xFF000000) | rasterBlend(*pixel, t, mode);
    else
        *pixel = t;
}

// Textured pixel: texel in surface format, colour word in packet order
// (modulates unless bit 24 of the command is set); texel 0 draws nothing; a
// texel with a flag byte blends when bit 25 is set and gives its flag byte.
inline void texelPlot(uint32_t command, uint32_t mode, uint32_t texel, uint32_t* pixel,
                      uint32_t colour)
{
    if (texel == 0)
        return;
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

// A CLUT: the surface row holding it and the column of entry 0. Entries past
// column 1023 wrap to the start of the same row.
struct RasterClut {
    const uint32_t* row;
    int32_t x;
};

// CLUT field of a texture word (x / 16 in bits 0-5, row in bits 6-15); the
// row is null when it lies below VRAM.
inline RasterClut rasterClut(uint32_t clut)
{
    return {surfaceRow(static_cast<int32_t>((clut >> 6) & 0x3FF)), static_cast<int32_t>(clut & 63) * 16};
}

// Texel (tx, ty) of a page at (px, py), in surface format; 0 (drawn as
// nothing) when the texel row lies below VRAM. Columns past 1023 wrap on the
// row: VRAM addressing wraps horizontally.
inline uint32_t texelFetch4(int32_t px, int32_t py, int32_t tx, int32_t ty, RasterClut clut)
{
    uint32_t row = static_cast<uint32_t>(py + ty);
    if (row >= VRAM_HEIGHT)
        return 0;
    uint32_t word = gpu->vram[row][(px + (tx >> 2)) & (VRAM_WIDTH - 1)];
    uint32_t index = (word >> ((tx & 3) * 4)) & 15;
    return clut.row[(clut.x + index) & (VRAM_WIDTH - 1)];
}

inline uint32_t texelFetch8(int32_t px, int32_t py, int32_t tx, int32_t ty, RasterClut clut)
{
    uint32_t row = static_cast<uint32_t>(py + ty);
    if (row >= VRAM_HEIGHT)
        return 0;
    uint32_t word = gpu->vram[row][(px + (tx >> 1)) & (VRAM_WIDTH - 1)];
    uint32_t index = (word >> ((tx & 1) * 8)) & 0xFF;
    return clut.row[(clut.x + index) & (VRAM_WIDTH - 1)];
}

inline uint32_t texelFetch15(int32_t px, int32_t py, int32_t tx, int32_t ty)
{
    const uint32_t* row = surfaceRow(py + ty);
    return row ? row[(px + tx) & (VRAM_WIDTH - 1)] : 0;
}
