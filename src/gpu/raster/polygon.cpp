// Polygon rasterizer: triangles (quadrilaterals as two) walked into the span
// table by the edge walkers, then filled flat, gouraud or textured.
#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gpu/raster/polygon.h"

#include "app/settings.h"
#include "gpu/packet.h"
#include "gpu/raster/accurate.h"

namespace {

constexpr uint32_t CMD_SEMI = 0x02000000;
constexpr uint32_t CMD_RAW = 0x01000000;

struct Vertex {
    int32_t x, y;       // offset, 16-bit
    int32_t rawX, rawY; // as in the packet, for culling
    uint32_t colour;    // packet order
    int32_t u, v;
};

// What a triangle is filled with.
struct Fill {
    uint32_t command;
    uint32_t colour; // flat members: surface order, five bits per component
    uint32_t page;
    uint32_t clut;
};

// Shade of a row from its left colour to its right one (surface order) over
// width pixels, advanced by skip pixels.
RasterShade shadeRow(uint32_t left, uint32_t right, int32_t width, int32_t skip)
{
    RasterShade s = rasterShade(rasterSwapRedBlue(left), rasterSwapRedBlue(right), width);
    s.r += skip * s.dr;
    s.g += skip * s.dg;
    s.b += skip * s.db;
    return s;
}

// The row's columns from .. to - 1 less those the first triangle of the
// quadrilateral drew there: span(from, to) for each part left.
template <typename Part>
void spanBesideDrawn(int32_t y, int32_t from, int32_t to, Part part)
{
    if (y < gpu->drawnTop || y >= gpu->drawnBottom) {
        part(from, to);
        return;
    }
    const SpanDrawn& drawn = gpu->spanDrawn[y];
    if (drawn.from >= drawn.to || drawn.to <= from || drawn.from >= to) {
        part(from, to);
        return;
    }
    if (from < drawn.from)
        part(from, drawn.from);
    if (drawn.to < to)
        part(drawn.to, to);
}

// Rows of the span table inside the drawing area, each narrowed to it:
// span(row, line, from, to) fills columns from .. to - 1 of surface row line.
template <typename Span>
void spanRows(Span span)
{
    RasterClip clip = rasterClip();
    int32_t top = std::max(gpu->spanTop, clip.top);
    int32_t bottom = std::min(gpu->spanBottom, clip.bottom + 1);
    if (gpu->spanQuad == SPAN_QUAD_FIRST) {
        gpu->drawnTop = top;
        gpu->drawnBottom = bottom;
    }
    for (int32_t y = top; y < bottom; ++y) {
        const SpanRow& row = gpu->spanTable[y];
        int32_t from = std::max(row.xMin, clip.left);
        int32_t to = std::min(row.xMax, clip.right + 1);
        bool drawn = row.xMin < row.xMax && from < to;
        if (gpu->spanQuad == SPAN_QUAD_FIRST)
            gpu->spanDrawn[y] = drawn ? SpanDrawn { from, to } : SpanDrawn { 0, 0 };
        if (!drawn)
            continue;
        if (gpu->spanQuad == SPAN_QUAD_SECOND)
            spanBesideDrawn(y, from, to, [&](int32_t a, int32_t b) { span(row, surfaceRow(y), a, b); });
        else
            span(row, surfaceRow(y), from, to);
    }
}

template <uint32_t Depth>
uint32_t texelFetch(int32_t px, int32_t py, int32_t tx, int32_t ty, RasterClut clut)
{
    if constexpr (Depth == 4)
        return texelFetch4(px, py, tx, ty, clut);
    else if constexpr (Depth == 8)
        return texelFetch8(px, py, tx, ty, clut);
    else
        return texelFetch15(px, py, tx, ty);
}

// What the pixel loop does per texel is fixed for the primitive: the depth,
// the modulation (none for a raw texture or a neutral flat colour), the
// blend and its mode.
template <uint32_t Depth, bool Shaded, bool Modulate, bool Semi, int Mode>
void spanTextureAs(uint32_t command, int32_t px, int32_t py, RasterClut clut)
{
    spanRows([=](const SpanRow& row, uint32_t* line, int32_t from, int32_t to) {
        int32_t width = row.xMax - row.xMin;
        int32_t skip = from - row.xMin;
        int32_t du = (row.uR - row.uL) / width;
        int32_t dv = (row.vR - row.vL) / width;
        int32_t u = row.uL + 0x8000 + skip * du;
        int32_t v = row.vL + 0x8000 + skip * dv;
        RasterShade shade{};
        if constexpr (Shaded)
            shade = shadeRow(row.colourL, row.colourR, width, skip);
        TexelColour flat = TexelColour::ofPacket(command);
        for (int32_t x = from; x < to; ++x) {
            uint32_t texel = texelFetch<Depth>(px, py, u >> 16, v >> 16, clut);
            texelPut<Modulate, Semi, Mode>(texel, &line[x], Shaded ? TexelColour::ofSurface(shade.surface()) : flat);
            u += du;
            v += dv;
            if constexpr (Shaded)
                shade.step();
        }
    });
}

template <uint32_t Depth, bool Shaded>
void spanTexture(uint32_t command, uint32_t mode, int32_t px, int32_t py, RasterClut clut)
{
    bool neutral = !Shaded && texelNeutral(command);
    texelDispatch(command, mode, neutral, [&]<bool Modulate, bool Semi, int Mode>() {
        spanTextureAs<Depth, Shaded, Modulate, Semi, Mode>(command, px, py, clut);
    });
}

template <bool Shaded>
void spanTextureDepth(uint32_t command, uint32_t mode, int32_t px, int32_t py, uint32_t depth,
                      uint32_t clutField)
{
    RasterClut clut = rasterClut(clutField);
    if (!clut.row)
        return;
    if (depth == 4)
        spanTexture<4, Shaded>(command, mode, px, py, clut);
    else if (depth == 8)
        spanTexture<8, Shaded>(command, mode, px, py, clut);
    else
        spanTexture<15, Shaded>(command, mode, px, py, clut);
}

// Empties the rows the previous polygon touched (all rows when the bounds
// are crossed) and crosses the bounds for the walk to come.
void spanReset()
{
    if (gpu->spanTop > gpu->spanBottom) {
        gpu->spanTop = 0;
        gpu->spanBottom = VRAM_HEIGHT;
    }
    for (int32_t y = gpu->spanTop; y <= gpu->spanBottom; ++y) {
        gpu->spanTable[y].xMin = SPAN_EMPTY_MIN;
        gpu->spanTable[y].xMax = SPAN_EMPTY_MAX;
    }
    gpu->spanTop = VRAM_HEIGHT + 1;
    gpu->spanBottom = 0;
}

void spanBounds(int32_t y0, int32_t y1)
{
    gpu->spanTop = std::max(0, std::min({gpu->spanTop, y0, y1}));
    gpu->spanBottom = std::min(VRAM_HEIGHT, std::max({gpu->spanBottom, y0, y1}));
}

// Steps k of 0 .. count whose row y0 + sy * k lies in VRAM; none when
// first > last.
struct StepRange {
    int64_t first, last;
};

StepRange rowsInVram(int32_t y0, int32_t sy, int64_t count)
{
    int64_t low = sy > 0 ? -static_cast<int64_t>(y0) : static_cast<int64_t>(y0) - (VRAM_HEIGHT - 1);
    int64_t high = sy > 0 ? VRAM_HEIGHT - 1 - static_cast<int64_t>(y0) : y0;
    return {std::max<int64_t>(low, 0), std::min(high, count)};
}

// The Bresenham walk of rasterWalk, cut to the rows of VRAM, as
// visit(x, y, step). Every step of a steep walk has a row of its own, so
// only the steps on VRAM rows are visited. A shallow walk moves one column
// per step in one direction, so on each row only its first and last step
// can be the row's leftmost or rightmost: those two are visited. Each row
// therefore gets the ends, and the step numbers for the colours and texture
// coordinates at them, that the whole walk would give, in at most two
// visits per row inside VRAM. The step where the walk enters a row or
// column comes from the closed form of the error term: after step i the
// minor axis has moved floor((2 * minor * i + major) / (2 * major)) times.
// floor((a * k + b) / d) for k, k + 1, k + 2, ... (a * k + b >= 0 for all
// of them, d > 0): one division to start, then a step without dividing.
struct SteppedQuotient {
    int64_t q, r, stepQ, stepR, d;

