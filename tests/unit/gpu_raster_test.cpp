/*
 * Checks polygon drawing pixel by pixel: each test builds a packet as an array of words, hands it
 * to a raster function and reads back what changed. Draw area, offset and blend mode live in the
 * shared gpu object, so a test sets them before the call. Two pixel stores matter: 4-bit and 8-bit
 * texel indices are planted in gpu->vram, while CLUT entries, 15-bit texels and drawn pixels go
 * through the 32-bit surface that at() reaches. The span table and its spanTop and spanBottom
 * carry over from one polygon to the next, and several tests plant stale values there to check the
 * reset.
 */
#include "gpu_raster_fixture.h"

#include "gpu/packet.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Entry = void (*)(const uint32_t*);

// Flat colour 0x3366CC in packet order (red low); drawn as its 5-bit cut.
constexpr uint32_t FLAT = 0x00CC6633;
// Red moves from the low byte to bits 16-23 and each component loses its low three bits: 0x33
// becomes 0x30, 0x66 becomes 0x60 and 0xCC becomes 0xC8.
constexpr uint32_t FLAT_SURFACE = 0x003060C8;

// Pixels expected from the right triangle (0,0), (10,0), (0,10) moved by dx, dy. Right and bottom
// edges are exclusive while run() takes inclusive ends, so row 0 is x 0 to 9, row 9 is x 0 alone,
// and there is no row 10.
PixelSet triangle10(int dx, int dy)
{
    PixelSet out;
    for (int y = 0; y < 10; ++y)
        out = out + RasterTest::run(y + dy, dx, dx + 9 - y);
    return out;
}

// One row of the flat polygon table. The area limits are inclusive and the offset is added to the
// packet's vertices, so expected holds final surface positions.
struct FlatCase {
    const char* name;
    Entry entry;
    std::vector<uint32_t> packet;
    int area[4]; // left, top, right, bottom
    int offX, offY;
    PixelSet expected;
};

std::vector<FlatCase> flatCases()
{
    using T = RasterTest;
    // The area's right limit, 4, is itself drawn: rows 0 to 5 are cut there, and from row 6 on the
    // triangle is narrower than the area.
    PixelSet straddle;
    for (int y = 0; y < 10; ++y)
        straddle = straddle + T::run(y, 0, std::min(9 - y, 4));
    // Left 2 and top 3 are inclusive too, so the first row left is y 3 with x 2 to 6 and the last
    // is y 7 with x 2 alone.
    PixelSet topLeft;
    for (auto p : triangle10(0, 0))
        if (p.first >= 2 && p.second >= 3)
            topLeft.insert(p);
    // A quad from x 5 to x 6 is one pixel wide because its right edge is exclusive, and y 10 is
    // left out for the same reason.
    PixelSet column5;
    for (int y = 0; y < 10; ++y)
        column5.insert({5, y});
    return {
        {"Triangle", rasterPoly3F, {0x20000000 | FLAT, T::vertex(0, 0), T::vertex(10, 0), T::vertex(0, 10)},
         {0, 0, 1023, 511}, 0, 0, triangle10(0, 0)},
        {"VerticesInAnyOrder", rasterPoly3F,
         {0x20000000 | FLAT, T::vertex(0, 10), T::vertex(0, 0), T::vertex(10, 0)}, {0, 0, 1023, 511}, 0, 0,
         triangle10(0, 0)},
        {"OneRow", rasterPoly3F, {0x20000000 | FLAT, T::vertex(0, 5), T::vertex(10, 5), T::vertex(20, 5)},
         {0, 0, 1023, 511}, 0, 0, {}},
        {"OneColumn", rasterPoly3F, {0x20000000 | FLAT, T::vertex(3, 0), T::vertex(3, 5), T::vertex(3, 9)},
         {0, 0, 1023, 511}, 0, 0, {}},
        {"ThinQuad", rasterPoly4F,
         {0x28000000 | FLAT, T::vertex(5, 0), T::vertex(6, 0), T::vertex(5, 10), T::vertex(6, 10)},
         {0, 0, 1023, 511}, 0, 0, column5},
        {"RightOfAreaCulled", rasterPoly3F,
         {0x20000000 | FLAT, T::vertex(30, 0), T::vertex(40, 0), T::vertex(30, 10)}, {0, 0, 20, 511}, 0, 0, {}},
        {"StraddlesRight", rasterPoly3F,
         {0x20000000 | FLAT, T::vertex(0, 0), T::vertex(10, 0), T::vertex(0, 10)}, {0, 0, 4, 511}, 0, 0,
         straddle},
        {"ClippedTopLeft", rasterPoly3F,
         {0x20000000 | FLAT, T::vertex(0, 0), T::vertex(10, 0), T::vertex(0, 10)}, {2, 3, 1023, 511}, 0, 0,
         topLeft},
        {"OnOrAboveTopCulled", rasterPoly3F,
         {0x20000000 | FLAT, T::vertex(0, 0), T::vertex(10, 0), T::vertex(0, 10)}, {0, 10, 1023, 511}, 0, 0, {}},
        {"Offset", rasterPoly3F, {0x20000000 | FLAT, T::vertex(0, 0), T::vertex(10, 0), T::vertex(0, 10)},
         {0, 0, 1023, 511}, 100, 50, triangle10(100, 50)},
        {"NegativeOffset", rasterPoly3F,
         {0x20000000 | FLAT, T::vertex(105, 205), T::vertex(115, 205), T::vertex(105, 215)}, {0, 0, 1023, 511},
         -5, -5, triangle10(100, 200)},
        {"BottomRowOfVram", rasterPoly3F,
         {0x20000000 | FLAT, T::vertex(0, 502), T::vertex(10, 502), T::vertex(0, 512)}, {0, 0, 1023, 1023}, 0, 0,
         triangle10(0, 502)},
    };
}

