// The console's drawing rules (--accurate). Polygons: a pixel is drawn when
// its centre lies inside the triangle, by the top-left rule; colours and
// texture coordinates are the exact linear values at the centre, cut to
// integers. Lines: every step of the walk, both end points. Rectangles:
// whole pixels, texture coordinates stepped (or mirrored) from the given
// one. Every pixel then goes the console's way: texture window, modulation,
// dithering, cut to 15 bits, blend, mask bits.
#include "gpu/raster/accurate.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gpu/api.h"
#include "gpu/packet.h"
#include "gpu/raster/pixel.h"

namespace {

constexpr uint32_t CMD_SEMI = 0x02000000;
constexpr uint32_t CMD_RAW = 0x01000000;
constexpr uint32_t MASK_BIT = 0x8000;

// Added to each component by the pixel's position in VRAM before it is cut
// to five bits.
constexpr int32_t DITHER[4][4] = { { -4, 0, -3, 1 }, { 2, -2, 3, -1 }, { -3, 1, -4, 0 }, { 3, -1, 2, -2 } };

// Every halfword in the surface's form, for the surface to catch up with
// the 16-bit form.
const std::array<uint32_t, 0x10000> SURFACE_OF = [] {
    std::array<uint32_t, 0x10000> table {};
    for (uint32_t p = 0; p < table.size(); p++)
        table[p] = vramToSurface(p);
    return table;
}();

// The drawing state a primitive reads once.
struct Env {
    RasterClip clip;
    uint32_t setMask; // MASK_BIT or 0, on every pixel drawn
    bool checkMask;   // pixels whose bit 15 is set are kept
    bool dither;
    uint32_t andU, orU, andV, orV; // the texture window
};

Env environment()
{
    uint32_t mask = GPU_STAT_MASK_BITS.get(gpu->gpuStat);
    uint32_t window = gpu->infoTexWindow;
    uint32_t maskX = WINDOW_MASK_X.get(window) * 8, maskY = WINDOW_MASK_Y.get(window) * 8;
    return { rasterClip(),
             MASK_SET.in(mask) ? MASK_BIT : 0,
             MASK_CHECK.in(mask),
             MODE_DITHER.in(gpu->drawModeWord),
             ~maskX & 0xFF,
             (WINDOW_OFFSET_X.get(window) * 8) & maskX,
             ~maskY & 0xFF,
             (WINDOW_OFFSET_Y.get(window) * 8) & maskY };
}

int32_t clampByte(int32_t c) { return c < 0 ? 0 : (c > 255 ? 255 : c); }

// Components of 8 bits to a 15-bit colour, dithered by position when asked.
uint32_t cutColour(int32_t r, int32_t g, int32_t b, bool dither, int32_t x, int32_t y)
{
    if (dither) {
        int32_t d = DITHER[y & 3][x & 3];
        r = clampByte(r + d);
        g = clampByte(g + d);
        b = clampByte(b + d);
    }
    return static_cast<uint32_t>((r >> 3) | ((g >> 3) << 5) | ((b >> 3) << 10));
}

// Semi-transparency of a five-bit front component over the back one by
// mode: B/2 + F/2, B + F, B - F, B + F/4, clamped to 0-31; a table per mode,
// indexed by back * 32 + front.
using BlendTable = std::array<uint8_t, 32 * 32>;

const std::array<BlendTable, 4> BLEND = [] {
    std::array<BlendTable, 4> tables {};
    for (int b = 0; b < 32; b++)
        for (int f = 0; f < 32; f++) {
            int sums[4] = { (b + f) >> 1, b + f, b - f, b + (f >> 2) };
            for (int mode = 0; mode < 4; mode++)
                tables[mode][b * 32 + f] = static_cast<uint8_t>(std::clamp(sums[mode], 0, 31));
        }
    return tables;
}();

// The blend of two 15-bit colours, component by component.
inline uint32_t blend15(uint32_t back, uint32_t front, uint32_t mode)
{
    const BlendTable& t = BLEND[mode & 3];
    return t[((back & 31) << 5) | (front & 31)] | (t[(back & 0x3E0) | ((front >> 5) & 31)] << 5) |
           (t[((back >> 5) & 0x3E0) | ((front >> 10) & 31)] << 10);
}

// Pixel x of a VRAM row: the 15-bit colour, blended when semi, with bit 15
// from the texel (maskBit) or the mask setting; kept when the check protects it.
inline void plot(const Env& env, uint16_t* vrow, int32_t x, uint32_t colour, uint32_t maskBit,
                 bool semi, uint32_t mode)
{
    uint32_t back = vrow[x];
    if (env.checkMask && (back & MASK_BIT))
        return;
    if (semi)
        colour = blend15(back, colour, mode);
    uint32_t p = colour | maskBit | env.setMask;
    vrow[x] = static_cast<uint16_t>(p);
}

// Columns lo .. hi of surface row y no longer show the 16-bit form.
inline void staleRow(int32_t y, int32_t lo, int32_t hi)
{
    SpanDrawn& stale = gpu->surfaceStale[y];
    if (stale.from >= stale.to) {
        stale = { lo, hi + 1 };
    } else {
        stale.from = std::min(stale.from, lo);
        stale.to = std::max(stale.to, hi + 1);
    }
    gpu->surfaceStaleAny = 1;
}

// A texture: page origin, depth, CLUT, window.
struct Texture {
    int32_t pageX, pageY;
    uint32_t depth; // 4, 8 or 15
    const uint16_t* clutRow;
    int32_t clutX;
    uint32_t andU, orU, andV, orV;
};

Texture texture(const Env& env, uint32_t page, uint32_t clut)
{
    uint32_t depth = GPU_STAT_PAGE_DEPTH.get(page);
    return { static_cast<int32_t>(GPU_STAT_PAGE_X.get(page)) * 64,
             static_cast<int32_t>(GPU_STAT_PAGE_Y.get(page)) * 256,
             depth == 0 ? 4u : depth == 1 ? 8u : 15u,
             gpu->vram[CLUT_Y.get(clut) & (VRAM_HEIGHT - 1)],
             static_cast<int32_t>(CLUT_X.get(clut)) * 16,
             env.andU, env.orU, env.andV, env.orV };
}

// The texel at (u, v) of the page, through the window: a VRAM halfword, 0
// drawing nothing.
template <uint32_t Depth>
inline uint32_t fetch(const Texture& t, uint32_t u, uint32_t v)
{
    u = (u & t.andU) | t.orU;
    v = (v & t.andV) | t.orV;
    const uint16_t* row = gpu->vram[(t.pageY + static_cast<int32_t>(v)) & (VRAM_HEIGHT - 1)];
    if constexpr (Depth == 4) {
        uint32_t word = row[(t.pageX + static_cast<int32_t>(u >> 2)) & (VRAM_WIDTH - 1)];
        return t.clutRow[(t.clutX + ((word >> ((u & 3) * 4)) & 15)) & (VRAM_WIDTH - 1)];
    } else if constexpr (Depth == 8) {
        uint32_t word = row[(t.pageX + static_cast<int32_t>(u >> 1)) & (VRAM_WIDTH - 1)];
        return t.clutRow[(t.clutX + ((word >> ((u & 1) * 8)) & 0xFF)) & (VRAM_WIDTH - 1)];
    } else {
        return row[(t.pageX + static_cast<int32_t>(u)) & (VRAM_WIDTH - 1)];
    }
}

// A texel modulated by an 8-bit colour (128 leaves it as it is), dithered
// when asked, as a 15-bit colour.
inline uint32_t modulate(uint32_t texel, int32_t r, int32_t g, int32_t b, bool dither, int32_t x, int32_t y)
{
    auto part = [&](uint32_t shift, int32_t c) {
        return std::min((static_cast<int32_t>((texel >> shift) & 31) * 8 * c) >> 7, 255);
    };
    return cutColour(part(0, r), part(5, g), part(10, b), dither, x, y);
}

// Undithered modulation by one colour, as a table per component: the
// texel's five bits to the result's, in place.
struct ModulationTable {
    uint16_t red[32], green[32], blue[32];
};

ModulationTable modulationTable(int32_t r, int32_t g, int32_t b)
{
    ModulationTable t {};
    for (uint32_t c = 0; c < 32; c++) {
        t.red[c] = static_cast<uint16_t>(modulate(c, r, 0, 0, false, 0, 0));
        t.green[c] = static_cast<uint16_t>(modulate(c << 5, 0, g, 0, false, 0, 0));
        t.blue[c] = static_cast<uint16_t>(modulate(c << 10, 0, 0, b, false, 0, 0));
    }
    return t;
}

// How textured pixels take their colour: raw, through a table (one colour,
// no dithering) or computed per pixel.
enum class Shade { Raw, Table, Computed };

// A textured pixel: texel 0 draws nothing; bit 15 of the texel is its mask
// bit and, with the semi-transparency bit, blends it.
template <uint32_t Depth, Shade How>
inline void plotTexel(const Env& env, const Texture& tex, const ModulationTable& table, uint16_t* vrow,
                      int32_t x, int32_t y, uint32_t u, uint32_t v, int32_t r, int32_t g, int32_t b,
                      bool semi, uint32_t mode)
{
    uint32_t texel = fetch<Depth>(tex, u, v);
    if (texel == 0)
        return;
    uint32_t colour;
    if constexpr (How == Shade::Raw)
        colour = texel & 0x7FFF;
    else if constexpr (How == Shade::Table)
        colour = table.red[texel & 31] | table.green[(texel >> 5) & 31] | table.blue[(texel >> 10) & 31];
    else
        colour = modulate(texel, r, g, b, env.dither, x, y);
    plot(env, vrow, x, colour, texel & MASK_BIT, semi && (texel & MASK_BIT), mode);
}

int32_t vertexX(uint32_t word) { return rasterOffset(VERTEX_X.get(word), gpu->drawOffX); }
int32_t vertexY(uint32_t word) { return rasterOffset(VERTEX_Y.get(word), gpu->drawOffY); }

// ---- Polygons ----

__extension__ typedef __int128 Wide;

// Interpolated values carry this many fraction bits; each is biased up by
// more than the truncation of its origin and steps can lose over a polygon's
// reach (1535 steps of 2^-40), and less than the smallest fraction an exact
// value can have (1 / (4 * 1023 * 511)), so the integer part is the exact
// value's.
constexpr int FRACTION = 40;
constexpr int64_t BIAS = int64_t { 1 } << 12;

int64_t floorDiv(Wide n, Wide d)
{
    Wide q = n / d;
    if ((n % d != 0) && ((n < 0) != (d < 0)))
        --q;
    return static_cast<int64_t>(q);
}

// The same in 64 bits, for the edges' column bounds of every row.
int64_t floorDiv64(int64_t n, int64_t d)
{
    int64_t q = n / d;
    if ((n % d != 0) && ((n < 0) != (d < 0)))
        --q;
    return q;
}

int64_t ceilDiv64(int64_t n, int64_t d) { return -floorDiv64(-n, d); }

struct Corner {
    int32_t x, y;
    int32_t value[5]; // red, green, blue, u, v
};

// An edge function over doubled coordinates (pixel centres are odd):
// positive inside, with the step per pixel right and down.
struct Edge {
    int64_t at;    // at the centre of the origin pixel
    int64_t dx, dy;
    int64_t least; // the smallest value drawn: 0 on top and left edges, else 1
};

Edge edge(const Corner& p, const Corner& q, int32_t ox, int32_t oy)
{
    int64_t ex = 2 * static_cast<int64_t>(q.x - p.x), ey = 2 * static_cast<int64_t>(q.y - p.y);
    int64_t cx = 2 * static_cast<int64_t>(ox) + 1 - 2 * static_cast<int64_t>(p.x);
    int64_t cy = 2 * static_cast<int64_t>(oy) + 1 - 2 * static_cast<int64_t>(p.y);
    bool topLeft = ey < 0 || (ey == 0 && ex > 0);
    return { ex * cy - ey * cx, -2 * ey, 2 * ex, topLeft ? 0 : 1 };
}

// A value's plane in fixed point: at the origin pixel's centre, and per pixel.
struct Plane {
    int64_t at, dx, dy;
};

Plane plane(int64_t a, int64_t b, int64_t c, const Edge& ea, const Edge& eb, const Edge& ec, int64_t weight)
{
    // Vertex a weighs the edge opposite it (ea: b to c), and so on.
    auto fixed = [&](Wide n) { return floorDiv(n << FRACTION, weight); };
    return { fixed(Wide { a } * ea.at + Wide { b } * eb.at + Wide { c } * ec.at) + BIAS,
             fixed(Wide { a } * ea.dx + Wide { b } * eb.dx + Wide { c } * ec.dx),
             fixed(Wide { a } * ea.dy + Wide { b } * eb.dy + Wide { c } * ec.dy) };
}

// What a polygon is drawn with.
struct PolyDraw {
    uint32_t command;
    bool shaded, textured;
    uint32_t page, clut;
};

// Columns lo .. hi of a row where the edge is drawn.
void narrow(const Edge& e, int64_t rows, int32_t ox, int32_t* lo, int32_t* hi)
{
    int64_t at = e.at + rows * e.dy;
    if (e.dx > 0) {
        *lo = static_cast<int32_t>(std::max<int64_t>(*lo, ox + ceilDiv64(e.least - at, e.dx)));
    } else if (e.dx < 0) {
        *hi = static_cast<int32_t>(std::min<int64_t>(*hi, ox + floorDiv64(at - e.least, -e.dx)));
    } else if (at < e.least) {
        *hi = *lo - 1;
    }
}

#if defined(__SSE2__)
// One component over four adjacent pixels: its fixed-point values in two
// pairs of 64-bit lanes, stepped four pixels at a time.
struct Lanes {
    __m128i low, high, step;
};

Lanes lanes(int64_t at, int64_t dx)
{
    return { _mm_set_epi64x(at + dx, at), _mm_set_epi64x(at + 3 * dx, at + 2 * dx), _mm_set1_epi64x(4 * dx) };
}

// The component's high 32 bits of the four pixels' values (integer part
// times 256 plus the top fraction bits: FRACTION is 40), then a step on.
static_assert(FRACTION == 40);
inline __m128i highWords(Lanes& l)
{
    __m128i low = _mm_shuffle_epi32(l.low, 0xDD);
    __m128i high = _mm_shuffle_epi32(l.high, 0xDD);
    l.low = _mm_add_epi64(l.low, l.step);
    l.high = _mm_add_epi64(l.high, l.step);
    return _mm_unpacklo_epi64(low, high);
}

// Five bits of the integer parts, dithered and clamped first when asked.
template <bool Dither>
inline __m128i fiveBits(__m128i high, __m128i dither)
{
    if constexpr (Dither) {
        const __m128i top = _mm_set1_epi32(255);
        __m128i v = _mm_add_epi32(_mm_srli_epi32(high, 8), dither);
        v = _mm_andnot_si128(_mm_srai_epi32(v, 31), v);
        __m128i over = _mm_cmpgt_epi32(v, top);
        v = _mm_or_si128(_mm_andnot_si128(over, v), _mm_and_si128(over, top));
        return _mm_srli_epi32(v, 3);
    } else {
        return _mm_srli_epi32(high, 11);
    }
}

// Columns x .. up to the last whole four before hi + 1, the components'
// fixed-point values at x given; returns where it stopped.
// Four five-bit components blended over the back ones by mode (Mode < 0:
// opaque), as blend15 does.
template <int Mode>
inline __m128i blendLanes(__m128i back, __m128i front)
{
    const __m128i top = _mm_set1_epi32(31);
    auto clampTop = [&](__m128i v) {
        __m128i over = _mm_cmpgt_epi32(v, top);
        return _mm_or_si128(_mm_andnot_si128(over, v), _mm_and_si128(over, top));
    };
    if constexpr (Mode < 0) {
        return front;
    } else if constexpr (Mode == 0) {
        return _mm_srli_epi32(_mm_add_epi32(back, front), 1);
    } else if constexpr (Mode == 1) {
        return clampTop(_mm_add_epi32(back, front));
    } else if constexpr (Mode == 2) {
        __m128i v = _mm_sub_epi32(back, front);
        return _mm_andnot_si128(_mm_srai_epi32(v, 31), v);
    } else {
        return clampTop(_mm_add_epi32(back, _mm_srli_epi32(front, 2)));
    }
}

// Columns x .. up to the last whole four before hi + 1, the components'
// fixed-point values at x given, blended by Mode (opaque when negative);
// returns where it stopped.
template <bool Dither, int Mode>
int32_t gouraudLanes(const Env& env, uint16_t* vrow, int32_t y, int32_t x, int32_t hi, const int64_t* at,
                     const Plane* planes)
{
    Lanes red = lanes(at[0], planes[0].dx), green = lanes(at[1], planes[1].dx), blue = lanes(at[2], planes[2].dx);
    const int32_t* row = DITHER[y & 3];
    const __m128i dither = _mm_setr_epi32(row[x & 3], row[(x + 1) & 3], row[(x + 2) & 3], row[(x + 3) & 3]);
    // Halfwords are packed with signed saturation: moved down by 0x8000
    // first (folded into the mask bit) and back after.
    const __m128i setMask = _mm_set1_epi32(static_cast<int32_t>(env.setMask) - 0x8000);
    const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    const __m128i five = _mm_set1_epi32(31);
    for (; x + 4 <= hi + 1; x += 4) {
        __m128i r = fiveBits<Dither>(highWords(red), dither);
        __m128i g = fiveBits<Dither>(highWords(green), dither);
        __m128i b = fiveBits<Dither>(highWords(blue), dither);
        if constexpr (Mode >= 0) {
            __m128i back = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(vrow + x)),
                                              _mm_setzero_si128());
            r = blendLanes<Mode>(_mm_and_si128(back, five), r);
            g = blendLanes<Mode>(_mm_and_si128(_mm_srli_epi32(back, 5), five), g);
            b = blendLanes<Mode>(_mm_and_si128(_mm_srli_epi32(back, 10), five), b);
        }
        __m128i p = _mm_add_epi32(_mm_or_si128(r, _mm_or_si128(_mm_slli_epi32(g, 5), _mm_slli_epi32(b, 10))), setMask);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(vrow + x), _mm_xor_si128(_mm_packs_epi32(p, p), flip));
    }
    return x;
}