    SteppedQuotient(int64_t a, int64_t b, int64_t divisor, int64_t k)
        : q((a * k + b) / divisor), r((a * k + b) % divisor), stepQ(a / divisor), stepR(a % divisor), d(divisor)
    {
    }
    void next()
    {
        q += stepQ;
        r += stepR;
        if (r >= d) {
            r -= d;
            q++;
        }
    }
};

template <typename Visit>
void walkVramRows(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Visit&& visit)
{
    int64_t dx = std::abs(static_cast<int64_t>(x1) - x0);
    int64_t dy = std::abs(static_cast<int64_t>(y1) - y0);
    int32_t sx = x0 > x1 ? -1 : 1;
    int32_t sy = y0 > y1 ? -1 : 1;
    StepRange rows = rowsInVram(y0, sy, dy);
    if (rows.first > rows.last)
        return;
    auto column = [&](int64_t step) { return static_cast<int32_t>(x0 + sx * step); };
    if (dx < dy) {
        // Step k's column: floor((2 * dx * k + dy) / (2 * dy)).
        SteppedQuotient minor(2 * dx, dy, 2 * dy, rows.first);
        for (int64_t k = rows.first; k <= rows.last; ++k, minor.next()) {
            gpu->spanEdgeVisits++;
            visit(column(minor.q), static_cast<int32_t>(y0 + sy * k), k);
        }
        return;
    }
    // Row k begins at the first step i with 2 * dy * i + dx >= 2 * dx * k:
    // for k >= 1 the quotient (2 * dx * k - dx + 2 * dy - 1) / (2 * dy), row 0
    // at step 0. A flat edge (dy 0) has only row 0.
    auto rowStart = [&](int64_t row) { return row == 0 ? 0 : (2 * dx * row - dx + 2 * dy - 1) / (2 * dy); };
    int64_t first = rowStart(rows.first);
    if (dy == 0) {
        gpu->spanEdgeVisits++;
        visit(column(first), y0, first);
        if (dx != first)
            visit(column(dx), y0, dx);
        return;
    }
    SteppedQuotient nextStart(2 * dx, 2 * dy - 1 - dx, 2 * dy, rows.first + 1);
    for (int64_t k = rows.first; k <= rows.last; ++k, nextStart.next()) {
        gpu->spanEdgeVisits++;
        auto y = static_cast<int32_t>(y0 + sy * k);
        int64_t last = k == dy ? dx : nextStart.q - 1;
        visit(column(first), y, first);
        if (last != first)
            visit(column(last), y, last);
        first = nextStart.q;
    }
}

// A gouraud shade after `step` steps: the sum the walk would have reached.
RasterShade shadeAt(RasterShade s, int64_t step)
{
    s.r = static_cast<int32_t>(s.r + step * s.dr);
    s.g = static_cast<int32_t>(s.g + step * s.dg);
    s.b = static_cast<int32_t>(s.b + step * s.db);
    return s;
}

template <bool Shaded, bool Textured>
void walkEdge(const Vertex& a, const Vertex& b)
{
    if constexpr (Shaded)
        edgeWalkG(a.x, a.y, a.colour, b.x, b.y, b.colour);
    else
        edgeWalk(a.x, a.y, b.x, b.y);
    if constexpr (Textured)
        edgeWalkT(a.x, a.y, a.u, a.v, b.x, b.y, b.u, b.v);
}

template <bool Shaded, bool Textured>
void drawTriangle(const Vertex& a, const Vertex& b, const Vertex& c, const Fill& fill)
{
    spanReset();
    walkEdge<Shaded, Textured>(a, b);
    walkEdge<Shaded, Textured>(a, c);
    walkEdge<Shaded, Textured>(b, c);
    if constexpr (Textured) {
        uint32_t mode = GPU_STAT_SEMI_MODE.get(fill.page);
        int32_t px = static_cast<int32_t>(GPU_STAT_PAGE_X.get(fill.page)) * 64;
        int32_t py = static_cast<int32_t>(GPU_STAT_PAGE_Y.get(fill.page)) * 256;
        uint32_t depth = 4u << GPU_STAT_PAGE_DEPTH.get(fill.page);
        if constexpr (Shaded)
            spanFillGT(fill.command, mode, px, py, depth, fill.clut);
        else
            spanFillT(fill.command, mode, px, py, depth, fill.clut);
    } else if constexpr (Shaded) {
        spanFillG(fill.command);
    } else {
        spanFill(fill.command, fill.colour);
    }
}

// The console draws no triangle that spans more than 1023 columns or 511
// rows between its vertices; such a triangle is skipped whole.
bool withinReach(const Vertex& a, const Vertex& b, const Vertex& c)
{
    int32_t width = std::max({a.x, b.x, c.x}) - std::min({a.x, b.x, c.x});
    int32_t height = std::max({a.y, b.y, c.y}) - std::min({a.y, b.y, c.y});
    return width <= RASTER_REACH_X && height <= RASTER_REACH_Y;
}

// Culling edges: (0,1) (1,2) (2,0), and (3,1) for quadrilaterals. Drawn when
// any of them survives.
bool polyVisible(const Vertex* v, int corners)
{
    static constexpr int edges[4][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 1}};
    int count = corners == 4 ? 4 : 3;
    for (int i = 0; i < count; ++i) {
        const Vertex& a = v[edges[i][0]];
        const Vertex& b = v[edges[i][1]];
        if (edgeCull(a.rawX, a.rawY, b.rawX, b.rawY))
            return true;
    }
    return false;
}

