// The span and run fillers against the per-pixel path they stand for: random
// span tables, rectangles and sprites over a random surface, drawn once by
// the fillers and once pixel by pixel through pixelPlotMode / texelPlot, in
// every combination of depth, shading, raw texture, blend and blend mode.
#include <random>
#include <vector>

#include "gpu_raster_fixture.h"
#include "gpu/sprite.h"

namespace {

constexpr uint32_t CMD_RAW = 0x01000000;
constexpr uint32_t CMD_SEMI = 0x02000000;

// The generator starts from the same seed in each test, so a failing case comes back on the next
// run. The cases of a test share one stream: an added, dropped or reordered draw changes those
// after it.
struct SpanTest : RasterTest {
    std::mt19937 random { 28 };

    // Uniform over 0 .. below - 1. below must be at least 1, since 0 - 1 wraps and would let
    // through the whole 32-bit range.
    uint32_t next(uint32_t below) { return std::uniform_int_distribution<uint32_t>(0, below - 1)(random); }

    // Random words with random flag bytes, a few of them 0 (a transparent
    // texel) or with only a flag byte; the 16-bit VRAM random too.
    void scramble()
    {
        for (int y = 0; y < VRAM_HEIGHT; ++y)
            for (int x = 0; x < VRAM_WIDTH; ++x) {
                uint32_t word = static_cast<uint32_t>(random());
                uint32_t kind = next(16);
                // Of 16 kinds, one gives 0, one a flag byte alone, six a colour with its flag byte
                // clear and eight the word as it came, so transparent, opaque and flagged texels
                // turn up in number.
                at(x, y) = kind == 0 ? 0 : kind == 1 ? (word & 0xFF000000) : kind < 8 ? (word & 0x00FFFFFF) : word;
                gpu->vram[y][x] = static_cast<uint16_t>(random());
            }
    }

    std::vector<uint32_t> surfaceCopy() const
    {
        // Relies on the rows of the surface lying one after another: index i is column i %
        // VRAM_WIDTH of storage row i / VRAM_WIDTH.
        const uint32_t* first = &gpu->surface[0][0];
        return std::vector<uint32_t>(first, first + VRAM_WIDTH * VRAM_HEIGHT);
    }

    void restore(const std::vector<uint32_t>& words) const
    {
        std::copy(words.begin(), words.end(), &gpu->surface[0][0]);
    }

    // A span table of random rows, some empty, some reaching past the
    // drawing area, in a random drawing area.
    void randomSpans()
    {
        drawArea(static_cast<int>(next(200)), static_cast<int>(next(100)), 400 + static_cast<int>(next(624)),
                 300 + static_cast<int>(next(212)));
        gpu->spanTop = static_cast<int32_t>(next(200));
        // spanBottom is exclusive and at most 199 + 1 + 299 = 499; the table has at least one row.
        gpu->spanBottom = gpu->spanTop + 1 + static_cast<int32_t>(next(300));
        for (int32_t y = gpu->spanTop; y < gpu->spanBottom; ++y) {
            SpanRow& row = gpu->spanTable[y];
            row.xMin = static_cast<int32_t>(next(900));
            // xMax is exclusive. One row in eight ends before it starts, and a width that comes
            // out as 0 is empty too; the furthest end is 899 + 123 = 1022, still inside the
            // surface.
            row.xMax = next(8) == 0 ? row.xMin - 1 : row.xMin + static_cast<int32_t>(next(124));
            row.uL = static_cast<int32_t>(next(256 << 16));
            row.uR = static_cast<int32_t>(next(256 << 16));
            row.vL = static_cast<int32_t>(next(256 << 16));
            row.vR = static_cast<int32_t>(next(256 << 16));
            row.colourL = static_cast<int32_t>(random() & 0xFFFFFF);
            row.colourR = static_cast<int32_t>(random() & 0xFFFFFF);
        }
    }