class FlatPolygon : public RasterTest, public ::testing::WithParamInterface<FlatCase> {};

TEST_P(FlatPolygon, WritesExactlyTheExpectedPixels)
{
    // The area and offset must be in place before the entry runs, since the packet carries neither
    // of them.
    const FlatCase& c = GetParam();
    drawArea(c.area[0], c.area[1], c.area[2], c.area[3]);
    gpu->drawOffX = c.offX;
    gpu->drawOffY = c.offY;
    c.entry(c.packet.data());
    EXPECT_EQ(written(), c.expected);
    // The set comparison only shows which pixels changed. This loop checks their value: the new
    // colour under the flag byte that was there before.
    for (auto [x, y] : c.expected)
        ASSERT_EQ(at(x, y), (BACKGROUND & 0xFF000000) | FLAT_SURFACE) << x << "," << y;
}

// GoogleTest needs the generated names to be unique and free of spaces and punctuation, so a new
// case needs a name of that form.
INSTANTIATE_TEST_SUITE_P(Raster, FlatPolygon, ::testing::ValuesIn(flatCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RasterTest, TriangleRowsEndBeforeTheRightEdgeAndTheBottomRow)
{
    uint32_t packet[] = {0x20000000 | FLAT, vertex(0, 0), vertex(10, 0), vertex(0, 10)};
    rasterPoly3F(packet);
    EXPECT_NE(at(9, 0), BACKGROUND);
    // The vertex at x 10 marks the first column not drawn, so polygons that share an edge can meet
    // without drawing it twice.
    EXPECT_EQ(at(10, 0), BACKGROUND);
    EXPECT_NE(at(0, 9), BACKGROUND);
    EXPECT_EQ(at(1, 9), BACKGROUND);
    EXPECT_EQ(at(0, 10), BACKGROUND);
}

TEST_F(RasterTest, PolygonsBeyondTheConsolesReachAreSkipped)
{
    // More than 1023 columns or 511 rows between vertices: nothing is drawn,
    // however much of it would lie in VRAM.
    const int32_t far[][6] = {{-20000, -100, 20000, -100, -20000, 20000},
                              {-32768, 0, 32767, 0, -32768, 300},
                              {0, 0, 1024, 0, 0, 10},
                              {0, 0, 10, 0, 0, 512}};
    // The surface is not repainted between cases, so a case that draws something also fails the
    // ones after it.
    for (const auto& t : far) {
        uint32_t packet[] = {0x20000000 | FLAT, vertex(t[0], t[1]), vertex(t[2], t[3]), vertex(t[4], t[5])};
        rasterPoly3F(packet);
        EXPECT_TRUE(written().empty()) << t[0] << ", " << t[1] << " - " << t[2] << ", " << t[3];
    }
    // Exactly the reach is drawn: the right-angled half of VRAM.
    uint32_t reach[] = {0x20000000 | FLAT, vertex(0, 0), vertex(1023, 0), vertex(0, 511)};
    rasterPoly3F(reach);
    EXPECT_EQ(at(0, 0), (BACKGROUND & 0xFF000000) | FLAT_SURFACE);
    // With exclusive edges row 0 ends at x 1022 and column 0 at y 510, so both probes sit one
    // pixel inside the limits.
    EXPECT_EQ(at(1021, 0), (BACKGROUND & 0xFF000000) | FLAT_SURFACE);
    EXPECT_EQ(at(0, 509), (BACKGROUND & 0xFF000000) | FLAT_SURFACE);
    EXPECT_EQ(at(1023, 511), BACKGROUND);
}

TEST_F(RasterTest, EachHalfOfAQuadIsMeasuredOnItsOwn)
{
    // The second half (v1, v2, v3) reaches 1100 columns and is skipped; the
    // first is drawn as the same triangle alone.
    uint32_t quad[] = {0x28000000 | FLAT, vertex(0, 0), vertex(10, 0), vertex(0, 10), vertex(1100, 10)};
    rasterPoly4F(quad);
    // The pixels are saved before paint() wipes them, so that the lone triangle can be compared on
    // the same background.
    PixelSet half = written();
    paint(BACKGROUND);
    uint32_t triangle[] = {0x20000000 | FLAT, vertex(0, 0), vertex(10, 0), vertex(0, 10)};
    rasterPoly3F(triangle);
    // Without this check two draws that both did nothing would compare equal and pass.
    EXPECT_FALSE(half.empty());
    EXPECT_EQ(half, written());
}

// The walk cut to VRAM rows leaves every row with the ends, colours and
// texture coordinates that visiting every step of the whole walk gives, for
// edges in every direction, reaching into and out of VRAM, over rows that
// earlier edges have already widened.
TEST_F(RasterTest, EdgeWalksCutToVramMatchTheWholeWalk)
{
    // A fixed seed repeats the same edges on every run with the same library, so a failing trial
    // can be reproduced.
    std::srand(12345);
    // Gives a value from -range to range, both included: range 3 takes rand() % 7, which is 0 to
    // 6, and subtracts 3.
    auto coordinate = [](int range) { return std::rand() % (2 * range + 1) - range; };
    for (int trial = 0; trial < 400; ++trial) {
        int32_t x0 = coordinate(1500), y0 = coordinate(700), x1 = coordinate(1500), y1 = coordinate(700);
        if (trial % 4 == 0)
            y1 = y0 + coordinate(3); // nearly flat edges: many steps per row
        uint32_t c0 = static_cast<uint32_t>(std::rand()) & 0xFFFFFF, c1 = static_cast<uint32_t>(std::rand()) & 0xFFFFFF;
        int32_t ua = std::rand() % 256, va = std::rand() % 256, ub = std::rand() % 256, vb = std::rand() % 256;
        std::vector<SpanRow> want(SPAN_ROWS);
        // Both tables start with the same narrow spans, 0 to 3 columns wide, around a random x.
        // The other fields get small known values, so a row or end the edge does not widen must
        // still show them afterwards.
        for (int y = 0; y < SPAN_ROWS; ++y) {
            int32_t mid = coordinate(1200);
            want[y] = {1, 2, mid, mid + std::rand() % 4, 3, 4, 5, 6};
            gpu->spanTable[y] = want[y];
        }
        // The colour walk runs first and moves the row ends; the texture walk then stores its
        // coordinates at those ends. The reference below keeps the same order.
        edgeWalkG(x0, y0, c0, x1, y1, c1);
        edgeWalkT(x0, y0, ua, va, x1, y1, ub, vb);

        int32_t n = rasterSteps(x0, y0, x1, y1);
        RasterShade shade = rasterShade(c0, c1, n);
        rasterWalk(x0, y0, x1, y1, [&](int32_t x, int32_t y) {
            // The cast turns a negative y into a huge number, so one comparison rejects rows above
            // VRAM as well as below it.
            if (static_cast<uint32_t>(y) < VRAM_HEIGHT) {
                auto c = static_cast<int32_t>(shade.surface());
                // Strict comparison: a step that only equals the present end leaves the colour
                // already stored there.
                if (x < want[y].xMin) {
                    want[y].xMin = x;
                    want[y].colourL = c;
                }
                if (x > want[y].xMax) {
                    want[y].xMax = x;
                    want[y].colourR = c;
                }
            }
            // The shade advances on steps outside VRAM too. Otherwise an edge entering from above
            // would bring its starting colour to the first visible row.
            shade.step();
        });
        // An edge whose two ends coincide has no steps. The guard avoids dividing by zero, and the
        // texture fields are then expected to stay as they were.
        if (n > 0) {
            int32_t u = ua * 65536, v = va * 65536;
            // Coordinates are 16.16 fixed point. Going from 0 to 10 in 4 steps gives 655360 / 4 =
            // 163840, which is 2.5 per step; the largest difference, 255 * 65536, still fits in 32
            // bits.
            int32_t du = (ub - ua) * 65536 / n, dv = (vb - va) * 65536 / n;
            rasterWalk(x0, y0, x1, y1, [&](int32_t x, int32_t y) {
                if (static_cast<uint32_t>(y) < VRAM_HEIGHT) {
                    // Equality has to count here: the colour pass has already moved xMin out to
                    // the furthest x of this edge, so a strict comparison would never store u and
                    // v.
                    if (x <= want[y].xMin) {
                        want[y].uL = u;
                        want[y].vL = v;
                    }
                    if (x >= want[y].xMax) {
                        want[y].uR = u;
                        want[y].vR = v;
                    }
                }
                u += du;
                v += dv;
            });
        }
        for (int y = 0; y < VRAM_HEIGHT; ++y) {
            const SpanRow& got = gpu->spanTable[y];
            const SpanRow& w = want[y];
            ASSERT_TRUE(got.xMin == w.xMin && got.xMax == w.xMax && got.colourL == w.colourL &&
                        got.colourR == w.colourR && got.uL == w.uL && got.uR == w.uR && got.vL == w.vL &&
                        got.vR == w.vR)
                << "edge (" << x0 << ", " << y0 << ")-(" << x1 << ", " << y1 << ") row " << y << ": x " << got.xMin
                << ".." << got.xMax << " instead of " << w.xMin << ".." << w.xMax;
        }
    }
}

// Polygons within reach but far outside VRAM cost the edge walkers no more
// than the VRAM rows they cross.
TEST_F(RasterTest, EdgeWalksVisitOnlyRowsInsideVram)
{
    // The limit is three edges times two visits times the VRAM rows crossed. In the second case
    // the longer sides of the edges add up to 1000 + 1000 + 500 = 2500, while the limit is 606, so
    // a walk over every step fails.
    struct Case {
        int32_t v[6];
        uint64_t most;
    } cases[] = {
        {{30000, 100, 31000, 100, 30000, 600}, 3 * 2 * 412}, // rows 100-511 of three edges, far right
        {{-900, -400, 100, -400, -900, 100}, 3 * 2 * 101},   // rows 0-100 only
        {{100, -2000, 1100, -2000, 100, -1500}, 0},          // entirely above VRAM
    };
    for (const Case& c : cases) {
        // The counter keeps running across polygons, so only the difference belongs to this one.
        uint64_t before = gpu->spanEdgeVisits;
        uint32_t packet[] = {0x30000000, vertex(c.v[0], c.v[1]), 0x00FF00, vertex(c.v[2], c.v[3]), 0x0000FF,
                             vertex(c.v[4], c.v[5])};
        rasterPoly3G(packet);
        EXPECT_LE(gpu->spanEdgeVisits - before, c.most) << c.v[0] << ", " << c.v[1];
    }
}

TEST_F(RasterTest, SemiTransparentQuadBlendsEveryPixelOnce)
{
    // Mode 0: (0x40 >> 1) + (0x80 >> 1) = 0x60 once, 0x70 twice.
    uint32_t packet[] = {0x2A808080, vertex(0, 0), vertex(8, 0), vertex(0, 8), vertex(8, 8)};
    rasterPoly4F(packet);
    PixelSet square;
    for (int y = 0; y < 8; ++y)
        square = square + run(y, 0, 7);
    EXPECT_EQ(written(), square);
    for (auto [x, y] : square)
        ASSERT_EQ(at(x, y), 0x01606060u) << x << "," << y;
    // The span table holds the second triangle, (1, 2, 3).
    for (int y = 0; y < 8; ++y) {
        // xMin is the first pixel and xMax is one past the last. On row 3 the first triangle draws
        // x 0 to 4 and the second x 5 to 7; on row 0 the second has 8 to 8 and draws nothing.
        EXPECT_EQ(gpu->spanTable[y].xMin, 8 - y);
        EXPECT_EQ(gpu->spanTable[y].xMax, 8);
    }
}

TEST_F(RasterTest, QuadTrianglesOverlapAlongAFlatSharedEdge)
{
    // The shared edge (4,0)-(0,2) visits x 3 and 2 on row 1: both triangles
    // span x 2, and the second leaves it to the first, so it blends once.
    uint32_t packet[] = {0x2A808080, vertex(0, 0), vertex(4, 0), vertex(0, 2), vertex(4, 2)};
    rasterPoly4F(packet);
    EXPECT_EQ(written(), run(0, 0, 3) + run(1, 0, 3));
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(at(x, 0), 0x01606060u);
    EXPECT_EQ(at(0, 1), 0x01606060u);
    EXPECT_EQ(at(1, 1), 0x01606060u);
    // The first triangle covers x 0 to 2 on this row and the second starts at x 2. Blending again
    // here would give (0x60 >> 1) + (0x80 >> 1) = 0x70 in each component.
    EXPECT_EQ(at(2, 1), 0x01606060u);
    EXPECT_EQ(at(3, 1), 0x01606060u);
}

// Destination, colour and result are in surface order, red in bits 16-23. The destination's top
// byte must come through unchanged.
struct BlendCase {
    uint32_t mode, destination, colour, expected;
};

TEST_F(RasterTest, PixelPlotBlendsWithTheStatusMode)
{
    const BlendCase cases[] = {
        {0, 0x7F111111, 0x111111, 0x7F101010}, {0, 0x00FF0000, 0x0000FF, 0x007F007F},
        {1, 0x00F01020, 0x203040, 0x00FF4060}, {2, 0x80F01020, 0x203040, 0x80D00000},
        {3, 0x00F01020, 0x402010, 0x00FF1824},
    };
    for (const BlendCase& c : cases) {
        // The blend mode is read from bits 5-6 of gpuStat, not from the command word.
        gpu->gpuStat = GPU_STAT_RESET | (c.mode << 5);
        uint32_t pixel = c.destination;
        // Bit 25 of the command selects blending. The same plot with 0x20000000 below must replace
        // the colour outright and ignore the mode, still keeping the top byte.
        pixelPlot(&pixel, 0x22000000, c.colour);
        EXPECT_EQ(pixel, c.expected) << "mode " << c.mode;
        pixel = c.destination;
        pixelPlot(&pixel, 0x20000000, c.colour);
        EXPECT_EQ(pixel, (c.destination & 0xFF000000) | c.colour);
    }
}

TEST_F(RasterTest, BlendMatchesThePerComponentRulesForEveryPair)
{
    // b is the pixel already there and f the one being drawn. Mode 0 halves each before adding, so
    // 0x11 over 0x11 gives 8 + 8 = 0x10 and not 0x11.
    auto rule = [](uint32_t mode, int b, int f) {
        switch (mode) {
        case 0: return (b >> 1) + (f >> 1);
        case 1: return std::min(255, b + f);
        case 2: return std::max(0, b - f);
        default: return std::min(255, b + (f >> 2));
        }
    };
    for (uint32_t mode = 0; mode < 4; ++mode)
        for (int b = 0; b < 256; ++b)
            for (int f = 0; f < 256; ++f) {
                // Each component position gets its own pair; the flag bytes must not leak in.
                int b2 = 255 - b, f2 = (f * 7) & 255;
                // The low component holds the high one's pair swapped, and the middle one an
                // unrelated pair. A carry or borrow that crosses from one byte into the next
                // therefore changes a neighbour and shows.
                uint32_t dst = 0xA5000000 | b << 16 | b2 << 8 | f;
                uint32_t src = 0x5A000000 | f << 16 | f2 << 8 | b;
                // The expected top byte is 0 although both inputs have one set: rasterBlend
                // returns colour only, and its caller has to put the flag byte back.
                uint32_t expected = rule(mode, b, f) << 16 | rule(mode, b2, f2) << 8 | rule(mode, f, b);
                ASSERT_EQ(rasterBlend(dst, src, mode), expected) << mode << " " << b << " " << f;
            }
}

TEST_F(RasterTest, SemiTransparentPolygonModeZeroOn0x11)
{
    paint(0x00111111);
    uint32_t packet[] = {0x22111111, vertex(0, 0), vertex(4, 0), vertex(0, 4)};
    rasterPoly3F(packet);
    // The packet's 0x11 is cut to 0x10, and (0x11 >> 1) + (0x10 >> 1) = 0x10.
    EXPECT_EQ(at(0, 0), 0x00101010u);
    EXPECT_EQ(at(4, 0), 0x00111111u);
}

// The texel, like the result, has red in bits 16-23; colour is a packet word with red in bits 0-7.
struct ModulateCase {
    uint32_t command, texel, colour, expected;
};

TEST_F(RasterTest, TexelPlotModulatesZeroSkipsAndBlends)
{
    const ModulateCase cases[] = {
        {0x2C000000, 0x00806040, 0x808080, 0x00806040}, // x 128 >> 7 leaves texels as they are
        {0x2C000000, 0x00806040, 0x404040, 0x00403020},
        {0x2C000000, 0x00FF8040, 0xFFFFFF, 0x00FFFF7F}, // saturates at 255
        {0x2C000000, 0x00404040, 0x0080FF, 0x007F4000}, // red in bits 0-7 of the colour word
        {0x2D000000, 0x00806040, 0x101010, 0x00806040}, // bit 24: raw texel
        {0x2C000000, 0x00000000, 0x808080, BACKGROUND}, // texel 0 draws nothing
        {0x2F000000, 0x00000000, 0x808080, BACKGROUND},
        {0x2C000000, 0x80000000, 0x808080, 0x80000000}, // mask bit only: opaque black
        {0x2F000000, 0x80808080, 0x808080, 0x80606060}, // flag byte: blended, keeps the texel's flag
        {0x2F000000, 0x00808080, 0x808080, 0x00808080}, // no flag byte: opaque
        {0x2E000000, 0x80808080, 0x404040, 0x80404040}, // modulated first, then blended
    };
    for (const ModulateCase& c : cases) {
        // Every case starts from the background, so a skipped texel, which leaves it in place, can
        // be told from a black one that is drawn.
        uint32_t pixel = BACKGROUND;
        texelPlot(c.command, 0, c.texel, &pixel, c.colour);
        EXPECT_EQ(pixel, c.expected) << std::hex << c.command << " " << c.texel << " " << c.colour;
    }
}

// A textured quad whose texels map one to one onto an 8 x 8 block at (sx, sy).
std::vector<uint32_t> texturedQuad(uint32_t command, int sx, int sy, int u, int v, uint32_t clut, uint32_t page)
{
    using T = RasterTest;
    // The far corners use u + 8 and v + 8 because the edges are exclusive: 8 pixels then step
    // through exactly 8 texels. The CLUT field travels with the first texture coordinate and the
    // page field with the second.
    return {command,
            T::vertex(sx, sy),         T::texcoord(u, v, clut),
            T::vertex(sx + 8, sy),     T::texcoord(u + 8, v, page),
            T::vertex(sx, sy + 8),     T::texcoord(u, v + 8),
            T::vertex(sx + 8, sy + 8), T::texcoord(u + 8, v + 8)};
}

// Encodes its own position: texel15(3, 2) is 0x00302008. The constant 8 keeps texel (0, 0) from
// being 0, which would not be drawn. u and v must stay below 16 to fit their bytes.
uint32_t texel15(int u, int v) { return 0x00000008 | (u * 16 << 16) | (v * 16 << 8); }

TEST_F(RasterTest, FifteenBitQuadMapsTexelsOneToOne)
{
    const uint32_t page = 8 | (2 << 7); // x 512, 15-bit
    // A raw texel command and one modulated by 0x80, which leaves texels unchanged, must give the
    // same picture.
    for (uint32_t command : {0x2D000000u, 0x2C808080u}) {
        paint(BACKGROUND);
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u)
                at(512 + u, v) = texel15(u, v);
        // One texel is fully zero and its neighbour has only the top bit set. The first must leave
        // the background showing, the second must draw black.
        at(512 + 3, 3) = 0;
        at(512 + 4, 3) = 0x80000000;
        auto packet = texturedQuad(command, 0, 0, 0, 0, 0, page);
        rasterPoly4FT(packet.data());
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                uint32_t expected = texel15(x, y);
                if (x == 3 && y == 3)
                    expected = BACKGROUND;
                if (x == 4 && y == 3)
                    expected = 0x80000000;
                ASSERT_EQ(at(x, y), expected) << std::hex << command << " " << x << "," << y;
            }
        EXPECT_EQ(at(8, 0), BACKGROUND);
        EXPECT_EQ(at(0, 8), BACKGROUND);
    }
}