template <bool Dither>
int32_t gouraudLanesBy(int32_t mode, const Env& env, uint16_t* vrow, int32_t y, int32_t x, int32_t hi,
                       const int64_t* at, const Plane* planes)
{
    switch (mode) {
    case 0: return gouraudLanes<Dither, 0>(env, vrow, y, x, hi, at, planes);
    case 1: return gouraudLanes<Dither, 1>(env, vrow, y, x, hi, at, planes);
    case 2: return gouraudLanes<Dither, 2>(env, vrow, y, x, hi, at, planes);
    case 3: return gouraudLanes<Dither, 3>(env, vrow, y, x, hi, at, planes);
    default: return gouraudLanes<Dither, -1>(env, vrow, y, x, hi, at, planes);
    }
}
#endif

// An unchecked gouraud row: columns lo .. hi of row y, the components'
// fixed-point values at lo given, blended by semi-transparency mode `mode`
// (opaque when negative). Four pixels at a time with SSE2, each lane
// stepping as the scalar loop does.
void gouraudRow(const Env& env, uint16_t* vrow, int32_t y, int32_t lo, int32_t hi, const int64_t* at,
                const Plane* planes, int32_t mode)
{
    int32_t x = lo;
#if defined(__SSE2__)
    if (hi - lo + 1 >= 8)
        x = env.dither ? gouraudLanesBy<true>(mode, env, vrow, y, lo, hi, at, planes)
                       : gouraudLanesBy<false>(mode, env, vrow, y, lo, hi, at, planes);
#endif
    for (; x <= hi; x++) {
        int32_t c[3];
        for (int i = 0; i < 3; i++)
            c[i] = static_cast<int32_t>((at[i] + (x - lo) * planes[i].dx) >> FRACTION);
        plot(env, vrow, x, cutColour(c[0], c[1], c[2], env.dither, x, y), 0, mode >= 0, static_cast<uint32_t>(mode));
    }
}