// Packet words per vertex: [colour] vertex [texture]; the first colour is the
// command word.
template <bool Shaded, bool Textured, int Corners>
void rasterPoly(const uint32_t* packet)
{
    if (settings.accurate) {
        accuratePolygon(packet, Shaded, Textured, Corners);
        return;
    }
    constexpr int stride = 1 + Shaded + Textured;
    Fill fill{packet[0], rasterFlatColour(packet[0]), 0, 0};
    if constexpr (Textured) {
        fill.clut = TEXTURE_EXTRA.get(packet[2]);
        fill.page = TEXTURE_EXTRA.get(packet[2 + stride]);
    }
    Vertex v[Corners];
    for (int i = 0; i < Corners; ++i) {
        uint32_t word = packet[stride * i + 1];
        v[i].rawX = static_cast<int16_t>(word & 0xFFFF);
        v[i].rawY = static_cast<int16_t>(word >> 16);
        v[i].x = rasterOffset(word & 0xFFFF, gpu->drawOffX);
        v[i].y = rasterOffset(word >> 16, gpu->drawOffY);
        v[i].colour = Shaded ? WORD_COLOUR.get(packet[stride * i]) : 0;
        uint32_t tex = Textured ? packet[stride * i + 2] : 0;
        v[i].u = static_cast<int32_t>(TEXTURE_U.get(tex));
        v[i].v = static_cast<int32_t>(TEXTURE_V.get(tex));
    }
    if (!polyVisible(v, Corners))
        return;
    // A semi-transparent quadrilateral blends each pixel once: its second
    // triangle leaves the pixels of the first alone.
    bool once = Corners == 4 && (fill.command & CMD_SEMI);
    gpu->spanQuad = once ? SPAN_QUAD_FIRST : SPAN_QUAD_NONE;
    gpu->drawnTop = gpu->drawnBottom = 0;
    if (withinReach(v[0], v[1], v[2]))
        drawTriangle<Shaded, Textured>(v[0], v[1], v[2], fill);
    if constexpr (Corners == 4) {
        if (once)
            gpu->spanQuad = SPAN_QUAD_SECOND;
        if (withinReach(v[1], v[2], v[3]))
            drawTriangle<Shaded, Textured>(v[1], v[2], v[3], fill);
    }
    gpu->spanQuad = SPAN_QUAD_NONE;
}

} // namespace