TEST_F(RasterTest, FourBitFetchReadsVramNotTheRenderedPage)
{
    const uint32_t page = 4;           // x 256, 4-bit
    const uint32_t clut = 500 << 6;    // row 500, column 0
    // Even entry 0 is a visible grey, 0x080808, so index 0 is drawn and every pixel can be
    // checked.
    for (int i = 0; i < 16; ++i)
        at(i, 500) = 0x00010101 * (i * 16 + 8);
    for (int y = 0; y < 8; ++y)
        for (int h = 0; h < 2; ++h) {
            uint16_t word = 0;
            // Four texels share a word, leftmost in the lowest nibble, and each index is (x + y) &
            // 15. Word 1 of row 0 is therefore 0x7654.
            for (int n = 0; n < 4; ++n)
                word |= ((h * 4 + n + y) & 15) << (4 * n);
            gpu->vram[y][256 + h] = word;
        }
    // Render over the page; only the surface changes.
    uint32_t cover[] = {0x280000FF, vertex(250, 0), vertex(280, 0), vertex(250, 20), vertex(280, 20)};
    rasterPoly4F(cover);
    // Makes sure the surface over the page really was drawn on. Otherwise the check below could
    // not tell a fetch from gpu->vram from one that reads the surface.
    ASSERT_EQ(at(256, 0), 0x01F80000u);
    auto packet = texturedQuad(0x2D000000, 0, 0, 0, 0, clut, page);
    rasterPoly4FT(packet.data());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(at(x, y), 0x00010101u * (((x + y) & 15) * 16 + 8)) << x << "," << y;
}

