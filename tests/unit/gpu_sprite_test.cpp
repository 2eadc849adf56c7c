/*
 * Draws flat rectangles, dots and textured sprites from hand-made command packets and checks which
 * pixels change and to what value. The handlers take page, drawing area, offsets and blend mode
 * from the global gpu record, so each test sets those before the call. Texels of 15-bit pages and
 * CLUT entries are read from the surface, and the indices of 4-bit and 8-bit pages from gpu->vram.
 * Texels and CLUTs placed on the surface count as written pixels, so the expected sets add them to
 * the sprite's own block.
 */
#include "gpu_raster_fixture.h"

#include "gpu/packet.h"
#include "gpu/sprite.h"

namespace {

using Entry = void (*)(const uint32_t*);

// Flat colour in packet order, drawn as its 5-bit cut 0x003060C8.
constexpr uint32_t FLAT = 0x00CC6633;

PixelSet block(int x, int y, int w, int h)
{
    PixelSet out;
    for (int r = 0; r < h; ++r)
        out = out + RasterTest::run(y + r, x, x + w - 1);
    return out;
}

struct RectCase {
    const char* name;
    Entry entry;
    std::vector<uint32_t> packet;
    // Left, top, right and bottom of the drawing area, all inclusive.
    int area[4];
    int offX, offY;
    PixelSet expected;
};

std::vector<RectCase> rectCases()
{
    using T = RasterTest;
    // The expected block is the packet's rectangle after offset and clipping. RectClipped covers
    // columns 10 .. 13 and rows 10 .. 12, of which its area leaves columns 12 and 13 of row 11. In
    // RectPastVram the area reaches row 1023, so the cut after row 511 must come from the size of
    // VRAM itself.
    return {
        {"Rect", rasterRect, {0x60000000 | FLAT, T::vertex(10, 10), T::vertex(4, 3)}, {0, 0, 1023, 511}, 0, 0,
         block(10, 10, 4, 3)},
        {"RectHeightZero", rasterRect, {0x60000000 | FLAT, T::vertex(10, 10), T::vertex(4, 0)}, {0, 0, 1023, 511},
         0, 0, {}},
        {"RectWidthNegative", rasterRect, {0x60000000 | FLAT, T::vertex(10, 10), T::vertex(-1, 3)},
         {0, 0, 1023, 511}, 0, 0, {}},
        {"RectClipped", rasterRect, {0x60000000 | FLAT, T::vertex(10, 10), T::vertex(4, 3)}, {12, 11, 20, 11}, 0,
         0, block(12, 11, 2, 1)},
        {"RectOffset", rasterRect, {0x60000000 | FLAT, T::vertex(10, 10), T::vertex(4, 3)}, {0, 0, 1023, 511},
         -10, 5, block(0, 15, 4, 3)},
        {"RectHuge", rasterRect, {0x60000000 | FLAT, T::vertex(-5, -5), T::vertex(32767, 32767)},
         {0, 0, 99, 99}, 0, 0, block(0, 0, 100, 100)},
        {"RectPastVram", rasterRect, {0x60000000 | FLAT, T::vertex(1020, 508), T::vertex(10, 10)},
         {0, 0, 1023, 1023}, 0, 0, block(1020, 508, 4, 4)},
        {"Rect16", rasterRect16, {0x78000000 | FLAT, T::vertex(5, 6)}, {0, 0, 1023, 511}, 0, 0,
         block(5, 6, 16, 16)},
        {"Dot", rasterDot, {0x68000000 | FLAT, T::vertex(3, 4)}, {0, 0, 1023, 511}, 0, 0, {{3, 4}}},
        {"DotOutsideArea", rasterDot, {0x68000000 | FLAT, T::vertex(3, 4)}, {4, 0, 1023, 511}, 0, 0, {}},
        {"DotOffsetWraps", rasterDot, {0x68000000 | FLAT, T::vertex(32767, 0)}, {0, 0, 1023, 511}, 1, 0, {}},
    };
}

class FlatRect : public RasterTest, public ::testing::WithParamInterface<RectCase> {};

TEST_P(FlatRect, WritesExactlyTheExpectedPixels)
{
    const RectCase& c = GetParam();
    drawArea(c.area[0], c.area[1], c.area[2], c.area[3]);
    gpu->drawOffX = c.offX;
    gpu->drawOffY = c.offY;
    c.entry(c.packet.data());
    EXPECT_EQ(written(), c.expected);
    // Each colour byte keeps its top five bits, and red and blue change places: 0xCC6633 becomes
    // 0xC86030, then 0x3060C8. The 0x01 above it is the flag byte a flat fill leaves on the
    // surface.
    for (auto [x, y] : c.expected)
        ASSERT_EQ(at(x, y), 0x013060C8u) << x << "," << y;
}

// The names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Raster, FlatRect, ::testing::ValuesIn(rectCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RasterTest, SemiTransparentDotFollowsTheLastModeSet)
{
    // E1h selects mode 2 (subtract): 0x40 - 0x10.
    uint32_t mode[] = {0xE1000000 | (2 << 5)};
    drawSetMode(mode);
    uint32_t dot[] = {0x6A101010, vertex(1, 1)};
    rasterDot(dot);
    EXPECT_EQ(at(1, 1), 0x01303030u);
    // A textured polygon's page (mode 3, add a quarter) takes over, even when culled.
    drawArea(0, 0, 10, 10);
    // The page sits in the upper half of the second vertex's texture word, with the blend mode in
    // its bits 5 and 6. Mode 3 then adds 0x10 / 4 = 4 to the background's 0x40, giving 0x44 for
    // the second dot.
    uint32_t poly[] = {0x2C808080, vertex(500, 0), 0, vertex(510, 0), (3u << 5) << 16, vertex(500, 10), 0};
    primPoly3FT(poly);
    uint32_t dot2[] = {0x6A101010, vertex(2, 2)};
    rasterDot(dot2);
    EXPECT_EQ(at(2, 2), 0x01444444u);
}

// The sprite tests draw from pages set up directly in the record.
void page(uint32_t x, uint32_t y, uint32_t depth)
{
    gpu->texPageX = x;
    gpu->texPageY = y;
    // Depth codes are 0 for 4-bit, 1 for 8-bit and 2 for 15-bit texels; 3 draws like 2.
    gpu->texDepth = depth;
}

// Packs the coordinates into the colour, so a mismatch tells which texel was read. The 8 in the
// low byte keeps texel (0, 0) from being zero and so transparent. Coordinates wrap at 256: u 260
// is stored as 4.
uint32_t texel15(int u, int v) { return 0x00000008 | ((u & 0xFF) << 16) | ((v & 0xFF) << 8); }

TEST_F(RasterTest, SpriteReadsPastThePageWidth)
{
    page(64, 0, 2);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            at(64 + 250 + c, r) = texel15(250 + c, r);
    // Command 0x7D has the raw bit, so texels arrive unmodulated and can be compared directly. u
    // runs from 250 to 265 without folding back at 256, which reads columns 314 to 329.
    uint32_t packet[] = {0x7D000000, vertex(400, 300), texcoord(250, 0)};
    primSprite16x16(packet);
    EXPECT_EQ(written(), block(400, 300, 16, 16) + block(314, 0, 16, 16));
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            ASSERT_EQ(at(400 + c, 300 + r), texel15(250 + c, r)) << c << "," << r;
}

TEST_F(RasterTest, EightBitSpriteStartsOnTheHighByte)
{
    page(128, 0, 1);
    const uint32_t clut = 480 << 6;
    for (int i = 0; i < 256; ++i)
        at(i, 480) = 0x00050000 | i;
    // Byte t of row r holds r * 16 + t, low byte first. Texels 1 .. 8 touch five halfwords; for r
    // 2 and c 3 the index is 36, whose CLUT entry is 0x00050024.
    for (int r = 0; r < 8; ++r)
        for (int h = 0; h < 5; ++h)
            gpu->vram[r][128 + h] = static_cast<uint16_t>((r * 16 + 2 * h) | (r * 16 + 2 * h + 1) << 8);
    uint32_t packet[] = {0x75000000, vertex(0, 0), texcoord(1, 0, clut)};
    primSprite08x08(packet);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            ASSERT_EQ(at(c, r), 0x00050000u | (r * 16 + 1 + c)) << c << "," << r;
}

TEST_F(RasterTest, FourBitSpriteTakesNibblesFromVram)
{
    page(192, 256, 0);
    const uint32_t clut = (490 << 6) | 1; // column 16
    for (int i = 0; i < 16; ++i)
        at(16 + i, 490) = 0x00000100 * (i + 1);
    for (int r = 0; r < 8; ++r)
        for (int h = 0; h < 3; ++h)
            gpu->vram[256 + r][192 + h] = static_cast<uint16_t>(0x3210 + 0x1111 * ((r + h) & 3));
    // Rendering over the page changes the surface only.
    uint32_t cover[] = {0x60FFFFFF, vertex(192, 256), vertex(8, 8)};
    rasterRect(cover);
    uint32_t packet[] = {0x7D000000, vertex(0, 0), texcoord(2, 0, clut)};
    primSprite16x16(packet);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            int t = 2 + c;
            // Four texels per halfword, lowest nibble first. For r 1 and c 3, t is 5: halfword 1
            // holds 0x3210 + 0x2222 = 0x5432, and shifting by 4 gives nibble 3, drawn as
            // 0x00000400.
            uint32_t nibble = ((0x3210 + 0x1111 * ((r + t / 4) & 3)) >> (4 * (t & 3))) & 15;
            ASSERT_EQ(at(c, r), 0x00000100u * (nibble + 1)) << c << "," << r;
        }
}