bool edgeCull(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    x0 += gpu->drawOffX;
    x1 += gpu->drawOffX;
    y0 += gpu->drawOffY;
    y1 += gpu->drawOffY;
    // Top and left use <=: the fill leaves out the bottom row and the right
    // end of every span, so nothing on or beyond those lines could show.
    bool outside = (y0 > gpu->drawBottom && y1 > gpu->drawBottom) ||
                   (y0 <= gpu->drawTop && y1 <= gpu->drawTop) ||
                   (x0 > gpu->drawRight && x1 > gpu->drawRight) ||
                   (x0 <= gpu->drawLeft && x1 <= gpu->drawLeft);
    return !outside;
}

void edgeWalk(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    spanBounds(y0, y1);
    walkVramRows(x0, y0, x1, y1, [](int32_t x, int32_t y, int64_t) {
        SpanRow& row = gpu->spanTable[y];
        row.xMin = std::min(row.xMin, x);
        row.xMax = std::max(row.xMax, x);
    });
}

void edgeWalkG(int32_t x0, int32_t y0, uint32_t colour0, int32_t x1, int32_t y1, uint32_t colour1)
{
    spanBounds(y0, y1);
    RasterShade shade = rasterShade(colour0, colour1, rasterSteps(x0, y0, x1, y1));
    walkVramRows(x0, y0, x1, y1, [&](int32_t x, int32_t y, int64_t step) {
        SpanRow& row = gpu->spanTable[y];
        auto c = static_cast<int32_t>(shadeAt(shade, step).surface());
        // Strict: where two edges end a row at the same x, the first keeps its colour.
        if (x < row.xMin) {
            row.xMin = x;
            row.colourL = c;
        }
        if (x > row.xMax) {
            row.xMax = x;
            row.colourR = c;
        }
    });
}