TEST_F(RasterTest, EightBitFetchTakesLowByteForEvenTexels)
{
    const uint32_t page = 5 | (1 << 7); // x 320, 8-bit
    const uint32_t clut = (501 << 6) | 2; // row 501, column 32
    // The low byte repeats the entry number, so a wrong pixel tells which entry was fetched.
    for (int i = 0; i < 256; ++i)
        at(32 + i, 501) = 0x00100000 | i;
    // Index x * 8 + y is unique within the block. Texel (3, 2) is 26 and sits in the high byte of
    // column 321.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; x += 2)
            gpu->vram[y][320 + x / 2] = static_cast<uint16_t>((x * 8 + y) | ((x + 1) * 8 + y) << 8);
    auto packet = texturedQuad(0x2D000000, 0, 0, 0, 0, clut, page);
    rasterPoly4FT(packet.data());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(at(x, y), 0x00100000u | (x * 8 + y)) << x << "," << y;
}

TEST_F(RasterTest, EightBitClutWrapsOnItsRow)
{
    const uint32_t page = 5 | (1 << 7);
    const uint32_t clut = (511 << 6) | 63; // row 511, column 1008: entries 16+ wrap to column 0
    for (int i = 0; i < 16; ++i)
        at(1008 + i, 511) = 0x00200000 | i;
    // Entry 16 belongs at column 0 of the same row 511, not on row 512. The 0x30 in the red byte
    // separates wrapped entries from the 0x20 ones before the edge.
    for (int i = 16; i < 64; ++i)
        at(i - 16, 511) = 0x00300000 | i;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; x += 2)
            gpu->vram[y][320 + x / 2] = static_cast<uint16_t>((x * 8 + y) | ((x + 1) * 8 + y) << 8);
    auto packet = texturedQuad(0x2D000000, 0, 0, 0, 0, clut, page);
    rasterPoly4FT(packet.data());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            int i = x * 8 + y;
            ASSERT_EQ(at(x, y), (i < 16 ? 0x00200000u : 0x00300000u) | i) << x << "," << y;
        }
}

