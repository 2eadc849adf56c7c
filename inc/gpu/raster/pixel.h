#pragma once

// The rasterizer's shared pixel arithmetic, inline for the span and pixel
// loops of the polygon, line, rectangle and sprite code: colour conversions,
// gouraud steps, clipping, Bresenham walks, blending, and texel fetches.
// All of it draws into the GPU record's 32-bit surface.
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gpu/api.h"

// The most columns and rows a polygon or a line may span between its
// vertices; the console skips larger ones.
constexpr int32_t RASTER_REACH_X = 1023;
constexpr int32_t RASTER_REACH_Y = 511;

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

// The semi-transparency mode of the status word (dots, rectangles, lines, sprites).
inline uint32_t rasterStatMode()
{
    return GPU_STAT_SEMI_MODE.get(gpu->gpuStat);
}

// Untextured pixel with the mode given: colour in surface order; bit 25 of
// the command selects the blend. The destination keeps its flag byte.
inline void pixelPlotMode(uint32_t* pixel, uint32_t command, uint32_t mode, uint32_t colour)
{
    uint32_t flag = *pixel & 0xFF000000;
    *pixel = flag | ((command & 0x02000000) ? rasterBlend(*pixel, colour, mode) : colour);
}

// Untextured pixel, blending with the status word's semi-transparency mode.
inline void pixelPlot(uint32_t* pixel, uint32_t command, uint32_t colour)
{
    pixelPlotMode(pixel, command, rasterStatMode(), colour);
}

// Flat run of count pixels, each keeping its flag byte: colour (surface
// order, flag byte zero) stored, or blended with mode 0-3 over what is
// there, as pixelPlotMode does pixel by pixel. Four words at a time with
// SSE2: the blends are exact per byte, the flag lane kept aside.
#if defined(__SSE2__)
template <int Mode>
inline __m128i rasterBlend4(__m128i b, __m128i f)
{
    const __m128i colourMask = _mm_set1_epi32(0x00FFFFFF);
    b = _mm_and_si128(b, colourMask);
    if constexpr (Mode == 0) {
        const __m128i half = _mm_set1_epi32(0x7F7F7F);
        return _mm_add_epi32(_mm_and_si128(_mm_srli_epi32(b, 1), half), _mm_and_si128(_mm_srli_epi32(f, 1), half));
    } else if constexpr (Mode == 1) {
        return _mm_adds_epu8(b, _mm_and_si128(f, colourMask));
    } else if constexpr (Mode == 2) {
        return _mm_subs_epu8(b, _mm_and_si128(f, colourMask));
    } else {
        return _mm_adds_epu8(b, _mm_and_si128(_mm_srli_epi32(f, 2), _mm_set1_epi32(0x3F3F3F)));
    }
}
#endif

// Mode -1: opaque.
template <int Mode>
inline void rasterFillRun(uint32_t* pixel, int32_t count, uint32_t colour)
{
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i flagMask = _mm_set1_epi32(static_cast<int32_t>(0xFF000000));
    const __m128i fill = _mm_set1_epi32(static_cast<int32_t>(colour));
    auto four = [&](__m128i* at) {
        __m128i there = _mm_loadu_si128(at);
        __m128i flags = _mm_and_si128(there, flagMask);
        if constexpr (Mode < 0)
            _mm_storeu_si128(at, _mm_or_si128(flags, fill));
        else
            _mm_storeu_si128(at, _mm_or_si128(flags, rasterBlend4<Mode>(there, fill)));
    };
    for (; i + 8 <= count; i += 8) {
        four(reinterpret_cast<__m128i*>(pixel + i));
        four(reinterpret_cast<__m128i*>(pixel + i + 4));
    }
    for (; i + 4 <= count; i += 4)
        four(reinterpret_cast<__m128i*>(pixel + i));
#endif
    for (; i < count; ++i) {
        if constexpr (Mode < 0)
            pixel[i] = (pixel[i] & 0xFF000000) | colour;
        else
            pixel[i] = (pixel[i] & 0xFF000000) | rasterBlend(pixel[i], colour, Mode);
    }
}

// A run of count words all set to value, flag bytes included (the VRAM
// fill), sixteen bytes at a time.
inline void rasterStoreRun(uint32_t* pixel, int32_t count, uint32_t value)
{
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i fill = _mm_set1_epi32(static_cast<int32_t>(value));
    for (; i + 8 <= count; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel + i), fill);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel + i + 4), fill);
    }
#endif
    for (; i < count; ++i)
        pixel[i] = value;
}

// The run filler for a command (bit 25: blend) and mode, chosen once per
// primitive.
using RasterFillRun = void (*)(uint32_t* pixel, int32_t count, uint32_t colour);