template <bool Shaded, uint32_t Depth, Shade How>
void triangleRows(const Env& env, const PolyDraw& d, const Corner& a, const Corner& b, const Corner& c)
{
    int32_t ox = std::min({ a.x, b.x, c.x }), oy = std::min({ a.y, b.y, c.y });
    int32_t right = std::max({ a.x, b.x, c.x }) - 1, bottom = std::max({ a.y, b.y, c.y }) - 1;
    Edge ea = edge(b, c, ox, oy), eb = edge(c, a, ox, oy), ec = edge(a, b, ox, oy);
    int64_t weight = ea.at + eb.at + ec.at;
    constexpr bool textured = Depth != 0;
    constexpr int first = Shaded ? 0 : 3;
    constexpr int count = textured ? 5 : 3;
    Plane planes[5];
    if (Shaded || textured)
        for (int i = first; i < count; i++)
            planes[i] = plane(a.value[i], b.value[i], c.value[i], ea, eb, ec, weight);
    bool semi = d.command & CMD_SEMI;
    bool plain = !semi && !env.checkMask;
    uint32_t mode = textured ? GPU_STAT_SEMI_MODE.get(d.page) : rasterStatMode();
    Texture tex {};
    if constexpr (textured)
        tex = texture(env, d.page, d.clut);
    int32_t flatR = static_cast<int32_t>(d.command & 0xFF), flatG = static_cast<int32_t>((d.command >> 8) & 0xFF),
            flatB = static_cast<int32_t>((d.command >> 16) & 0xFF);
    ModulationTable table {};
    if constexpr (How == Shade::Table)
        table = modulationTable(flatR, flatG, flatB);
    uint32_t flat = cutColour(flatR, flatG, flatB, false, 0, 0);
    for (int32_t y = std::max(oy, env.clip.top); y <= std::min(bottom, env.clip.bottom); y++) {
        int32_t lo = std::max(ox, env.clip.left), hi = std::min(right, env.clip.right);
        int64_t rows = y - oy;
        narrow(ea, rows, ox, &lo, &hi);
        narrow(eb, rows, ox, &lo, &hi);
        narrow(ec, rows, ox, &lo, &hi);
        if (lo > hi)
            continue;
        uint16_t* vrow = gpu->vram[y];
        staleRow(y, lo, hi);
        if constexpr (!Shaded && !textured) {
            if (plain) {
                uint32_t p = flat | env.setMask;
                std::fill(vrow + lo, vrow + hi + 1, static_cast<uint16_t>(p));
            } else {
                for (int32_t x = lo; x <= hi; x++)
                    plot(env, vrow, x, flat, 0, semi, mode);
            }
            continue;
        }
        int64_t v[5];
        for (int i = first; i < count; i++)
            v[i] = planes[i].at + (lo - ox) * planes[i].dx + rows * planes[i].dy;
        if constexpr (Shaded && !textured) {
            if (!env.checkMask) {
                gouraudRow(env, vrow, y, lo, hi, v, planes, semi ? static_cast<int32_t>(mode) : -1);
                continue;
            }
        }
        for (int32_t x = lo; x <= hi; x++) {
            int32_t r = flatR, g = flatG, bl = flatB;
            if constexpr (Shaded) {
                r = static_cast<int32_t>(v[0] >> FRACTION);
                g = static_cast<int32_t>(v[1] >> FRACTION);
                bl = static_cast<int32_t>(v[2] >> FRACTION);
            }
            if constexpr (textured)
                plotTexel<Depth, How>(env, tex, table, vrow, x, y, static_cast<uint32_t>(v[3] >> FRACTION),
                                      static_cast<uint32_t>(v[4] >> FRACTION), r, g, bl, semi, mode);
            else
                plot(env, vrow, x, cutColour(r, g, bl, env.dither, x, y), 0, semi, mode);
            for (int i = first; i < count; i++)
                v[i] += planes[i].dx;
        }
    }
}

