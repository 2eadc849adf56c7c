/*
 * Checks which pixels line and polyline packets write to the GPU surface, and in what colour. Each
 * test builds its packet by hand, calls the raster or packet function directly, and compares the
 * set of written pixels and some of their values. The surface starts at 0x40 per channel, on which
 * the blending results depend, and a drawn pixel has 0x01 in its top byte. Written pixels add up
 * within a test. The polyline functions also return how many words they took.
 */
#include "gpu_raster_fixture.h"

#include "gpu/packet.h"
#include "gpu/table.h"

namespace {

constexpr uint32_t FLAT = 0x00CC6633; // packet order; 5-bit cut 0x003060C8 in surface order

struct LineCase {
    const char* name;
    int ax, ay, bx, by;
    // Left, top, right and bottom, all inclusive. The expected pixels are surface positions, after
    // the offset and the clipping.
    int area[4];
    int offX, offY;
    PixelSet expected;
};

std::vector<LineCase> lineCases()
{
    using T = RasterTest;
    // A line that spans too far is dropped whole, not clipped: 1023 columns (-100 to 923) still
    // draw, 512 rows (0 to 512) do not. In the shallow case y is x / 3 rounded, so rows 0, 0, 1,
    // 1, and swapping the ends must give the same pixels.
    return {
        {"Shallow", 0, 0, 3, 1, {0, 0, 1023, 511}, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {"ShallowReversed", 3, 1, 0, 0, {0, 0, 1023, 511}, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {"Steep", 0, 0, 1, 3, {0, 0, 1023, 511}, 0, 0, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {"Diagonal", 0, 3, 3, 0, {0, 0, 1023, 511}, 0, 0, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
        {"OnePixel", 5, 5, 5, 5, {0, 0, 1023, 511}, 0, 0, {{5, 5}}},
        {"ClippedBothEnds", -2, 0, 9, 0, {0, 0, 3, 511}, 0, 0, T::run(0, 0, 3)},
        {"AreaIsInclusive", 0, 7, 10, 7, {10, 7, 10, 7}, 0, 0, {{10, 7}}},
        {"Offset", 0, 0, 3, 1, {0, 0, 1023, 511}, 10, 20, {{10, 20}, {11, 20}, {12, 21}, {13, 21}}},
        {"BeyondReachIsSkipped", -30000, 5, 30000, 5, {0, 0, 1023, 511}, 0, 0, {}},
        {"TallerThanReachIsSkipped", 3, 0, 3, 512, {0, 0, 1023, 1023}, 0, 0, {}},
        {"LongestReach", -100, 5, 923, 5, {0, 0, 1023, 511}, 0, 0, T::run(5, 0, 923)},
        {"PastLastRow", 0, 510, 0, 515, {0, 0, 1023, 1023}, 0, 0, {{0, 510}, {0, 511}}},
        {"WrapsIn16Bits", 32767, 0, 32767, 0, {0, 0, 1023, 511}, 1, 0, {}},
    };
}

class FlatLine : public RasterTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(FlatLine, WritesBothEndsAndEveryStep)
{
    const LineCase& c = GetParam();
    drawArea(c.area[0], c.area[1], c.area[2], c.area[3]);
    gpu->drawOffX = c.offX;
    gpu->drawOffY = c.offY;
    uint32_t packet[] = {0x40000000 | FLAT, vertex(c.ax, c.ay), vertex(c.bx, c.by)};
    rasterLineF(packet);
    EXPECT_EQ(written(), c.expected);
    for (auto [x, y] : c.expected)
        ASSERT_EQ(at(x, y), 0x013060C8u) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Raster, FlatLine, ::testing::ValuesIn(lineCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RasterTest, GouraudLineKeepsEightBitsAndSteps)
{
    // Red 0 -> 0x40 and green 0x40 -> 0 over four steps.
    uint32_t packet[] = {0x50004000, vertex(0, 0), 0x000040, vertex(4, 0)};
    rasterLineG(packet);
    EXPECT_EQ(written(), run(0, 0, 4));
    for (uint32_t k = 0; k <= 4; ++k)
        EXPECT_EQ(at(k, 0), 0x01000000u | (16 * k) << 16 | (64 - 16 * k) << 8) << k;
}

TEST_F(RasterTest, GouraudLineOfOnePixelTakesTheFirstColour)
{
    // With no steps between the ends, the second colour, white, must not show. Red 0x56, green
    // 0x34 and blue 0x12 arrive whole: a shaded line does not cut them to five bits as a flat one
    // does.
    uint32_t packet[] = {0x50123456, vertex(7, 7), 0xFFFFFF, vertex(7, 7)};
    rasterLineG(packet);
    EXPECT_EQ(written(), PixelSet({{7, 7}}));
    EXPECT_EQ(at(7, 7), 0x01563412u);
}

TEST_F(RasterTest, SemiTransparentLineUsesTheStatusMode)
{
    // The blend mode comes from status bits 5 and 6, while bit 25 of the command turns blending
    // on. Background 0x40 minus 0x10 leaves 0x30.
    gpu->gpuStat |= 2 << 5; // subtract
    uint32_t packet[] = {0x42101010, vertex(0, 0), vertex(2, 0)};
    rasterLineF(packet);
    for (int x = 0; x <= 2; ++x)
        EXPECT_EQ(at(x, 0), 0x01303030u);
}

using PolylineTest = RasterTest;

TEST_F(PolylineTest, FlatPolylineDrawsSharedVerticesTwice)
{
    // Mode 0 over 0x40 with 0x80: once 0x60, twice 0x70.
    uint32_t packet[] = {0x4A808080, vertex(0, 0), vertex(4, 0), vertex(4, 4), POLYLINE_END, 0x12345678};
    // The count covers the command, three vertices and the end word; the sixth word belongs to
    // whatever follows.
    EXPECT_EQ(primLinePF(packet, std::size(packet)), 5u);
    EXPECT_EQ(written(), run(0, 0, 4) + PixelSet({{4, 1}, {4, 2}, {4, 3}, {4, 4}}));
    EXPECT_EQ(at(4, 0), 0x01707070u);
    EXPECT_EQ(at(0, 0), 0x01606060u);
    EXPECT_EQ(at(4, 4), 0x01606060u);
}

TEST_F(PolylineTest, FlatPolylineEndingAtOnceDrawsNothing)
{
    uint32_t packet[] = {0x48FFFFFF, POLYLINE_END, vertex(0, 0), vertex(5, 5)};
    EXPECT_EQ(primLinePF(packet, std::size(packet)), 2u);
    EXPECT_TRUE(written().empty());
    uint32_t single[] = {0x4CFFFFFF, vertex(3, 3), POLYLINE_END};
    EXPECT_EQ(primLinePF(single, std::size(single)), 3u);
    EXPECT_TRUE(written().empty());
}

TEST_F(PolylineTest, OnlyTheExactEndWordEndsAPolyline)
{
    // Near misses of the end word are far-off vertices: their segments are
    // beyond the console's reach and not drawn, but they count.
    uint32_t packet[] = {0x48FFFFFF, vertex(0, 0), 0x55555554, 0xD5555555, POLYLINE_END};
    EXPECT_EQ(primLinePF(packet, std::size(packet)), 5u);
    EXPECT_TRUE(written().empty());
    // 0x00050002 is the plain vertex (2, 5), so the second segment runs down column 2 and ends in
    // white cut to 0xF8.
    uint32_t near[] = {0x48FFFFFF, vertex(0, 0), vertex(2, 0), 0x00050002, POLYLINE_END};
    EXPECT_EQ(primLinePF(near, std::size(near)), 5u);
    EXPECT_EQ(at(0, 0), 0x01F8F8F8u);
    EXPECT_EQ(at(2, 5), 0x01F8F8F8u);
}

TEST_F(PolylineTest, GouraudPolylineTakesEachSegmentsColours)
{
    uint32_t packet[] = {0x58000000, vertex(0, 0), 0x000040, vertex(4, 0), 0x000000, vertex(4, 4),
                         POLYLINE_END};
    EXPECT_EQ(primLinePG(packet, std::size(packet)), 7u);
    for (uint32_t k = 0; k <= 4; ++k) {
        EXPECT_EQ(at(k, 0), 0x01000000u | (16 * k) << 16) << k;
        EXPECT_EQ(at(4, k), 0x01000000u | (64 - 16 * k) << 16) << k;
    }
}

TEST_F(PolylineTest, SemiTransparentGouraudPolylineBlendsEverySegment)
{
    // The colour words after the first carry no command bits: bit 25 comes from the first.
    uint32_t packet[] = {0x5A808080, vertex(0, 0), 0x808080, vertex(4, 0), 0x808080, vertex(4, 4),
                         0x808080, vertex(0, 4), POLYLINE_END};
    EXPECT_EQ(primLinePG(packet, std::size(packet)), 9u);
    // The path stays open: column 0 between (0, 0) and (0, 4) is not drawn. Only the corners
    // shared by two segments blend twice.
    EXPECT_EQ(written(), run(0, 0, 4) + run(4, 0, 4) + PixelSet({{4, 1}, {4, 2}, {4, 3}}));
    EXPECT_EQ(at(1, 0), 0x01606060u);
    EXPECT_EQ(at(4, 2), 0x01606060u);
    EXPECT_EQ(at(2, 4), 0x01606060u);
    EXPECT_EQ(at(4, 0), 0x01707070u);
    EXPECT_EQ(at(4, 4), 0x01707070u);
}

TEST_F(PolylineTest, PolylineStopsAtTheLastWordAtHand)
{
    for (int i = 0; i < GPU_CMD_WORDS; ++i)
        gpu->cmdBuf[i] = i == 0 ? 0x48FFFFFF : vertex(i, 10);
    // There is no end word, so the word count alone stops the reading. Vertices sit at words 1 to
    // 15, hence columns 1 to 15.
    EXPECT_EQ(primLinePF(gpu->cmdBuf, GPU_CMD_WORDS), uint32_t(GPU_CMD_WORDS));
    EXPECT_EQ(written(), run(10, 1, 15));
    for (int i = 0; i < GPU_CMD_WORDS; ++i)
        gpu->cmdBuf[i] = i % 2 ? vertex(i, 20) : 0x58FFFFFF;
    EXPECT_EQ(primLinePG(gpu->cmdBuf, GPU_CMD_WORDS), uint32_t(GPU_CMD_WORDS));
    EXPECT_EQ(written(), run(10, 1, 15) + run(20, 1, 15));
}

TEST_F(PolylineTest, PolylineWithoutEndWordInMemoryStopsAfterAListNode)
{
    std::vector<uint32_t> words(1000, vertex(2, 2));
    words[0] = 0x48FFFFFF;
    // 1000 words are offered but 256 are taken, so a cap applies besides the count. With all
    // vertices at (2, 2) the picture is one pixel wherever reading stops; the returned count is
    // what shows the cap.
    EXPECT_EQ(primLinePF(words.data(), static_cast<uint32_t>(words.size())), 256u);
    EXPECT_EQ(written(), PixelSet({{2, 2}}));
}

TEST_F(PolylineTest, PolylineLogsEveryVertexUnderThePacketSource)
{
    std::string log = rasterLogOf("raster-polyline.log", [] {
        uint32_t packet[] = {0x58000010, vertex(1, -2), 0x000020, vertex(30, 4), POLYLINE_END};
        primLinePG(packet, std::size(packet));
    });
    EXPECT_NE(log.find("[src/gpu/packet]"), std::string::npos) << log;
    EXPECT_NE(log.find(": primLinePG\n"), std::string::npos) << log;
    // The command byte 0x58 is masked off the first colour, and coordinates print signed, padded
    // to four places.
    EXPECT_NE(log.find(": - (000010)(  1,  -2)\n"), std::string::npos) << log;
    EXPECT_NE(log.find(": - (000020)( 30,   4)\n"), std::string::npos) << log;
}

TEST_F(RasterTest, GoldenGouraudLineFan)
{
    // Lines from the centre to points around the block's border, steep and shallow, both directions.
    const int ends[][2] = {{0, 0}, {31, 0}, {31, 31}, {0, 31}, {10, 0}, {31, 9}, {20, 31}, {0, 22}, {16, 0}, {31, 16}};
    uint32_t colour = 0x0000FF;
    for (const auto& e : ends) {
        uint32_t packet[] = {0x50FFFFFF, vertex(15, 15), colour, vertex(e[0], e[1])};
        rasterLineG(packet);
        // Rotates the 24-bit colour left by five, so the lines end in 0x0000FF, 0x001FE0, 0x03FC00
        // and so on. Lines overlap near the centre, which makes their order part of the golden
        // picture.
        colour = ((colour << 5) | (colour >> 19)) & 0xFFFFFF;
    }
    expectGolden("line_g_fan");
}

} // namespace