TEST_F(RasterTest, TexelColumnsPastVramWrapToColumnZero)
{
    const uint32_t page = 15 | (2 << 7); // x 960, 15-bit: u 60 .. 67 reach columns 1020 .. 1027
    for (int v = 0; v < 8; ++v)
        for (int u = 60; u < 68; ++u)
            at((960 + u) & 1023, v) = texel15(u - 60, v);
    // The quad is drawn at (100, 100) so that it cannot overwrite its own texels, which lie in
    // columns 1020 to 1023 and 0 to 3.
    auto packet = texturedQuad(0x2D000000, 100, 100, 60, 0, 0, page);
    rasterPoly4FT(packet.data());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(at(100 + x, 100 + y), texel15(x, y)) << x << "," << y;
}

TEST_F(RasterTest, ClutBelowVramDrawsNothing)
{
    const uint32_t page = 4;
    // Row 512 is the first one past VRAM, so there is no palette to read from.
    auto packet = texturedQuad(0x2D000000, 0, 0, 0, 0, 512 << 6, page);
    rasterPoly4FT(packet.data());
    EXPECT_TRUE(written().empty());
}

TEST_F(RasterTest, SemiTransparentTexelsUseThePageMode)
{
    // Page mode 1 (add) in bits 5-6 of the page field.
    const uint32_t page = 8 | (1 << 5) | (2 << 7);
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u)
            at(512 + u, v) = (u & 1) ? 0x80101010 : 0x00101010;
    auto packet = texturedQuad(0x2F000000, 0, 0, 0, 0, 0, page);
    // Uses primPoly4FT because it takes the page field into gpuStat, which is where the blend mode
    // comes from.
    primPoly4FT(packet.data());
    // Even columns have no flag byte and stay opaque. Odd ones are added to the background: 0x40 +
    // 0x10 = 0x50, with the texel's flag 0x80.
    EXPECT_EQ(at(0, 0), 0x00101010u);
    EXPECT_EQ(at(1, 0), 0x80505050u);
    EXPECT_EQ(GPU_STAT_SEMI_MODE.get(gpu->gpuStat), 1u);
}