template <bool Shaded, uint32_t Depth>
void triangleShade(const Env& env, const PolyDraw& d, const Corner& a, const Corner& b, const Corner& c)
{
    // Raw texels are never dithered; one colour without dithering is a table.
    if (d.command & CMD_RAW)
        triangleRows<Shaded, Depth, Shade::Raw>(env, d, a, b, c);
    else if (!Shaded && !env.dither)
        triangleRows<Shaded, Depth, Shade::Table>(env, d, a, b, c);
    else
        triangleRows<Shaded, Depth, Shade::Computed>(env, d, a, b, c);
}

template <bool Shaded>
void triangleAs(const Env& env, const PolyDraw& d, const Corner& a, const Corner& b, const Corner& c)
{
    if (!d.textured) {
        // Flat polygons are never dithered.
        Env undithered = env;
        undithered.dither = Shaded && env.dither;
        triangleRows<Shaded, 0, Shade::Computed>(undithered, d, a, b, c);
        return;
    }
    switch (GPU_STAT_PAGE_DEPTH.get(d.page)) {
    case 0: triangleShade<Shaded, 4>(env, d, a, b, c); break;
    case 1: triangleShade<Shaded, 8>(env, d, a, b, c); break;
    default: triangleShade<Shaded, 15>(env, d, a, b, c); break;
    }
}