    // The columns of row y the fillers cover, or none.
    static bool rowColumns(int32_t y, int32_t& from, int32_t& to)
    {
        const SpanRow& row = gpu->spanTable[y];
        from = std::max(row.xMin, gpu->drawLeft);
        // drawRight is inclusive and xMax exclusive, hence the 1: with drawRight 400 a longer row
        // gets to = 401, and column 400 is still drawn.
        to = std::min(row.xMax, gpu->drawRight + 1);
        // A true result guarantees a row at least one pixel wide, which texturedByPixel needs
        // before it divides by the width. from and to are written either way but only mean
        // something when it is true.
        return y >= gpu->drawTop && y <= gpu->drawBottom && row.xMin < row.xMax && from < to;
    }

    static uint32_t fetch(uint32_t depth, int32_t px, int32_t py, int32_t tx, int32_t ty, RasterClut clut)
    {
        // Depths other than 4 and 8 read 15-bit texels, which take no CLUT; the tests pass 16 for
        // them.
        if (depth == 4)
            return texelFetch4(px, py, tx, ty, clut);
        if (depth == 8)
            return texelFetch8(px, py, tx, ty, clut);
        return texelFetch15(px, py, tx, ty);
    }

    // The span table textured pixel by pixel: u and v stepped across each
    // row from its ends, v rounded to the nearest texel row, the gouraud
    // colour from the row's ends.
    static void texturedByPixel(bool shaded, uint32_t command, uint32_t mode, int32_t px, int32_t py,
                                uint32_t depth, uint32_t clutField)
    {
        RasterClut clut = rasterClut(clutField);
        // A CLUT field below VRAM draws nothing, whatever the depth.
        if (!clut.row)
            return;
        for (int32_t y = gpu->spanTop; y < gpu->spanBottom; ++y) {
            int32_t from, to;
            if (!rowColumns(y, from, to))
                continue;
            const SpanRow& row = gpu->spanTable[y];
            int32_t width = row.xMax - row.xMin;
            // The steps divide by the unclipped width and drop the remainder: a difference of
            // 0x10000 over 3 pixels steps by 21845 and is at 43690 on the last pixel. A more exact
            // step here could pick other texels.
            int32_t du = (row.uR - row.uL) / width, dv = (row.vR - row.vL) / width;
            RasterShade shade = rasterShade(rasterSwapRedBlue(static_cast<uint32_t>(row.colourL)),
                                            rasterSwapRedBlue(static_cast<uint32_t>(row.colourR)), width);
            for (int32_t x = from; x < to; ++x) {
                // Counted from the row's own start, not from the clipped one: with xMin 100 and
                // drawLeft 120 the first pixel has k = 20 and lies 20 steps into the gradients.
                int32_t k = x - row.xMin;
                // Half a texel is added to u here and to v in the fetch below, so the shift by 16
                // rounds both to the nearest: 0x1C000 (1.75) becomes 0x24000 and gives texel 2.
                int32_t u = row.uL + 0x8000 + k * du, v = row.vL + k * dv;
                RasterShade at = shade;
                at.r += k * shade.dr;
                at.g += k * shade.dg;
                at.b += k * shade.db;
                uint32_t texel = fetch(depth, px, py, u >> 16, (v + 0x8000) >> 16, clut);
                texelPlot(command, mode, texel, &surfaceRow(y)[x], shaded ? at.packet() : command);
            }
        }
    }

    static void flatByPixel(uint32_t command, uint32_t colour)
    {
        // No blend mode is passed in: pixelPlot goes by the one in gpu->gpuStat, so the caller
        // sets that first.
        for (int32_t y = gpu->spanTop; y < gpu->spanBottom; ++y) {
            int32_t from, to;
            if (!rowColumns(y, from, to))
                continue;
            for (int32_t x = from; x < to; ++x)
                pixelPlot(&surfaceRow(y)[x], command, colour);
        }
    }