TEST_F(RasterTest, CulledTexturedPolygonStillSetsTheTexturePage)
{
    drawArea(0, 0, 100, 100);
    auto packet = texturedQuad(0x2C808080, 200, 0, 0, 0, 0, 0x21F);
    primPoly4FT(packet.data());
    EXPECT_TRUE(written().empty());
    // 0x21F splits into page column 15 (x 960), bit 4 for y 256, and zeros for blend mode and
    // depth. Later draws depend on these, so culling must not skip them.
    EXPECT_EQ(GPU_STAT_DRAW_MODE.get(gpu->gpuStat), 0x21Fu);
    EXPECT_EQ(gpu->texPageX, 960u);
    EXPECT_EQ(gpu->texPageY, 256u);
    EXPECT_EQ(gpu->texDepth, 0u);
}

TEST_F(RasterTest, GouraudTriangleInterpolatesAcrossRows)
{
    // Red 0 at (0,0) and (0,8), 0x80 at (8,0): pixel (x, y) is red 16x.
    uint32_t packet[] = {0x30000000, vertex(0, 0), 0x000080, vertex(8, 0), 0x000000, vertex(0, 8)};
    rasterPoly3G(packet);
    PixelSet expected;
    for (int y = 0; y < 8; ++y)
        expected = expected + run(y, 0, 7 - y);
    EXPECT_EQ(written(), expected);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8 - y; ++x)
            ASSERT_EQ(at(x, y), 0x01000000u | (16u * x) << 16) << x << "," << y;
}