void triangle(const Env& env, const PolyDraw& d, const Corner& a, Corner b, Corner c)
{
    int64_t area = static_cast<int64_t>(b.x - a.x) * (c.y - a.y) - static_cast<int64_t>(b.y - a.y) * (c.x - a.x);
    if (area == 0)
        return;
    int32_t width = std::max({ a.x, b.x, c.x }) - std::min({ a.x, b.x, c.x });
    int32_t height = std::max({ a.y, b.y, c.y }) - std::min({ a.y, b.y, c.y });
    if (width > RASTER_REACH_X || height > RASTER_REACH_Y)
        return;
    if (area < 0)
        std::swap(b, c);
    if (d.shaded)
        triangleAs<true>(env, d, a, b, c);
    else
        triangleAs<false>(env, d, a, b, c);
}

// ---- Lines ----

// Components of a packet-order colour as 8-bit values.
void components(uint32_t colour, int32_t* out)
{
    out[0] = static_cast<int32_t>(colour & 0xFF);
    out[1] = static_cast<int32_t>((colour >> 8) & 0xFF);
    out[2] = static_cast<int32_t>((colour >> 16) & 0xFF);
}

} // namespace

void accuratePolygon(const uint32_t* packet, bool shaded, bool textured, int corners)
{
    int stride = 1 + shaded + textured;
    PolyDraw d { packet[0], shaded, textured, 0, 0 };
    if (textured) {
        d.clut = TEXTURE_EXTRA.get(packet[2]);
        d.page = TEXTURE_EXTRA.get(packet[2 + stride]);
    }
    Corner v[4];
    for (int i = 0; i < corners; i++) {
        uint32_t word = packet[stride * i + 1];
        v[i].x = vertexX(word);
        v[i].y = vertexY(word);
        components(shaded ? packet[stride * i] : packet[0], v[i].value);
        uint32_t tex = textured ? packet[stride * i + 2] : 0;
        v[i].value[3] = static_cast<int32_t>(TEXTURE_U.get(tex));
        v[i].value[4] = static_cast<int32_t>(TEXTURE_V.get(tex));
    }
    Env env = environment();
    triangle(env, d, v[0], v[1], v[2]);
    if (corners == 4)
        triangle(env, d, v[1], v[2], v[3]);
}