    // The filler's picture and the per-pixel one from the same surface.
    template <typename Filler, typename ByPixel>
    void expectSame(Filler filler, ByPixel byPixel, const char* what)
    {
        std::vector<uint32_t> before = surfaceCopy();
        byPixel();
        std::vector<uint32_t> expected = surfaceCopy();
        // Both pictures must start from the same words, because blending reads what is already on
        // the surface. The filler runs second and its picture stays, so the next case starts from
        // it.
        restore(before);
        filler();
        std::vector<uint32_t> got = surfaceCopy();
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != expected[i] && differing++ == 0)
                first = i;
        // The surface is stored bottom row first, so the index is turned back into a screen row:
        // 2050 is x 2, row 512 - 1 - 2 = 509. Being first in storage order, it lies in the lowest
        // row that differs.
        EXPECT_EQ(differing, 0u) << what << ": first at x " << first % VRAM_WIDTH << ", row "
                                 << VRAM_HEIGHT - 1 - static_cast<int>(first / VRAM_WIDTH) << ": "
                                 << std::hex << got[first] << " instead of " << expected[first];
    }
};

// The colours a textured command may carry: neutral (modulates nothing), and
// random ones, some above 128 so that the modulation saturates.
constexpr uint32_t COLOURS[] = { 0x808080, 0x2A90F0, 0xFFFFFF, 0x00807F };

TEST_F(SpanTest, TexturedSpansMatchThePerPixelPathInEveryMode)
{
    scramble();
    for (uint32_t depth : { 4u, 8u, 16u })
        for (bool shaded : { false, true })
            for (uint32_t bits : { 0u, CMD_RAW, CMD_SEMI, CMD_RAW | CMD_SEMI })
                for (uint32_t mode = 0; mode < 4; ++mode)
                    for (uint32_t colour : COLOURS) {
                        // Without the semi bit the mode has no say, and gouraud colours come from
                        // the rows, so repeats are skipped. That leaves 10 pairs of bits and mode,
                        // each with 4 flat colours and 1 shaded run: 150 cases over the three
                        // depths.
                        if ((!(bits & CMD_SEMI) && mode > 0) || (shaded && colour != COLOURS[0]))
                            continue;
                        randomSpans();
                        uint32_t command = 0x24000000 | bits | colour;
                        int32_t px = static_cast<int32_t>(next(16)) * 64, py = static_cast<int32_t>(next(2)) * 256;
                        // Fifteen bits keep the CLUT row, bits 6 and up, within 0 .. 511, so it
                        // lies inside VRAM.
                        uint32_t clut = next(1 << 15);
                        std::string what = "depth " + std::to_string(depth) + (shaded ? " gouraud" : " flat") +
                                           " bits " + std::to_string(bits >> 24) + " mode " + std::to_string(mode) +
                                           " colour " + std::to_string(colour);
                        auto filler = [&] {
                            if (shaded)
                                spanFillGT(command, mode, px, py, depth, clut);
                            else
                                spanFillT(command, mode, px, py, depth, clut);
                        };
                        expectSame(filler, [&] { texturedByPixel(shaded, command, mode, px, py, depth, clut); },
                                   what.c_str());
                    }
}

TEST_F(SpanTest, FlatSpansMatchThePerPixelPathInEveryMode)
{
    scramble();
    for (uint32_t bits : { 0u, CMD_SEMI })
        for (uint32_t mode = 0; mode < 4; ++mode)
            for (int round = 0; round < 3; ++round) {
                randomSpans();
                // spanFill and pixelPlot are given no mode, unlike the textured fillers, so it
                // goes into the status word before either runs.
                GPU_STAT_SEMI_MODE.set(gpu->gpuStat, mode);
                uint32_t command = 0x20000000 | bits | (static_cast<uint32_t>(random()) & 0xFFFFFF);
                uint32_t colour = rasterFlatColour(command);
                std::string what = "bits " + std::to_string(bits >> 24) + " mode " + std::to_string(mode);
                expectSame([&] { spanFill(command, colour); }, [&] { flatByPixel(command, colour); }, what.c_str());
            }
}