// Semi-transparent gouraud spans in each blend mode: every pixel is the
// opaque shade at that pixel blended over what was there, flag byte kept.
// The triangle is wide enough for the four-pixel steps and their tails.
TEST_F(RasterTest, SemiTransparentGouraudBlendsTheOpaqueShade)
{
    uint32_t opaque[] = {0x30102030, vertex(0, 0), 0x00F0E0, vertex(37, 0), 0x80FF10, vertex(3, 21)};
    rasterPoly3G(opaque);
    std::vector<std::pair<std::pair<int, int>, uint32_t>> shades;
    for (auto [x, y] : written())
        shades.push_back({ { x, y }, at(x, y) });
    // The triangle covers about 37 * 21 / 2 = 388 pixels. A draw that produced few or none would
    // leave the loops below with little to check.
    ASSERT_GT(shades.size(), 300u);
    for (uint32_t mode = 0; mode < 4; mode++) {
        // Refilled for each mode, since the last one left its blended result here. The value
        // varies with x and y, so a blend that reads the wrong neighbour gives a wrong colour.
        for (const auto& [xy, shade] : shades)
            *surfacePixel(xy.first, xy.second) = BACKGROUND + xy.first * 0x010305 + xy.second;
        gpu->gpuStat = GPU_STAT_RESET | (mode << 5);
        uint32_t semi[] = {0x32102030, vertex(0, 0), 0x00F0E0, vertex(37, 0), 0x80FF10, vertex(3, 21)};
        rasterPoly3G(semi);
        for (const auto& [xy, shade] : shades) {
            uint32_t under = BACKGROUND + xy.first * 0x010305 + xy.second;
            // The shade was saved with its flag byte, which is masked off; the result takes the
            // flag of the pixel underneath.
            uint32_t expected = (under & 0xFF000000) | rasterBlend(under, shade & 0xFFFFFF, mode);
            ASSERT_EQ(at(xy.first, xy.second), expected) << "mode " << mode << " at " << xy.first << "," << xy.second;
        }
    }
}

TEST_F(RasterTest, CullingIsPerListedEdgeAndSkipsTheWalk)
{
    struct Case {
        const char* name;
        Entry entry;
        std::vector<uint32_t> packet;
        int offX;
        bool culled;
    } cases[] = {
        {"right of the area", rasterPoly3F, {0x20000000 | FLAT, vertex(30, 12), vertex(40, 12), vertex(30, 18)}, 0,
         true},
        {"straddling the right side", rasterPoly3F,
         {0x20000000 | FLAT, vertex(15, 12), vertex(40, 12), vertex(15, 18)}, 0, false},
        {"offset into the area", rasterPoly3F, {0x20000000 | FLAT, vertex(30, 12), vertex(40, 12), vertex(30, 18)},
         -20, false},
        {"on and above the top row", rasterPoly3F,
         {0x20000000 | FLAT, vertex(5, 10), vertex(30, 10), vertex(15, 5)}, 0, true},
        // Every listed edge lies beyond the top or the left side; edge (2, 3),
        // which is not listed, crosses the area.
        {"quad seen only through edge (2, 3)", rasterPoly4F,
         {0x28000000 | FLAT, vertex(0, 0), vertex(5, 0), vertex(0, 50), vertex(50, 0)}, 0, true},
        {"quad with edge (3, 1) across", rasterPoly4F,
         {0x28000000 | FLAT, vertex(0, 0), vertex(5, 0), vertex(0, 50), vertex(50, 30)}, 0, false},
    };
    for (const Case& c : cases) {
        paint(BACKGROUND);
        drawArea(10, 10, 20, 20);
        gpu->drawOffX = c.offX;
        // Marker bounds that no case would produce itself. If they survive the call, the polygon
        // was dropped before its edges were walked.
        gpu->spanTop = 7;
        gpu->spanBottom = 8;
        c.entry(c.packet.data());
        bool walked = gpu->spanTop != 7 || gpu->spanBottom != 8;
        EXPECT_EQ(walked, !c.culled) << c.name;
        EXPECT_EQ(written().empty(), c.culled) << c.name;
    }
}