TEST_F(RasterTest, SpriteAfterATexturedPolygonUsesItsPage)
{
    drawArea(0, 0, 50, 50);
    // Culled, but its page (x 512, 15-bit) is applied.
    uint32_t poly[] = {0x2C808080, vertex(500, 0), 0, vertex(510, 0), (8u | 2u << 7) << 16, vertex(500, 10), 0};
    primPoly3FT(poly);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            at(512 + 3 + c, 5 + r) = texel15(c, r);
    uint32_t packet[] = {0x75000000, vertex(0, 0), texcoord(3, 5)};
    primSprite08x08(packet);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            ASSERT_EQ(at(c, r), texel15(c, r)) << c << "," << r;
}

TEST_F(RasterTest, DepthThreeDrawsAsFifteenBit)
{
    page(0, 256, 3);
    at(4, 256) = 0x00ABCDEF;
    // The CLUT field 0xFFFF names row 1023, below VRAM; the sprite still appears because this
    // depth does not use a CLUT.
    uint32_t packet[] = {0x65000000, vertex(20, 20), texcoord(4, 0, 0xFFFF), vertex(1, 1)};
    primSprite(packet);
    EXPECT_EQ(at(20, 20), 0x00ABCDEFu);
    EXPECT_EQ(written(), PixelSet({{20, 20}, {4, 256}}));
}