inline RasterFillRun rasterFillFor(uint32_t command, uint32_t mode)
{
    if (!(command & 0x02000000))
        return rasterFillRun<-1>;
    switch (mode & 3) {
    case 0: return rasterFillRun<0>;
    case 1: return rasterFillRun<1>;
    case 2: return rasterFillRun<2>;
    default: return rasterFillRun<3>;
    }
}

// A texel's components modulated by a colour in packet order: each times
// the colour's component over 128, saturated at 255; the flag byte kept.
inline uint32_t texelModulate(uint32_t texel, uint32_t colour)
{
    uint32_t r = (((texel >> 16) & 0xFF) * (colour & 0xFF)) >> 7;
    uint32_t g = (((texel >> 8) & 0xFF) * ((colour >> 8) & 0xFF)) >> 7;
    uint32_t b = ((texel & 0xFF) * ((colour >> 16) & 0xFF)) >> 7;
    return (texel & 0xFF000000) | ((r > 255 ? 255 : r) << 16) | ((g > 255 ? 255 : g) << 8) | (b > 255 ? 255 : b);
}

// A colour that modulates nothing: 128 in every component.
inline bool texelNeutral(uint32_t colour) { return (colour & 0xFFFFFF) == 0x808080; }

// The modulating colour of a pixel loop, made once per primitive (flat) or
// per pixel (gouraud). With SSE2 it holds the multipliers in 16-bit lanes in
// the texel's byte order, 128 for the flag byte, so that one multiply, a
// shift and a saturating pack give texelModulate's result.
#if defined(__SSE2__)
struct TexelColour {
    __m128i lanes;

    static TexelColour ofSurface(uint32_t colour)
    {
        __m128i bytes = _mm_cvtsi32_si128(static_cast<int32_t>((colour & 0xFFFFFF) | 0x80000000));
        return { _mm_unpacklo_epi8(bytes, _mm_setzero_si128()) };
    }
    static TexelColour ofPacket(uint32_t colour) { return ofSurface(rasterSwapRedBlue(colour & 0xFFFFFF)); }
    uint32_t modulate(uint32_t texel) const
    {
        __m128i t = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(texel)), _mm_setzero_si128());
        __m128i m = _mm_srli_epi16(_mm_mullo_epi16(t, lanes), 7);
        return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(m, m)));
    }
};
#else
struct TexelColour {
    uint32_t packet;

    static TexelColour ofSurface(uint32_t colour) { return { rasterSwapRedBlue(colour & 0xFFFFFF) }; }
    static TexelColour ofPacket(uint32_t colour) { return { colour }; }
    uint32_t modulate(uint32_t texel) const { return texelModulate(texel, packet); }
};
#endif

// What a textured pixel loop does for one texel, fixed for the primitive:
// modulate or not (raw texture, or a neutral flat colour), blend or not
// (bit 25), and the blend mode.
template <bool Modulate, bool Semi, int Mode>
inline void texelPut(uint32_t texel, uint32_t* pixel, const TexelColour& colour)
{
    if (texel == 0)
        return;
    uint32_t t = Modulate ? colour.modulate(texel) : texel;
    if (Semi && (texel & 0xFF000000))
        *pixel = (texel & 0xFF000000) | rasterBlend(*pixel, t, Mode);
    else
        *pixel = t;
}

// Calls body.template operator()<Modulate, Semi, Mode>() for the command:
// bit 24 (raw texture) or a neutral colour leave the modulation out, bit 25
// blends with mode. A loop instantiated this way tests none of it per pixel.
template <typename Body>
inline void texelDispatch(uint32_t command, uint32_t mode, bool neutral, Body&& body)
{
    bool modulate = !(command & 0x01000000) && !neutral;
    auto blended = [&]<bool Modulate>() {
        if (!(command & 0x02000000)) {
            body.template operator()<Modulate, false, 0>();
            return;
        }
        switch (mode & 3) {
        case 0: body.template operator()<Modulate, true, 0>(); break;
        case 1: body.template operator()<Modulate, true, 1>(); break;
        case 2: body.template operator()<Modulate, true, 2>(); break;
        default: body.template operator()<Modulate, true, 3>(); break;
        }
    };
    if (modulate)
        blended.template operator()<true>();
    else
        blended.template operator()<false>();
}

// Textured pixel: texel in surface format, colour word in packet order
// (modulates unless bit 24 of the command is set); texel 0 draws nothing; a
// texel with a flag byte blends when bit 25 is set and gives its flag byte.
inline void texelPlot(uint32_t command, uint32_t mode, uint32_t texel, uint32_t* pixel,
                      uint32_t colour)
{
    if (texel == 0)
        return;
    uint32_t t = (command & 0x01000000) ? texel : texelModulate(texel, colour);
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