TEST_F(RasterTest, SpanResetClearsOnlyTheRowsOfThePreviousPolygon)
{
    uint32_t first[] = {0x20000000 | FLAT, vertex(0, 100), vertex(10, 100), vertex(0, 120)};
    rasterPoly3F(first);
    EXPECT_EQ(gpu->spanTop, 100);
    // The bottom bound includes the row of the lowest vertex, although the last row drawn is 119,
    // so the reset must cover row 120 as well.
    EXPECT_EQ(gpu->spanBottom, 120);
    // Rows inside the old bounds get 3 and 4, the row on either side 1 and 2. The next polygon
    // should wipe the first group and leave the second alone.
    for (int y = 99; y <= 121; ++y) {
        gpu->spanTable[y].xMin = (y == 99 || y == 121) ? 1 : 3;
        gpu->spanTable[y].xMax = (y == 99 || y == 121) ? 2 : 4;
    }
    uint32_t second[] = {0x20000000 | FLAT, vertex(0, 300), vertex(10, 300), vertex(0, 310)};
    rasterPoly3F(second);
    for (int y = 100; y <= 120; ++y) {
        EXPECT_EQ(gpu->spanTable[y].xMin, SPAN_EMPTY_MIN) << y;
        EXPECT_EQ(gpu->spanTable[y].xMax, SPAN_EMPTY_MAX) << y;
    }
    EXPECT_EQ(gpu->spanTable[99].xMin, 1);
    EXPECT_EQ(gpu->spanTable[121].xMax, 2);
    EXPECT_EQ(gpu->spanTop, 300);
    EXPECT_EQ(gpu->spanBottom, 310);
}

TEST_F(RasterTest, CrossedSpanBoundsClearEveryRow)
{
    // A top below the bottom describes no row range, so the next reset has to clear the whole
    // table, including row 512 just past VRAM.
    gpu->spanTop = 512;
    gpu->spanBottom = 0;
    gpu->spanTable[0].xMin = 1;
    gpu->spanTable[512].xMin = 1;
    gpu->spanTable[250].xMax = 7;
    uint32_t packet[] = {0x20000000 | FLAT, vertex(0, 300), vertex(10, 300), vertex(0, 310)};
    rasterPoly3F(packet);
    EXPECT_EQ(gpu->spanTable[0].xMin, SPAN_EMPTY_MIN);
    EXPECT_EQ(gpu->spanTable[512].xMin, SPAN_EMPTY_MIN);
    EXPECT_EQ(gpu->spanTable[250].xMax, SPAN_EMPTY_MAX);
    EXPECT_EQ(written(), triangle10(0, 300));
}

TEST_F(RasterTest, PolygonEntirelyBelowVramLeavesBoundsInRange)
{
    // The area reaches down to row 1023, so it does not cull the polygon; only the limit of VRAM
    // keeps it from drawing.
    drawArea(0, 0, 1023, 1023);
    uint32_t packet[] = {0x20000000 | FLAT, vertex(0, 600), vertex(10, 600), vertex(0, 700)};
    rasterPoly3F(packet);
    EXPECT_TRUE(written().empty());
    // The next polygon's reset runs up to this row. A bound of 700 would take it past the rows the
    // table has.
    EXPECT_LE(gpu->spanBottom, 512);
    uint32_t next[] = {0x20000000 | FLAT, vertex(0, 0), vertex(10, 0), vertex(0, 10)};
    rasterPoly3F(next);
    EXPECT_EQ(written(), triangle10(0, 0));
}

void fillTexture4(ps1GPU* g)
{
    // A 32 x 32 checker of nibbles at page (256, 0) and a 16-entry CLUT at row 500.
    for (int y = 0; y < 32; ++y)
        for (int h = 0; h < 8; ++h) {
            uint16_t word = 0;
            // (h * 4 + n) / 4 is simply h, so a word holds four equal nibbles and the cells are 4
            // x 4 texels. Word 2 of row 9 has index 2 + 2 = 4 and is 0x4444.
            for (int n = 0; n < 4; ++n)
                word |= (((h * 4 + n) / 4 + y / 4) & 15) << (4 * n);
            g->vram[y][256 + h] = word;
        }
    // Entry 5 is a hole, odd entries carry the flag that allows blending, and even ones are
    // opaque. Entry 3 is 0x802D00C3.
    for (int i = 0; i < 16; ++i)
        RasterTest::at(i, 500) = i == 5 ? 0 : (i & 1 ? 0x80000000u : 0u) | (i * 0x0F << 16) | (0xF0 - i * 0x0F);
}

TEST_F(RasterTest, GoldenGouraudQuad)
{
    uint32_t packet[] = {0x380000FF, vertex(1, 2), 0x00FF00, vertex(30, 0), 0xFF0000, vertex(0, 31),
                         0xFFFFFF, vertex(29, 28)};
    rasterPoly4G(packet);
    expectGolden("poly4g");
}

TEST_F(RasterTest, GoldenGouraudTexturedTriangle)
{
    fillTexture4(gpu);
    // The command has no blend bit, so flagged CLUT entries are drawn opaque here; each texel is
    // modulated by the interpolated vertex colour.
    uint32_t packet[] = {0x34FFFFFF, vertex(2, 1),  texcoord(0, 0, 500 << 6), 0x404040, vertex(31, 6),
                         texcoord(31, 4, 4),       0x0000FF,                  vertex(8, 30), texcoord(3, 31)};
    rasterPoly3GT(packet);
    expectGolden("poly3gt_4bit");
}

TEST_F(RasterTest, GoldenSemiTransparentTexturedQuad)
{
    fillTexture4(gpu);
    // rasterPoly4FT is called directly, so add mode is set in gpuStat by hand, to match bit 5 of
    // the page field in the packet.
    gpu->gpuStat |= 1 << 5;
    uint32_t packet[] = {0x2E808080, vertex(16, 0), texcoord(0, 0, 500 << 6), vertex(31, 16),
                         texcoord(31, 0, 4 | (1 << 5)), vertex(0, 15), texcoord(0, 31), vertex(15, 31),
                         texcoord(31, 31)};
    rasterPoly4FT(packet);
    expectGolden("poly4ft_semi");
}

} // namespace