TEST_F(RasterTest, ClutBelowVramDrawsNoSprite)
{
    for (uint32_t depth : {0u, 1u}) {
        page(0, 0, depth);
        uint32_t packet[] = {0x7D000000, vertex(20, 20), texcoord(0, 0, 512 << 6)};
        primSprite16x16(packet);
        EXPECT_TRUE(written().empty()) << depth;
    }
}

TEST_F(RasterTest, SpriteModulatesSkipsZeroAndBlendsWithTheStatusMode)
{
    page(512, 0, 2);
    at(512, 0) = 0x00808080;
    at(513, 0) = 0;
    at(514, 0) = 0x80808080;
    uint32_t plain[] = {0x64404040, vertex(0, 0), texcoord(0, 0), vertex(3, 1)};
    primSprite(plain);
    // 0x80 is the neutral factor: 0x80 * 0x40 / 0x80 = 0x40. A texel's top bit is carried to the
    // surface, and a zero texel leaves the background.
    EXPECT_EQ(at(0, 0), 0x00404040u);
    EXPECT_EQ(at(1, 0), BACKGROUND);
    EXPECT_EQ(at(2, 0), 0x80404040u);
    gpu->gpuStat |= 1 << 5;
    // 0x67 is raw and semi-transparent, so the zero colour does not darken. Mode 1 adds, but only
    // where the texel has its top bit: column 2 gets 0x40 + 0x80 = 0xC0, while column 0 is drawn
    // opaque.
    uint32_t semi[] = {0x67000000, vertex(0, 1), texcoord(0, 0), vertex(3, 1)};
    primSprite(semi);
    EXPECT_EQ(at(0, 1), 0x00808080u);
    EXPECT_EQ(at(1, 1), BACKGROUND);
    EXPECT_EQ(at(2, 1), 0x80C0C0C0u);
}