void accurateLine(uint32_t command, uint32_t colourA, uint32_t vertexA, uint32_t colourB, uint32_t vertexB)
{
    int32_t x0 = vertexX(vertexA), y0 = vertexY(vertexA), x1 = vertexX(vertexB), y1 = vertexY(vertexB);
    if (std::abs(x1 - x0) > RASTER_REACH_X || std::abs(y1 - y0) > RASTER_REACH_Y)
        return;
    Env env = environment();
    int32_t from[3], to[3];
    components(colourA, from);
    components(colourB, to);
    int64_t steps = rasterSteps(x0, y0, x1, y1);
    // Colour at step k: the exact value from + (to - from) * k / steps, cut.
    int64_t at[3], step[3];
    for (int i = 0; i < 3; i++) {
        at[i] = (static_cast<int64_t>(from[i]) << FRACTION) + BIAS;
        step[i] = steps ? floorDiv(static_cast<Wide>(to[i] - from[i]) << FRACTION, steps) : 0;
    }
    bool semi = command & CMD_SEMI;
    uint32_t mode = rasterStatMode();
    rasterWalk(x0, y0, x1, y1, [&](int32_t x, int32_t y) {
        if (rasterInside(env.clip, x, y)) {
            uint32_t colour = cutColour(static_cast<int32_t>(at[0] >> FRACTION), static_cast<int32_t>(at[1] >> FRACTION),
                                        static_cast<int32_t>(at[2] >> FRACTION), env.dither, x, y);
            plot(env, gpu->vram[y], x, colour, 0, semi, mode);
            staleRow(y, x, x);
        }
        for (int i = 0; i < 3; i++)
            at[i] += step[i];
    });
}