void edgeWalkT(int32_t x0, int32_t y0, int32_t ua, int32_t va, int32_t x1, int32_t y1, int32_t ub,
               int32_t vb)
{
    int32_t n = rasterSteps(x0, y0, x1, y1);
    if (n == 0)
        return;
    int32_t du = (ub - ua) * 65536 / n;
    int32_t dv = (vb - va) * 65536 / n;
    // Not strict: the position walker has already widened the row to this
    // edge, so the last edge reaching an end gives its coordinates.
    walkVramRows(x0, y0, x1, y1, [&](int32_t x, int32_t y, int64_t step) {
        SpanRow& row = gpu->spanTable[y];
        auto u = static_cast<int32_t>(ua * 65536 + step * du);
        auto v = static_cast<int32_t>(va * 65536 + step * dv);
        if (x <= row.xMin) {
            row.uL = u;
            row.vL = v;
        }
        if (x >= row.xMax) {
            row.uR = u;
            row.vR = v;
        }
    });
}

void spanFill(uint32_t command, uint32_t colour)
{
    RasterFillRun fill = rasterFillFor(command, rasterStatMode());
    spanRows([=](const SpanRow&, uint32_t* line, int32_t from, int32_t to) { fill(line + from, to - from, colour); });
}

namespace {

// Opaque gouraud span: each pixel takes the shade's integer parts and keeps
// its flag byte. Four pixels at a time with SSE2, the shade stepped per lane.
void shadeSpanOpaque(RasterShade shade, uint32_t* pixel, int32_t count)
{
    int32_t i = 0;
#if defined(__SSE2__)
    auto start = [&](int32_t base, int32_t step) {
        __m128i offsets = _mm_set_epi32(3 * step, 2 * step, step, 0);
        return _mm_add_epi32(_mm_set1_epi32(base), offsets);
    };
    __m128i r = start(shade.r, shade.dr);
    __m128i g = start(shade.g, shade.dg);
    __m128i b = start(shade.b, shade.db);
    const __m128i dr = _mm_set1_epi32(shade.dr * 4);
    const __m128i dg = _mm_set1_epi32(shade.dg * 4);
    const __m128i db = _mm_set1_epi32(shade.db * 4);
    const __m128i redMask = _mm_set1_epi32(0xFF0000);
    const __m128i greenMask = _mm_set1_epi32(0xFF00);
    const __m128i blueMask = _mm_set1_epi32(0xFF);
    const __m128i flagMask = _mm_set1_epi32(static_cast<int32_t>(0xFF000000));
    for (; i + 4 <= count; i += 4) {
        __m128i colour = _mm_or_si128(_mm_and_si128(r, redMask),
                                      _mm_or_si128(_mm_and_si128(_mm_srli_epi32(g, 8), greenMask),
                                                   _mm_and_si128(_mm_srli_epi32(b, 16), blueMask)));
        __m128i* at = reinterpret_cast<__m128i*>(pixel + i);
        __m128i flags = _mm_and_si128(_mm_loadu_si128(at), flagMask);
        _mm_storeu_si128(at, _mm_or_si128(flags, colour));
        r = _mm_add_epi32(r, dr);
        g = _mm_add_epi32(g, dg);
        b = _mm_add_epi32(b, db);
    }
    shade.r += i * shade.dr;
    shade.g += i * shade.dg;
    shade.b += i * shade.db;
#endif
    for (; i < count; ++i) {
        pixel[i] = (pixel[i] & 0xFF000000) | shade.surface();
        shade.step();
    }
}

template <uint32_t Mode>
void spanFillGBlend()
{
    spanRows([=](const SpanRow& row, uint32_t* line, int32_t from, int32_t to) {
        RasterShade shade = shadeRow(row.colourL, row.colourR, row.xMax - row.xMin, from - row.xMin);
        for (int32_t x = from; x < to; ++x) {
            line[x] = (line[x] & 0xFF000000) | rasterBlend(line[x], shade.surface(), Mode);
            shade.step();
        }
    });
}

}