TEST_F(RasterTest, SpriteSkipsTexelRowsBelowVram)
{
    page(0, 256, 0);
    const uint32_t clut = 100 << 6;
    // No entry is zero, so the texels are drawn whatever indices VRAM holds, and written() shows
    // the sprite's full extent.
    for (int i = 0; i < 16; ++i)
        at(i, 100) = 0x00200000 | (i + 1);
    uint32_t packet[] = {0x7D000000, vertex(300, 0), texcoord(0, 250, clut)};
    primSprite16x16(packet);
    // Texture rows 506 .. 511 exist; the rest of the sprite is left alone.
    EXPECT_EQ(written(), block(300, 0, 16, 6) + block(0, 100, 16, 1));
    paint(BACKGROUND);
    page(0, 256, 2);
    for (int r = 506; r < 512; ++r)
        for (int c = 0; c < 16; ++c)
            at(c, r) = 0x00300000 | c;
    primSprite16x16(packet);
    EXPECT_EQ(written(), block(300, 0, 16, 6) + block(0, 506, 16, 6));
}

TEST_F(RasterTest, SpriteTexelColumnsWrapPastVram)
{
    page(960, 0, 2);
    for (int c = 0; c < 8; ++c)
        at((960 + 100 + c) & 1023, 0) = texel15(c, 0);
    uint32_t packet[] = {0x75000000, vertex(200, 200), texcoord(100, 0)};
    primSprite08x08(packet);
    for (int c = 0; c < 8; ++c)
        ASSERT_EQ(at(200 + c, 200), texel15(c, 0)) << c;
    page(960, 0, 1);
    const uint32_t clut = 300 << 6;
    for (int i = 0; i < 256; ++i)
        at(i, 300) = 0x00700000 | i;
    // Page row 1 lands on screen row 202. The first texel, u 255, is the high byte of halfword
    // 127, so 0x41 and 0x42 here become the sprite's second and third columns.
    gpu->vram[1][(960 + 255 / 2 + 1) & 1023] = 0x4241;
    uint32_t eight[] = {0x75000000, vertex(200, 201), texcoord(255, 0, clut)};
    primSprite08x08(eight);
    // Texel u 256 is halfword 128 of the page: column 1088 wraps to 64.
    EXPECT_EQ(at(201, 202), 0x00700041u);
    EXPECT_EQ(at(202, 202), 0x00700042u);
}