namespace {

// A rectangle's size as the console reads it: ten bits across, nine down.
void rectSize(int32_t* width, int32_t* height)
{
    *width &= VRAM_WIDTH - 1;
    *height &= VRAM_HEIGHT - 1;
}

} // namespace

void accurateRect(const uint32_t* packet, int32_t width, int32_t height)
{
    rectSize(&width, &height);
    Env env = environment();
    int32_t x = vertexX(packet[1]), y = vertexY(packet[1]);
    uint32_t colour = rasterFlatColour(packet[0]);
    uint32_t flat = surfaceToVram(colour);
    bool semi = packet[0] & CMD_SEMI;
    uint32_t mode = rasterStatMode();
    int32_t left = std::max(x, env.clip.left), right = std::min(x + width - 1, env.clip.right);
    if (left > right)
        return;
    for (int32_t row = std::max(y, env.clip.top); row <= std::min(y + height - 1, env.clip.bottom); row++) {
        staleRow(row, left, right);
        for (int32_t col = left; col <= right; col++)
            plot(env, gpu->vram[row], col, flat, 0, semi, mode);
    }
}

namespace {

template <uint32_t Depth, Shade How>
void spriteRows(const Env& env, const uint32_t* packet, int32_t width, int32_t height)
{
    int32_t x = vertexX(packet[1]), y = vertexY(packet[1]);
    uint32_t page = GPU_STAT_DRAW_MODE.get(gpu->gpuStat);
    Texture tex = texture(env, page, TEXTURE_EXTRA.get(packet[2]));
    uint32_t u0 = TEXTURE_U.get(packet[2]), v0 = TEXTURE_V.get(packet[2]);
    int32_t du = MODE_FLIP_X.in(gpu->drawModeWord) ? -1 : 1;
    int32_t dv = MODE_FLIP_Y.in(gpu->drawModeWord) ? -1 : 1;
    int32_t r = static_cast<int32_t>(packet[0] & 0xFF), g = static_cast<int32_t>((packet[0] >> 8) & 0xFF),
            b = static_cast<int32_t>((packet[0] >> 16) & 0xFF);
    ModulationTable table {};
    if constexpr (How == Shade::Table)
        table = modulationTable(r, g, b);
    bool semi = packet[0] & CMD_SEMI;
    uint32_t mode = rasterStatMode();
    int32_t left = std::max(x, env.clip.left), right = std::min(x + width - 1, env.clip.right);
    if (left > right)
        return;
    for (int32_t row = std::max(y, env.clip.top); row <= std::min(y + height - 1, env.clip.bottom); row++) {
        uint32_t v = (v0 + static_cast<uint32_t>(dv * (row - y))) & 0xFF;
        uint16_t* vrow = gpu->vram[row];
        staleRow(row, left, right);
        for (int32_t col = left; col <= right; col++) {
            uint32_t u = (u0 + static_cast<uint32_t>(du * (col - x))) & 0xFF;
            plotTexel<Depth, How>(env, tex, table, vrow, col, row, u, v, r, g, b, semi, mode);
        }
    }
}

// Rectangles are never dithered: one colour is always a table.
template <uint32_t Depth>
void spriteAs(const Env& env, const uint32_t* packet, int32_t width, int32_t height)
{
    if (packet[0] & CMD_RAW)
        spriteRows<Depth, Shade::Raw>(env, packet, width, height);
    else
        spriteRows<Depth, Shade::Table>(env, packet, width, height);
}

} // namespace