// The semi-transparency bit and the blend mode are tested once per polygon,
// not per pixel.
void spanFillG(uint32_t command)
{
    if (!(command & CMD_SEMI)) {
        spanRows([=](const SpanRow& row, uint32_t* line, int32_t from, int32_t to) {
            RasterShade shade = shadeRow(row.colourL, row.colourR, row.xMax - row.xMin, from - row.xMin);
            shadeSpanOpaque(shade, line + from, to - from);
        });
        return;
    }
    switch (rasterStatMode()) {
    case 0: spanFillGBlend<0>(); break;
    case 1: spanFillGBlend<1>(); break;
    case 2: spanFillGBlend<2>(); break;
    default: spanFillGBlend<3>(); break;
    }
}

void spanFillT(uint32_t command, uint32_t mode, int32_t pageX, int32_t pageY, uint32_t depth,
               uint32_t clut)
{
    spanTextureDepth<false>(command, mode, pageX, pageY, depth, clut);
}

void spanFillGT(uint32_t command, uint32_t mode, int32_t pageX, int32_t pageY, uint32_t depth,
                uint32_t clut)
{
    spanTextureDepth<true>(command, mode, pageX, pageY, depth, clut);
}

void rasterPoly3F(const uint32_t* packet) { rasterPoly<false, false, 3>(packet); }
void rasterPoly4F(const uint32_t* packet) { rasterPoly<false, false, 4>(packet); }
void rasterPoly3G(const uint32_t* packet) { rasterPoly<true, false, 3>(packet); }
void rasterPoly4G(const uint32_t* packet) { rasterPoly<true, false, 4>(packet); }
void rasterPoly3FT(const uint32_t* packet) { rasterPoly<false, true, 3>(packet); }
void rasterPoly4FT(const uint32_t* packet) { rasterPoly<false, true, 4>(packet); }
void rasterPoly3GT(const uint32_t* packet) { rasterPoly<true, true, 3>(packet); }
void rasterPoly4GT(const uint32_t* packet) { rasterPoly<true, true, 4>(packet); }