TEST_F(RasterTest, SpriteIsClippedAndOffsetInThirtyTwoBits)
{
    page(512, 0, 2);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            at(512 + c, r) = texel15(c, r);
    drawArea(2, 3, 1023, 511);
    gpu->drawOffX = -10;
    gpu->drawOffY = -1;
    uint32_t packet[] = {0x7D000000, vertex(6, 0), texcoord(0, 0)};
    primSprite16x16(packet);
    // Corner (-4, -1): columns from 2, rows from 3.
    EXPECT_EQ(written(), block(2, 3, 10, 12) + block(512, 0, 16, 16));
    // Clipped pixels still advance the texture: column 2 lies 6 past the corner at -4 and row 3
    // lies 4 past the one at -1, hence texel (6, 4).
    EXPECT_EQ(at(2, 3), texel15(6, 4));
    EXPECT_EQ(at(11, 14), texel15(15, 15));
}

TEST_F(RasterTest, HugeAndEmptySpritesStayInside)
{
    page(960, 256, 0);
    // The CLUT takes columns 1008 .. 1023 of the last row, right up to the end of VRAM.
    const uint32_t clut = (511 << 6) | 63;
    for (int i = 0; i < 16; ++i)
        at(1008 + i, 511) = 0x00100000 | (i + 1);
    drawArea(0, 0, 99, 99);
    uint32_t huge[] = {0x65000000, vertex(-5, -5), texcoord(255, 0, clut), vertex(32767, 32767)};
    primSprite(huge);
    EXPECT_EQ(written(), block(0, 0, 100, 100) + block(1008, 511, 16, 1));
    paint(BACKGROUND);
    uint32_t empty[] = {0x65000000, vertex(5, 5), texcoord(0, 0, clut), vertex(0, 16)};
    primSprite(empty);
    uint32_t negative[] = {0x65000000, vertex(5, 5), texcoord(0, 0, clut), vertex(16, -1)};
    primSprite(negative);
    EXPECT_TRUE(written().empty());
}

TEST_F(RasterTest, SpriteHandlersLogUnderTheSpriteSource)
{
    page(0, 0, 2);
    std::string log = rasterLogOf("raster-sprite.log", [] {
        uint32_t fixed[] = {0x75000000, vertex(-3, 7), texcoord(9, 200)};
        primSprite08x08(fixed);
        uint32_t sized[] = {0x66123456, vertex(1, 2), texcoord(3, 4), vertex(24, 5)};
        primSprite(sized);
    });
    const char* lines[] = {"[src/gpu/sprite]", ": primSprite08x08:1\n", ": - id:75000000\n", ": - xy:-3, 7\n",
                           ": - uv:9, 200\n", ": primSprite024x005:2\n", ": - id:66123456\n"};
    size_t from = 0;
    for (const char* line : lines) {
        size_t found = log.find(line, from);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        // The search goes on from the last match, so the strings must appear in this order; other
        // text may stand between them.
        from = found;
    }
}

TEST_F(RasterTest, GoldenModulatedSemiTransparentSprite)
{
    // An 8-bit page at (640, 0) whose CLUT mixes opaque, flagged and zero entries.
    page(640, 0, 1);
    gpu->gpuStat |= 3 << 5;
    // Multiples of 7 are transparent, other multiples of 3 carry the flag that turns blending on,
    // and the rest are opaque: 21 is zero, 9 is flagged, 10 is plain.
    for (int i = 0; i < 256; ++i)
        at(i, 400) = i % 7 == 0 ? 0 : (i % 3 == 0 ? 0x80000000u : 0u) | (i << 16) | ((255 - i) << 8) | (i * 3 & 255);
    for (int r = 0; r < 32; ++r)
        for (int h = 0; h < 16; ++h)
            gpu->vram[r][640 + h] = static_cast<uint16_t>(((r * 8 + h) & 255) | (((r + h * 8) & 255) << 8));
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c)
            at(c, r) = 0x00000000 | (c * 8) << 8 | r * 8;
    // The colour scales the three channels differently: 0xC0, 0x80 and 0x40 are factors of 1.5, 1
    // and 0.5.
    uint32_t packet[] = {0x66C08040, vertex(2, 3), texcoord(5, 1, 400 << 6), vertex(28, 27)};
    primSprite(packet);
    expectGolden("sprite_8bit_semi");
}

} // namespace