// Rectangles of every width from 1 to 19 (the run fillers' word groups and
// their tails) and larger ones, some cut by the drawing area.
TEST_F(SpanTest, FlatRectanglesMatchThePerPixelPathInEveryMode)
{
    scramble();
    for (uint32_t bits : { 0u, CMD_SEMI })
        for (uint32_t mode = 0; mode < 4; ++mode)
            for (int width = 1; width < 24; width += width < 19 ? 1 : 37) {
                drawArea(8 + static_cast<int>(next(8)), 4, 300 + static_cast<int>(next(40)), 200);
                GPU_STAT_SEMI_MODE.set(gpu->gpuStat, mode);
                uint32_t command = 0x60000000 | bits | (static_cast<uint32_t>(random()) & 0xFFFFFF);
                int32_t x = static_cast<int32_t>(next(320)), y = static_cast<int32_t>(next(200));
                int32_t height = 1 + static_cast<int32_t>(next(9));
                uint32_t packet[3] = { command, vertex(x, y), vertex(width, height) };
                // No drawing offset is added here, so the comparison holds only while the offsets
                // in gpu are 0. The loop ends are inclusive, as the area's edges are: x 10 with
                // width 4 covers columns 10 .. 13.
                auto byPixel = [&] {
                    for (int32_t r = std::max(y, gpu->drawTop); r <= std::min(y + height - 1, gpu->drawBottom); ++r)
                        for (int32_t c = std::max(x, gpu->drawLeft); c <= std::min(x + width - 1, gpu->drawRight); ++c)
                            pixelPlot(&surfaceRow(r)[c], command, rasterFlatColour(command));
                };
                std::string what = "rectangle " + std::to_string(width) + " mode " + std::to_string(mode);
                expectSame([&] { rasterRect(packet); }, byPixel, what.c_str());
            }
}

TEST_F(SpanTest, SpritesMatchThePerPixelPathInEveryMode)
{
    scramble();
    for (uint32_t depth : { 4u, 8u, 16u })
        for (uint32_t bits : { 0u, CMD_RAW, CMD_SEMI, CMD_RAW | CMD_SEMI })
            for (uint32_t mode = 0; mode < 4; ++mode)
                for (uint32_t colour : COLOURS) {
                    if (!(bits & CMD_SEMI) && mode > 0)
                        continue;
                    drawArea(0, 0, 500 + static_cast<int>(next(100)), 400 + static_cast<int>(next(100)));
                    // The spriteFetch functions take neither page nor mode as arguments, so both
                    // are put in the record before they run.
                    gpu->texPageX = next(16) * 64;
                    gpu->texPageY = next(2) * 256;
                    GPU_STAT_SEMI_MODE.set(gpu->gpuStat, mode);
                    uint32_t command = 0x64000000 | bits | colour;
                    int32_t x = static_cast<int32_t>(next(560)), y = static_cast<int32_t>(next(460));
                    int32_t width = 1 + static_cast<int32_t>(next(64)), height = 1 + static_cast<int32_t>(next(64));
                    // u + c and v + r reach 255 + 63 = 318, beyond the 256 texels of a page. On a
                    // page at row 256 that means rows below VRAM, where both paths must agree too.
                    uint32_t u = next(256), v = next(256), clut = next(1 << 15);
                    auto filler = [&] {
                        if (depth == 4)
                            spriteFetch4(x, y, width, height, u, v, clut, command);
                        else if (depth == 8)
                            spriteFetch8(x, y, width, height, u, v, clut, command);
                        else
                            spriteFetch15(x, y, width, height, u, v, command);
                    };
                    auto byPixel = [&] {
                        RasterClut table = rasterClut(clut);
                        // Only the indexed depths need a CLUT; a 15-bit sprite is drawn whatever
                        // the field says.
                        if (depth != 16 && !table.row)
                            return;
                        auto px = static_cast<int32_t>(gpu->texPageX), py = static_cast<int32_t>(gpu->texPageY);
                        for (int32_t r = 0; r < height && y + r <= gpu->drawBottom; ++r)
                            for (int32_t c = 0; c < width && x + c <= gpu->drawRight; ++c) {
                                uint32_t texel = fetch(depth, px, py, static_cast<int32_t>(u) + c,
                                                       static_cast<int32_t>(v) + r, table);
                                texelPlot(command, mode, texel, &surfaceRow(y + r)[x + c], command);
                            }
                    };
                    std::string what = "sprite depth " + std::to_string(depth) + " bits " +
                                       std::to_string(bits >> 24) + " mode " + std::to_string(mode);
                    expectSame(filler, byPixel, what.c_str());
                }
}

} // namespace