void accurateSprite(const uint32_t* packet, int32_t width, int32_t height)
{
    rectSize(&width, &height);
    Env env = environment();
    switch (GPU_STAT_PAGE_DEPTH.get(gpu->gpuStat)) {
    case 0: spriteAs<4>(env, packet, width, height); break;
    case 1: spriteAs<8>(env, packet, width, height); break;
    default: spriteAs<15>(env, packet, width, height); break;
    }
}

int32_t accurateMasked(uint16_t old, uint16_t p)
{
    uint32_t mask = GPU_STAT_MASK_BITS.get(gpu->gpuStat);
    if (MASK_CHECK.in(mask) && (old & MASK_BIT))
        return -1;
    return MASK_SET.in(mask) ? (p | MASK_BIT) : p;
}

void accurateSurfaceSync()
{
    if (!gpu->surfaceStaleAny)
        return;
    for (int32_t y = 0; y < VRAM_HEIGHT; y++) {
        SpanDrawn& stale = gpu->surfaceStale[y];
        uint32_t* row = surfaceRow(y);
        for (int32_t x = stale.from; x < stale.to; x++)
            row[x] = SURFACE_OF[gpu->vram[y][x]];
        stale = { 0, 0 };
    }
    gpu->surfaceStaleAny = 0;
}
