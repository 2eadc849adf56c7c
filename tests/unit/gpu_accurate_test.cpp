// The console's drawing rules under --accurate, driven through the GP0 port:
// each scene is drawn into a known VRAM and compared halfword for halfword
// with the picture the rules give, computed here pixel by pixel (coverage by
// pixel centres and the top-left rule, exact barycentric values, the dither
// matrix, the blend modes, the mask bits). The same scenes in the default
// mode show each rule off, and the two mends hold in both modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "gpu/api.h"
#include "gpu/raster/accurate.h"
#include "gpu/table.h"
#include "gpu_accurate_reference.h"

namespace {

// Used as the row length in the want index and as the loop bounds, so the expected picture and
// VRAM share one layout.
constexpr int W = VRAM_WIDTH;
constexpr int H = VRAM_HEIGHT;

using namespace accurate_reference;

// Packs a vertex, position or size as the port takes it, y in the upper half and x in the lower.
// The masks keep a negative x from spilling into y. xy(24, 8) gives 0x00080018.
uint32_t xy(int x, int y) { return (static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF); }

// Red sits in the lowest byte, so colour(100, 150, 203) is 0xCB9664. Nothing is masked, so each
// part must be 0 to 255; the top byte stays clear for the command that callers OR in.
uint32_t colour(int r, int g, int b) { return static_cast<uint32_t>(r | (g << 8) | (b << 16)); }

// Fixture that points the global gpu at a private record and keeps the expected picture beside it.
// A test sends a scene through the port, applies the same scene to want through expect() or
// draw(), then asks matches() to compare the two. A scene after the first needs its own reset(),
// since the record outlives it.
struct AccurateTest : ::testing::Test {
    ps1GPU* saved = nullptr;
    bool savedAccurate = false;
    // Row by row, y * W + x. Through put() it starts equal to VRAM, so pixels a test never
    // mentions are checked to be untouched.
    std::vector<uint16_t> want = std::vector<uint16_t>(W * H);

    // One record serves every test in the process, so whatever a scene leaves there lasts until
    // the memset in reset().
    static ps1GPU& record()
    {
        static ps1GPU state;
        return state;
    }

    void SetUp() override
    {
        // Both globals are saved before reset() overwrites them. As reset() is virtual, a derived
        // fixture is already in its own mode when the test body starts.
        saved = gpu;
        savedAccurate = settings.accurate;
        reset();
    }

    // A fresh GPU for the next scene.
    virtual void reset()
    {
        settings.accurate = true;
        gpu = &record();
        // Drops everything the last scene left in the record, a half-received packet included. It
        // also zeroes the fields that need another starting value, which is why they are assigned
        // straight after.
        std::memset(gpu, 0, sizeof(ps1GPU));
        gpu->gpuStat = GPU_STAT_RESET;
        // Must be in place again before the first gp0() word below, since the memset cleared it.
        gpu->packetLength = packetLengthAtReset;
        packetsAccurate();
        gpu->spanTop = VRAM_HEIGHT;
        gp0(0xE3000000);
        // The drawing area runs from (0, 0), set by the word above, to column 1023 and row 511
        // inclusive, so no scene is clipped by it.
        gp0(0xE4000000 | (511u << 10) | 1023u);
        // A known background: a colour per position, bit 15 on every third.
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                put(x, y, static_cast<uint16_t>(((x * 7 + y * 3) & 0x7FFF) | ((x + y) % 3 == 0 ? 0x8000 : 0)));
    }

    // Runs after a fatal assertion too, so later tests in the same program don't find gpu pointing
    // at this fixture's record.
    void TearDown() override
    {
        settings.accurate = savedAccurate;
        gpu = saved;
    }

    static void gp0(uint32_t word) { ps1GPUwr32r1810(0, word); }
    // The words go out in order, one port write each. A packet must be whole, or the next scene's
    // first word would be taken as its missing parameter.
    static void send(const std::vector<uint32_t>& words)
    {
        for (uint32_t w : words)
            gp0(w);
    }

    // Sets VRAM (both forms) and the expected picture alike.
    void put(int x, int y, uint16_t p)
    {
        // matches() checks the halfword and its surface form, so a scene prepared by writing just
        // one of them would fail before anything is drawn.
        gpu->vram[y][x] = p;
        *surfacePixel(x, y) = surfaceOf(p);
        want[y * W + x] = p;
    }

    // A reference, so tests both read the background through it and write the result. Expected
    // pixels must therefore be worked out in drawing order when primitives overlap or blend.
    uint16_t& expect(int x, int y) { return want[y * W + x]; }

    // The drawn pixel (x, y) as the mask setting allows: kept when checked
    // and protected, bit 15 forced when set.
    void draw(int x, int y, uint16_t p, int maskSetting)
    {
        // The check looks at the expected picture as it stands now, so a pixel that an earlier
        // primitive marked protects itself from a later one in the same scene.
        if ((maskSetting & 2) && (expect(x, y) & 0x8000))
            return;
        // With the set bit off, p keeps the bit 15 it came with, which matters for texels and
        // copies. With it on, 0x0421 is stored as 0x8421.
        expect(x, y) = static_cast<uint16_t>(p | ((maskSetting & 1) ? 0x8000 : 0));
    }

    // Both forms against the expected picture; the first differences are named.
    ::testing::AssertionResult matches()
    {
        // Comes before the loops because they read both vram and the surface.
        accurateSurfaceSync();
        int bad = 0;
        std::string text;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                uint16_t got = gpu->vram[y][x];
                uint16_t exp = want[y * W + x];
                // Either form being wrong counts. A correct halfword with a surface pixel that
                // doesn't correspond to it is still a difference.
                if (got != exp || *surfacePixel(x, y) != surfaceOf(exp)) {
                    // The counter rises for each differing pixel, but only the first six are
                    // described, so a wholly wrong picture still gives a short message.
                    if (bad++ < 6) {
                        // The longest entry, with a four-digit x and a three-digit y, is about 45
                        // characters, so 96 leaves ample room.
                        char line[96];
                        snprintf(line, sizeof line, " (%d,%d): %04X want %04X surface %08X;", x, y, got, exp,
                                 *surfacePixel(x, y));
                        text += line;
                    }
                }
            }
        if (bad == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << bad << " pixels differ:" << text;
    }

    // A 15-bit texture page at VRAM (640, 0): texel (u, v) distinct for
    // every u, v below 32, bit 15 on those with (u + v) % 4 == 0.
    static uint16_t texel(int u, int v)
    {
        // The final | 1 keeps a texel from being zero, which the console treats as transparent. It
        // also merges neighbouring u values, and the (u + v) & 7 field tells them apart again:
        // texel(2, 0) is 0x0803 and texel(3, 0) is 0x0C03. The pattern repeats every 32 in both
        // directions.
        return static_cast<uint16_t>(((u & 31) | ((v & 31) << 5) | (((u + v) & 7) << 10) | 1) |
                                     (((u + v) % 4 == 0) ? 0x8000 : 0));
    }
    // Covers x 640 to 895 and y 0 to 255, so scenes draw elsewhere. Call it after reset(), which
    // paints the background over the page; put() enters it in the expected picture as well.
    void texturePage15()
    {
        for (int v = 0; v < 256; v++)
            for (int u = 0; u < 256; u++)
                put(640 + u, v, texel(u, v));
    }
    // The page x counts in steps of 64 halfwords, 10 * 64 = 640. The same bits fit the low end of
    // an 0xE1 word and the upper half of a polygon's second texture coordinate word.
    static constexpr uint32_t PAGE15 = 10 | (2 << 7); // x 640, 15-bit
};

// ---- Dithering ----

struct DitherCase {
    const char* name;
    std::vector<uint32_t> packet;
    // Whether the expected picture applies the matrix. The port's dither switch is on in every
    // case.
    bool dithered;
};

// Every position of the 4x4 matrix, on the primitives the console dithers
// and on those it does not.
TEST_F(AccurateTest, DitherByPrimitive)
{
    // Cut to five bits, 150 leaves a remainder of 6 and 203 one of 3, so a small dither offset can
    // carry green up a step or blue down one. Exact multiples of 8 would show less.
    const uint32_t c = colour(100, 150, 203);
    // 19 becomes 152 in eight bits with no remainder, so a small positive offset leaves it at 19
    // while a negative one takes it to 18. Bit 15 is set to show that it survives modulation.
    const uint16_t tex = static_cast<uint16_t>(0x8000 | rgb15(19, 9, 25)); // the textured cases' one texel
    // The gouraud cases give every vertex the same colour, so any variation in the result comes
    // from the matrix alone. In the textured packets the second vertex carries the page, and 16 <<
    // 8 is v 16 with u 0.
    const DitherCase cases[] = {
        { "gouraud triangle", { 0x30000000 | c, xy(8, 8), c, xy(24, 8), c, xy(8, 24) }, true },
        { "flat triangle", { 0x20000000 | c, xy(8, 8), xy(24, 8), xy(8, 24) }, false },
        { "modulated textured triangle",
          { 0x24000000 | colour(128, 128, 128), xy(8, 8), 0, xy(24, 8), (PAGE15 << 16) | 16, xy(8, 24), 16 << 8 },
          true },
        { "raw textured triangle",
          { 0x25000000, xy(8, 8), 0, xy(24, 8), (PAGE15 << 16) | 16, xy(8, 24), 16 << 8 }, false },
        { "flat line", { 0x40000000 | c, xy(8, 8), xy(23, 8) }, true },
        { "gouraud line", { 0x50000000 | c, xy(8, 9), c, xy(23, 9) }, true },
        { "flat rectangle", { 0x60000000 | c, xy(8, 8), xy(16, 16) }, false },
    };
    for (const DitherCase& k : cases) {
        reset();
        // Texels: one colour, so the modulated result is constant before dithering.
        for (int v = 0; v < 32; v++)
            for (int u = 0; u < 32; u++)
                put(640 + u, v, tex);
        // Bit 9 turns dithering on for all the cases, so the undithered ones show the rule for
        // their primitive and not the switch.
        gp0(0xE1000000 | (1 << 9) | PAGE15);
        send(k.packet);
        // The shift binds before the mask. 0xE4 keeps the three kind bits and the texture bit, so
        // 0x24 and 0x25 match, while 0x30 gives 0x20 and doesn't.
        bool textured = (k.packet[0] >> 24 & 0xE4) == 0x24;
        // The top three bits name the kind: 1 polygon, 2 line, 3 rectangle.
        bool line = (k.packet[0] >> 29) == 2;
        bool rect = (k.packet[0] >> 29) == 3;
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++) {
                // The lines include both end points, x 8 to 23, and lie on row 8 when flat and row
                // 9 when gouraud. The rectangle covers 16 by 16 pixels and leaves out column and
                // row 24.
                bool in = line ? (y == (k.packet[0] >> 28 == 5 ? 9 : 8) && x >= 8 && x <= 23)
                               : rect ? (x >= 8 && x < 24 && y >= 8 && y < 24)
                                      : centreInside({ 8, 8 }, { 24, 8 }, { 8, 24 }, x, y);
                if (!in)
                    continue;
                if (textured) {
                    // Bit 24 asks for the texel as it is. Otherwise the vertex colour 128 is a
                    // factor of one, so the expected channels are simply the five-bit values times
                    // 8.
                    bool raw = k.packet[0] & 0x01000000;
                    expect(x, y) = raw ? tex
                                       : static_cast<uint16_t>(cut(19 * 8, 9 * 8, 25 * 8, k.dithered, x, y) | 0x8000);
                } else {
                    expect(x, y) = cut(100, 150, 203, k.dithered, x, y);
                }
            }
        EXPECT_TRUE(matches()) << k.name;
    }
}

// ---- Mask bits ----

struct MaskCase {
    const char* name;
    std::function<void(AccurateTest&)> draw;                        // sends the primitive
    // Runs after draw and works on the expected picture only. It writes through
    // AccurateTest::draw, which is where the mask setting takes effect.
    std::function<void(AccurateTest&, int maskSetting)> expected;   // its pixels
};

// Eight kinds of write under the four mask settings. The background has bit 15 on every third
// pixel, so each shape crosses both protected and open pixels.
TEST_F(AccurateTest, MaskSetAndCheckOnEveryKind)
{
    const MaskCase cases[] = {
        { "flat triangle", [](AccurateTest& t) { t.send({ 0x20000000 | colour(80, 160, 240), xy(4, 4), xy(20, 4), xy(4, 20) }); },
          [](AccurateTest& t, int m) {
              for (int y = 0; y < 24; y++)
                  for (int x = 0; x < 24; x++)
                      if (centreInside({ 4, 4 }, { 20, 4 }, { 4, 20 }, x, y))
                          t.draw(x, y, cut(80, 160, 240, false, x, y), m);
          } },
        { "semi-transparent gouraud quad",
          [](AccurateTest& t) {
              // The first colour shares the command word; each later vertex is a colour word
              // followed by its position.
              t.send({ 0x3A000000 | colour(0, 0, 255), xy(2, 2), colour(255, 0, 0), xy(14, 2), colour(0, 255, 0),
                       xy(2, 12), colour(255, 255, 255), xy(14, 12) });
          },
          [](AccurateTest& t, int m) {
              Point p[4] = { { 2, 2 }, { 14, 2 }, { 2, 12 }, { 14, 12 } };
              int cols[4][3] = { { 0, 0, 255 }, { 255, 0, 0 }, { 0, 255, 0 }, { 255, 255, 255 } };
              // The quad is two triangles, vertices 0, 1, 2 and then 1, 2, 3. They wind in
              // opposite directions, so centreInside() and planeAt() meet both.
              for (int tri = 0; tri < 2; tri++) {
                  int a = tri, b = tri + 1, c = tri + 2;
                  for (int y = 0; y < 16; y++)
                      for (int x = 0; x < 16; x++) {
                          if (!centreInside(p[a], p[b], p[c], x, y))
                              continue;
                          int ch[3];
                          // Each triangle interpolates from its own three corners, so the fourth
                          // colour has no influence on the first half.
                          for (int i = 0; i < 3; i++)
                              ch[i] = planeAt(p[a], p[b], p[c], cols[a][i], cols[b][i], cols[c][i], x, y);
                          uint16_t f = cut(ch[0], ch[1], ch[2], false, x, y);
                          // The background is read from the expected picture before draw()
                          // replaces it. If the pixel is protected, the blended value is simply
                          // dropped.
                          t.draw(x, y, blend(t.expect(x, y), f, 0), m);
                      }
              }
          } },
        { "gouraud triangle",
          [](AccurateTest& t) {
              t.send({ 0x30000000 | colour(250, 0, 30), xy(0, 40), colour(0, 250, 90), xy(40, 44), colour(90, 30, 250),
                       xy(10, 70) });
          },
          [](AccurateTest& t, int m) {
              // Repeats the vertices and colours of the packet above; change both together.
              Point p[3] = { { 0, 40 }, { 40, 44 }, { 10, 70 } };
              int cols[3][3] = { { 250, 0, 30 }, { 0, 250, 90 }, { 90, 30, 250 } };
              for (int y = 40; y < 70; y++)
                  for (int x = 0; x < 40; x++) {
                      if (!centreInside(p[0], p[1], p[2], x, y))
                          continue;
                      int ch[3];
                      for (int i = 0; i < 3; i++)
                          ch[i] = planeAt(p[0], p[1], p[2], cols[0][i], cols[1][i], cols[2][i], x, y);
                      t.draw(x, y, cut(ch[0], ch[1], ch[2], false, x, y), m);
                  }
          } },
        { "line", [](AccurateTest& t) { t.send({ 0x40000000 | colour(255, 255, 255), xy(0, 30), xy(40, 30) }); },
          [](AccurateTest& t, int m) {
              // Both ends are drawn, so this is 41 pixels, from x 0 to x 40.
              for (int x = 0; x <= 40; x++)
                  t.draw(x, 30, rgb15(31, 31, 31), m);
          } },
        { "rectangle", [](AccurateTest& t) { t.send({ 0x60000000 | colour(8, 16, 24), xy(3, 5), xy(9, 7) }); },
          [](AccurateTest& t, int m) {
              // The 9 by 7 size from (3, 5) covers x 3 to 11 and y 5 to 11. The colour 8, 16, 24
              // becomes 1, 2, 3 in five bits.
              for (int y = 5; y < 12; y++)
                  for (int x = 3; x < 12; x++)
                      t.draw(x, y, rgb15(1, 2, 3), m);
          } },
        { "raw sprite",
          [](AccurateTest& t) {
              // The mask setting is already in force here, but put() writes memory directly, so
              // the page arrives complete whatever the setting.
              t.texturePage15();
              t.gp0(0xE1000000 | PAGE15);
              t.send({ 0x65000000, xy(40, 40), (3 << 8) | 5, xy(8, 6) });
          },
          [](AccurateTest& t, int m) {
              // The texture coordinate word holds v 3 and u 5, so sampling starts at texel (5, 3).
              // With mask setting 0 the texel's own bit 15 is what lands in VRAM.
              for (int y = 0; y < 6; y++)
                  for (int x = 0; x < 8; x++)
                      t.draw(40 + x, 40 + y, texel(5 + x, 3 + y), m);
          } },
        { "upload",
          [](AccurateTest& t) {
              // Four by two halfwords take four data words, the left pixel of each pair in the low
              // half. The first word is 0x08420421.
              t.send({ 0xA0000000, xy(100, 50), xy(4, 2) });
              for (int i = 0; i < 4; i++)
                  t.gp0(static_cast<uint32_t>(0x0421 * (2 * i + 1)) | (static_cast<uint32_t>(0x0421 * (2 * i + 2)) << 16));
          },
          [](AccurateTest& t, int m) {
              // The halfwords fill row by row: i = 5 lands at (101, 51) as 0x18C6. The largest
              // value is 0x2108, so bit 15 appears here only through the mask setting.
              for (int i = 0; i < 8; i++)
                  t.draw(100 + i % 4, 50 + i / 4, static_cast<uint16_t>(0x0421 * (i + 1)), m);
          } },
        { "copy",
          [](AccurateTest& t) { t.send({ 0x80000000, xy(200, 100), xy(300, 120), xy(5, 3) }); },
          [](AccurateTest& t, int m) {
              // Source and destination don't overlap, so the expected picture can be read and
              // written pixel by pixel. The source's bit 15 travels with it unless setting it is
              // forced.
              for (int y = 0; y < 3; y++)
                  for (int x = 0; x < 5; x++)
                      t.draw(300 + x, 120 + y, t.expect(200 + x, 100 + y), m);
          } },
    };
    for (const MaskCase& k : cases)
        for (int m = 0; m < 4; m++) {
            reset();
            // Bit 0 forces bit 15 on what is drawn and bit 1 protects pixels that already have it.
            // It must follow reset(), which clears the record.
            gp0(0xE6000000 | static_cast<uint32_t>(m));
            k.draw(*this);
            k.expected(*this, m);
            EXPECT_TRUE(matches()) << k.name << " mask setting " << m;
        }
}

// The fill ignores both mask bits and clears bit 15; x goes down to a
// multiple of 16, the width up to one, and both axes wrap.
TEST_F(AccurateTest, FillRoundsWrapsAndIgnoresTheMaskBits)
{
    // The first four fields go into the packet; the last four are the area expected to change,
    // with zero sizes meaning nothing.
    struct FillCase {
        int x, y, w, h;           // the packet's
        int left, top, wide, tall; // what is filled
    };
    // A start of 37 goes down to 32 and a width of 1 up to 16; 0x3F1 is 1009 and rounds up to
    // 1024. A width of exactly 1024 or a height of 512 doesn't fit its field, reads as zero and
    // fills nothing. The case at y 510 goes on to rows 0 and 1.
    const FillCase cases[] = {
        { 32, 8, 16, 4, 32, 8, 16, 4 },     { 37, 8, 1, 2, 32, 8, 16, 2 },  { 40, 3, 17, 1, 32, 3, 32, 1 },
        { 1016, 510, 16, 4, 1008, 510, 16, 4 }, { 0, 0, 0, 5, 0, 0, 0, 0 },  { 0, 0, 1024, 5, 0, 0, 0, 0 },
        { 0, 20, 0x3F1, 1, 0, 20, 1024, 1 },  { 0, 0, 16, 512, 0, 0, 0, 0 },
    };
    for (const FillCase& k : cases) {
        reset();
        // Turns on both setting and checking, so a fill that obeyed either would leave protected
        // pixels alone or bit 15 set.
        gp0(0xE6000003);
        send({ 0x02000000 | colour(255, 8, 16), xy(k.x, k.y), xy(k.w, k.h) });
        for (int y = 0; y < k.tall; y++)
            for (int x = 0; x < k.wide; x++)
                expect((k.left + x) & 1023, (k.top + y) & 511) = rgb15(31, 1, 2);
        EXPECT_TRUE(matches()) << k.x << "," << k.y << " " << k.w << "x" << k.h;
    }
}

// A download gives back bit 15.
TEST_F(AccurateTest, DownloadKeepsBitFifteen)
{
    put(10, 10, 0x8123);
    put(11, 10, 0x0456);
    send({ 0xC0000000, xy(10, 10), xy(2, 1) });
    // One word carries both pixels, the left one in the low half.
    uint32_t word = ps1GPUrd32r1810(0);
    EXPECT_EQ(word, 0x04568123u);
}

// ---- Texture window and flips ----

struct WindowCase {
    // Five-bit fields counted in steps of 8 texels.
    uint32_t maskX, maskY, offsetX, offsetY;
};

TEST_F(AccurateTest, TextureWindowOnSpritesAndPolygons)
{
    // The first case is no window at all. In { 3, 2, 1, 1 } the y offset has no bit in common with
    // its mask, so it must have no effect; the last case has offset bits beyond both masks.
    const WindowCase cases[] = { { 0, 0, 0, 0 }, { 1, 0, 0, 0 }, { 3, 2, 1, 1 }, { 0x1E, 0x1C, 0x15, 0x0A }, { 2, 3, 0x1F, 0x1F } };
    for (const WindowCase& k : cases) {
        reset();
        texturePage15();
        gp0(0xE1000000 | PAGE15);
        gp0(0xE2000000 | k.maskX | (k.maskY << 5) | (k.offsetX << 10) | (k.offsetY << 15));
        send({ 0x65000000, xy(10, 10), (4 << 8) | 2, xy(40, 40) });
        // The quad spans 40 texels over 40 pixels from the same starting texel as the sprite, so
        // one expected picture serves both.
        send({ 0x2D000000, xy(100, 10), (4 << 8) | 2, xy(140, 10), (PAGE15 << 16) | (4 << 8) | 42, xy(100, 50),
               (44 << 8) | 2, xy(140, 50), (44 << 8) | 42 });
        // Masked coordinate bits are replaced by the offset's bits. With x mask 3 and offset 1, u
        // 29 loses bits 3 and 4, leaving 5, and gains 8, giving 13.
        auto windowed = [&](int u, int v) {
            int wu = (u & ~static_cast<int>(k.maskX * 8)) | static_cast<int>((k.offsetX & k.maskX) * 8);
            int wv = (v & ~static_cast<int>(k.maskY * 8)) | static_cast<int>((k.offsetY & k.maskY) * 8);
            return texel(wu & 255, wv & 255);
        };
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 40; x++) {
                expect(10 + x, 10 + y) = windowed(2 + x, 4 + y);
                expect(100 + x, 10 + y) = windowed(2 + x, 4 + y);
            }
        EXPECT_TRUE(matches()) << k.maskX << " " << k.maskY << " " << k.offsetX << " " << k.offsetY;
    }
}

TEST_F(AccurateTest, RectangleFlips)
{
    // Bit 0 of the counter becomes bit 12 of the mode word, the x flip, and bit 1 becomes bit 13,
    // the y flip.
    for (uint32_t flips = 0; flips < 4; flips++) {
        reset();
        texturePage15();
        gp0(0xE1000000 | PAGE15 | (flips << 12));
        send({ 0x7D000000, xy(20, 30), (100 << 8) | 50 });
        // Polygons are not flipped.
        send({ 0x2D000000, xy(60, 30), (100 << 8) | 50, xy(68, 30), (PAGE15 << 16) | (100 << 8) | 58, xy(60, 38),
               (108 << 8) | 50, xy(68, 38), (108 << 8) | 58 });
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                // A flipped rectangle still begins at the given texel and counts down from it:
                // across 16 pixels u runs from 50 to 35, and v from 100 to 85.
                int u = (flips & 1) ? 50 - x : 50 + x;
                int v = (flips & 2) ? 100 - y : 100 + y;
                expect(20 + x, 30 + y) = texel(u & 255, v & 255);
            }
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                expect(60 + x, 30 + y) = texel(50 + x, 100 + y);
        EXPECT_TRUE(matches()) << "flips " << flips;
    }
}

// 4-bit and 8-bit pages through their CLUT, on sprites and polygons, with
// the window on: the index is the texel's nibble or byte of the halfword.
TEST_F(AccurateTest, ClutTextures)
{
    for (uint32_t depth : { 0u, 1u }) {
        reset();
        // Page at (512, 0): halfword (x, y) holds distinct indices.
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
                put(512 + x, y, static_cast<uint16_t>((x * 0x1357 + y * 0x0BAD) ^ 0x2461));
        // CLUTs at (0, 300), entry i a colour of its own, none zero; every fifth has bit 15.
        for (int i = 0; i < 256; i++)
            put(i, 300, static_cast<uint16_t>(rgb15(i & 31, (i >> 3) & 31, 7, i % 5 == 0) | 1));
        // The CLUT row starts at bit 6 and the low six bits, its x, are zero. It travels in the
        // upper half of the first texture coordinate word.
        const uint32_t clut = 300u << 6;
        const uint32_t page = 8 | (depth << 7);
        // Four texels share a halfword at 4 bits and two at 8, lowest bits first: u 6 is bits 8 to
        // 11 of halfword 1, or the low byte of halfword 3. Reading through expect() works because
        // the scene draws only left of x 74, away from the page.
        auto index = [&](int u, int v) {
            uint16_t word = expect(512 + (depth == 0 ? u / 4 : u / 2), v);
            return depth == 0 ? (word >> ((u & 3) * 4)) & 15 : (word >> ((u & 1) * 8)) & 0xFF;
        };
        gp0(0xE1000000 | page);
        gp0(0xE2000000 | 2 | (1 << 10)); // mask x 16, offset x 8: u' = (u & ~16) | 0
        send({ 0x65000000, xy(10, 10), (clut << 16) | (3 << 8) | 5, xy(24, 20) });
        send({ 0x2D000000, xy(50, 10), (clut << 16) | (3 << 8) | 5, xy(74, 10), (page << 16) | (3 << 8) | 29,
               xy(50, 30), (23 << 8) | 5, xy(74, 30), (23 << 8) | 29 });
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 24; x++) {
                // Columns 0 to 10 read u 5 to 15. At x 11 the coordinate reaches 16, loses that
                // bit and starts again from 0, ending at 12.
                int u = (5 + x) & ~16, v = 3 + y;
                // The index is the column in the CLUT's row, up to 15 in 4-bit mode and up to 255
                // in 8-bit mode.
                uint16_t texel = expect(index(u, v), 300);
                expect(10 + x, 10 + y) = texel;
                expect(50 + x, 10 + y) = texel;
            }
        EXPECT_TRUE(matches()) << (depth == 0 ? "4-bit" : "8-bit");
    }
}

// ---- Polygon rules ----

// A 7x7 texel square over 7x7 pixels shows each of its 49 texels once.
TEST_F(AccurateTest, SevenBySevenTexelSquare)
{
    texturePage15();
    // The corners are 7 apart in both pixels and texels and the far edges aren't drawn, so u 17
    // and v 27 are named in the packet but never sampled.
    send({ 0x2D000000, xy(30, 30), (20 << 8) | 10, xy(37, 30), (PAGE15 << 16) | (20 << 8) | 17, xy(30, 37),
           (27 << 8) | 10, xy(37, 37), (27 << 8) | 17 });
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 7; x++)
            expect(30 + x, 30 + y) = texel(10 + x, 20 + y);
    EXPECT_TRUE(matches());
}

// Additive quads and triangle pairs over black: a pixel drawn twice would
// show twice the colour; the shared edges of every orientation are drawn once.
TEST_F(AccurateTest, SharedEdgesAreDrawnOnce)
{
    struct Shape {
        const char* name;
        Point p[4];
    };
    // Points are in packet order, so the shared edge runs from the second to the third. The shapes
    // turn that edge in different directions to exercise both sides of the top-left rule.
    const Shape shapes[] = {
        { "axis quad", { { 10, 10 }, { 30, 10 }, { 10, 25 }, { 30, 25 } } },
        { "rotated quad", { { 20, 5 }, { 35, 18 }, { 8, 20 }, { 22, 34 } } },
        { "mirrored quad", { { 30, 10 }, { 10, 10 }, { 30, 25 }, { 10, 25 } } },
        { "upside-down quad", { { 10, 25 }, { 30, 25 }, { 10, 10 }, { 30, 10 } } },
        { "thin quad", { { 5, 5 }, { 40, 7 }, { 6, 9 }, { 41, 11 } } },
        { "steep quad", { { 20, 2 }, { 23, 3 }, { 18, 38 }, { 21, 39 } } },
    };
    for (const Shape& s : shapes) {
        reset();
        // The 48 by 48 square holds every shape. Over black, B + F leaves the colour itself, 40 /
        // 8 = 5, while a second pass would make it 10.
        for (int y = 0; y < 48; y++)
            for (int x = 0; x < 48; x++)
                put(x, y, 0);
        gp0(0xE1000000 | (1 << 5)); // B + F
        std::vector<uint32_t> packet = { 0x2A000000 | colour(40, 40, 40) };
        for (const Point& p : s.p)
            packet.push_back(xy(p.x, p.y));
        send(packet);
        for (int y = 0; y < 48; y++)
            for (int x = 0; x < 48; x++) {
                // Adds the two answers, so 0 is outside, 1 is covered once and 2 would mean both
                // halves claim the pixel.
                int times = centreInside(s.p[0], s.p[1], s.p[2], x, y) + centreInside(s.p[1], s.p[2], s.p[3], x, y);
                // Guards the reference: the expected picture assumes single coverage, so a count
                // of 2 would make the comparison meaningless. Being fatal, it ends the test at
                // once.
                ASSERT_LE(times, 1) << s.name << " the reference itself covers twice";
                if (times)
                    expect(x, y) = rgb15(5, 5, 5);
            }
        EXPECT_TRUE(matches()) << s.name;
    }
}

// Gouraud and textured triangles: colours and texture coordinates at each
// pixel centre, with vertices in any order.
TEST_F(AccurateTest, PerPixelInterpolation)
{
    struct Tri {
        Point p[3];
        int c[3][3];
        int uv[3][2];
    };
    // The second triangle has the first one's points with two exchanged, which reverses its
    // winding. The third has its flat edge at the bottom and reaches v 200, past the first 32 rows
    // of the pattern.
    const Tri tris[] = {
        { { { 3, 4 }, { 60, 10 }, { 20, 50 } }, { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 } }, { { 0, 0 }, { 60, 5 }, { 10, 45 } } },
        { { { 60, 10 }, { 3, 4 }, { 20, 50 } }, { { 10, 20, 30 }, { 200, 100, 50 }, { 128, 128, 128 } }, { { 31, 0 }, { 0, 31 }, { 17, 3 } } },
        { { { 10, 40 }, { 50, 40 }, { 30, 2 } }, { { 7, 77, 177 }, { 250, 5, 99 }, { 33, 233, 133 } }, { { 100, 200 }, { 140, 200 }, { 120, 162 } } },
    };
    for (const Tri& t : tris)
        for (bool textured : { false, true }) {
            reset();
            texturePage15();
            std::vector<uint32_t> packet;
            for (int i = 0; i < 3; i++) {
                // Only the first colour word carries a command byte, 0x34 for textured and 0x30
                // for plain gouraud.
                packet.push_back(colour(t.c[i][0], t.c[i][1], t.c[i][2]) | (i == 0 ? (textured ? 0x34000000u : 0x30000000u) : 0));
                packet.push_back(xy(t.p[i].x, t.p[i].y));
                if (textured) {
                    // The page belongs in the second vertex's word. The first vertex's upper half
                    // is the CLUT, which a 15-bit page doesn't use.
                    uint32_t extra = i == 1 ? PAGE15 : 0;
                    packet.push_back((extra << 16) | static_cast<uint32_t>(t.uv[i][0] | (t.uv[i][1] << 8)));
                }
            }
            send(packet);
            for (int y = 0; y < 64; y++)
                for (int x = 0; x < 64; x++) {
                    if (!centreInside(t.p[0], t.p[1], t.p[2], x, y))
                        continue;
                    int ch[3];
                    for (int i = 0; i < 3; i++)
                        ch[i] = planeAt(t.p[0], t.p[1], t.p[2], t.c[0][i], t.c[1][i], t.c[2][i], x, y);
                    if (!textured) {
                        expect(x, y) = cut(ch[0], ch[1], ch[2], false, x, y);
                        continue;
                    }
                    int u = planeAt(t.p[0], t.p[1], t.p[2], t.uv[0][0], t.uv[1][0], t.uv[2][0], x, y);
                    int v = planeAt(t.p[0], t.p[1], t.p[2], t.uv[0][1], t.uv[1][1], t.uv[2][1], x, y);
                    uint16_t tx = texel(u, v);
                    // Each five-bit channel is widened by 8, scaled by colour / 128 and capped
                    // before the cut. Texel 31 with colour 200 gives 248 * 200 / 128 = 387, held
                    // at 255. Colours above 128 therefore brighten.
                    int mod[3];
                    for (int i = 0; i < 3; i++)
                        mod[i] = std::min(((tx >> (5 * i)) & 31) * 8 * ch[i] / 128, 255);
                    expect(x, y) = static_cast<uint16_t>(cut(mod[0], mod[1], mod[2], false, x, y) | (tx & 0x8000));
                }
            EXPECT_TRUE(matches()) << t.p[0].x << "," << t.p[0].y << (textured ? " textured" : " gouraud");
        }
}

// ---- Lines ----

TEST_F(AccurateTest, LinesDrawBothEndPoints)
{
    // Level, upright and diagonal lines in both directions, one steep line, and a single point
    // whose two ends coincide.
    const Point ends[][2] = { { { 10, 10 }, { 30, 10 } }, { { 30, 12 }, { 10, 12 } }, { { 40, 5 }, { 40, 25 } },
                              { { 50, 25 }, { 50, 5 } },  { { 60, 5 }, { 75, 20 } },  { { 90, 20 }, { 75, 5 } },
                              { { 100, 5 }, { 103, 30 } }, { { 120, 8 }, { 120, 8 } } };
    for (const auto& e : ends) {
        reset();
        send({ 0x40000000 | colour(248, 0, 0), xy(e[0].x, e[0].y), xy(e[1].x, e[1].y) });
        // Reads VRAM directly, since this test fixes only the end points and the number of pixels,
        // not the path between them.
        EXPECT_EQ(gpu->vram[e[0].y][e[0].x], rgb15(31, 0, 0)) << e[0].x << "," << e[0].y;
        EXPECT_EQ(gpu->vram[e[1].y][e[1].x], rgb15(31, 0, 0)) << e[1].x << "," << e[1].y;
        // One pixel per step of the longer axis, none elsewhere.
        int steps = std::max(std::abs(e[1].x - e[0].x), std::abs(e[1].y - e[0].y));
        int drawn = 0;
        // want still holds the background here, so a difference marks a drawn pixel. One that
        // already had the line's colour isn't counted.
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 130; x++)
                drawn += gpu->vram[y][x] != want[y * W + x];
        EXPECT_LE(drawn, steps + 1);
        // Allows for those uncounted pixels. The line from (100, 5) to (103, 30) has 25 steps, so
        // between 18 and 26 pixels must differ.
        EXPECT_GE(drawn, steps + 1 - (steps + 1) / 3) << "the background matches a third of the pixels at most";
    }
}

// ---- Semi-transparency ----

// Each mode over a background, with texels whose bit 15 decides per pixel.
TEST_F(AccurateTest, BlendModesOverMaskBitTexels)
{
    for (int mode = 0; mode < 4; mode++) {
        reset();
        texturePage15();
        // Red and green are constant and blue climbs from 0 to 30, so the blend meets both dark
        // and bright backgrounds. Bit 15 is clear so that it can come only from the texels.
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++)
                put(200 + x, 200 + y, rgb15(20, 10, (x + y) & 31, false));
        gp0(0xE1000000 | PAGE15 | (static_cast<uint32_t>(mode) << 5));
        send({ 0x7F000000, xy(200, 200), (7 << 8) | 3 });
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                uint16_t t = texel(3 + x, 7 + y);
                // Only texels with bit 15 set are blended; the others replace the background. In
                // both cases the stored bit 15 is the texel's own.
                uint16_t out = (t & 0x8000) ? blend(expect(200 + x, 200 + y), t, mode) : t;
                expect(200 + x, 200 + y) = static_cast<uint16_t>((out & 0x7FFF) | (t & 0x8000));
            }
        // And an untextured semi-transparent rectangle in the same mode.
        send({ 0x62000000 | colour(96, 200, 40), xy(300, 200), xy(8, 8) });
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                expect(300 + x, 200 + y) = blend(expect(300 + x, 200 + y), rgb15(12, 25, 5), mode);
        // A semi-transparent gouraud triangle, a line and a flat triangle too.
        send({ 0x32000000 | colour(250, 10, 100), xy(380, 200), colour(10, 250, 30), xy(420, 204),
               colour(120, 60, 250), xy(386, 230) });
        {
            Point p[3] = { { 380, 200 }, { 420, 204 }, { 386, 230 } };
            int cols[3][3] = { { 250, 10, 100 }, { 10, 250, 30 }, { 120, 60, 250 } };
            for (int y = 200; y < 230; y++)
                for (int x = 380; x < 420; x++) {
                    if (!centreInside(p[0], p[1], p[2], x, y))
                        continue;
                    int ch[3];
                    for (int i = 0; i < 3; i++)
                        ch[i] = planeAt(p[0], p[1], p[2], cols[0][i], cols[1][i], cols[2][i], x, y);
                    // The foreground is cut to five bits per channel before blending, the same
                    // order as in the flat cases.
                    expect(x, y) = blend(expect(x, y), cut(ch[0], ch[1], ch[2], false, x, y), mode);
                }
        }
        send({ 0x42000000 | colour(200, 64, 248), xy(320, 210), xy(340, 210) });
        for (int x = 320; x <= 340; x++)
            expect(x, 210) = blend(expect(x, 210), rgb15(25, 8, 31), mode);
        // Each untextured shape has its own patch of VRAM, so each blends with the original
        // background and not with another shape's result.
        send({ 0x22000000 | colour(64, 128, 32), xy(350, 200), xy(366, 200), xy(350, 216) });
        for (int y = 200; y < 216; y++)
            for (int x = 350; x < 366; x++)
                if (centreInside({ 350, 200 }, { 366, 200 }, { 350, 216 }, x, y))
                    expect(x, y) = blend(expect(x, y), rgb15(8, 16, 4), mode);
        EXPECT_TRUE(matches()) << "mode " << mode;
    }
}

// ---- Copies ----

// A copy over itself reads each source row whole before writing it.
TEST_F(AccurateTest, OverlappingCopies)
{
    // The block moves by one pixel right, left, down and up, and then across the bottom right
    // corner. The 8 by 4 size makes source and destination overlap every time.
    const Point moves[][2] = { { { 100, 100 }, { 101, 100 } }, { { 101, 100 }, { 100, 100 } }, { { 100, 100 }, { 100, 101 } },
                               { { 100, 101 }, { 100, 100 } }, { { 1020, 510 }, { 1022, 511 } } };
    for (const auto& m : moves) {
        reset();
        std::vector<uint16_t> before = want;
        send({ 0x80000000, xy(m[0].x, m[0].y), xy(m[1].x, m[1].y), xy(8, 4) });
        // Row by row from the top: a row reads the picture as the rows above left it.
        for (int r = 0; r < 4; r++) {
            // Holds the whole row before any of it is written. Copying pixel by pixel one step to
            // the right would smear the first pixel along the row.
            std::vector<uint16_t> line(8);
            // Reads the picture as already changed by the rows above: in the move one row down,
            // row 100 ends up repeated in rows 101 to 104.
            for (int c = 0; c < 8; c++)
                line[c] = want[((m[0].y + r) & 511) * W + ((m[0].x + c) & 1023)];
            // Both axes wrap. In the last move column 2 lands at 1022 + 2, which is x 0, and row 1
            // at 511 + 1, which is y 0.
            for (int c = 0; c < 8; c++)
                expect((m[1].x + c) & 1023, (m[1].y + r) & 511) = line[c];
        }
        EXPECT_TRUE(matches()) << m[0].x << "," << m[0].y << " to " << m[1].x << "," << m[1].y;
    }
}

// ---- The rectangle variants ----

TEST_F(AccurateTest, FixedSizeRectangles)
{
    texturePage15();
    gp0(0xE1000000 | PAGE15);
    // These commands carry their size themselves, 1, 8 or 16 pixels square, so no size word
    // follows.
    send({ 0x68000000 | colour(255, 0, 0), xy(5, 5) });
    send({ 0x70000000 | colour(0, 255, 0), xy(10, 5) });
    send({ 0x78000000 | colour(0, 0, 255), xy(20, 5) });
    send({ 0x6D000000, xy(40, 5), (9 << 8) | 9 });
    send({ 0x75000000, xy(50, 5), (9 << 8) | 9 });
    expect(5, 5) = rgb15(31, 0, 0);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            // One 16 by 16 loop fills in both sizes; the 8 by 8 shapes use only its first quarter.
            if (x < 8 && y < 8) {
                expect(10 + x, 5 + y) = rgb15(0, 31, 0);
                expect(50 + x, 5 + y) = texel(9 + x, 9 + y);
            }
            expect(20 + x, 5 + y) = rgb15(0, 0, 31);
        }
    expect(40, 5) = texel(9, 9);
    EXPECT_TRUE(matches());
}

// ---- The default mode ----

struct DefaultTest : AccurateTest {
    // The base does the full set-up in accurate mode, so its changes are undone afterwards and in
    // this order. TearDown() still restores the setting saved before either ran.
    void reset() override
    {
        AccurateTest::reset();
        settings.accurate = false;
        // Puts back the packet lengths that were in place before the base called
        // packetsAccurate().
        gpu->packetLength = packetLengthAtReset;
    }
};

// The rules are off without --accurate: dithering, the mask bits, the
// rectangle flips and the texture window change nothing.
TEST_F(DefaultTest, RulesAreOff)
{
    // Draws one gouraud triangle and one textured 16 by 16 rectangle, which between them would
    // show any of the four rules. The surface is copied out because the next call resets it.
    auto scene = [&](uint32_t mode, uint32_t mask, uint32_t window = 0) {
        reset();
        texturePage15();
        gp0(0xE1000000 | PAGE15 | mode);
        gp0(0xE6000000 | mask);
        gp0(0xE2000000 | window);
        send({ 0x30000000 | colour(100, 150, 203), xy(8, 8), colour(10, 250, 3), xy(24, 8), colour(77, 0, 140), xy(8, 24) });
        send({ 0x7D000000, xy(40, 30), (100 << 8) | 50 });
        std::vector<uint32_t> surface(W * H);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                surface[y * W + x] = *surfacePixel(x, y);
        return surface;
    };
    // The reference is the default mode's own picture with every switch off, so the test shows
    // that the switches have no effect, not what the picture should be.
    std::vector<uint32_t> plain = scene(0, 0);
    EXPECT_TRUE(scene(1 << 9, 0) == plain) << "dithering";
    EXPECT_TRUE(scene(0, 3) == plain) << "mask bits";
    EXPECT_TRUE(scene(3 << 12, 0) == plain) << "flips";
    // Under the accurate rule this window would send u 50 to (50 & 7) | 24 = 26, so the rectangle
    // would visibly change if the window were obeyed.
    EXPECT_TRUE(scene(0, 0, 0x1F | (0x1F << 5) | (3 << 10)) == plain) << "texture window";
}

// A semi-transparent quadrilateral blends each pixel once in the default
// mode too: over black in B + F mode, every pixel it draws holds its colour
// once.
TEST_F(DefaultTest, QuadrilateralBlendsEachPixelOnce)
{
    struct QuadCase {
        uint32_t command;
        // 1 is a position only; 2 is a colour and a position, as in the gouraud command.
        int words; // per vertex
    };
    for (QuadCase k : { QuadCase { 0x2A000000 | colour(40, 40, 40), 1 }, QuadCase { 0x3A000000 | colour(40, 40, 40), 2 } }) {
        reset();
        // Only the surface is blackened, because this test reads nothing else and doesn't call
        // matches().
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
                *surfacePixel(x, y) = 0;
        gp0(0xE1000000 | (1 << 5));
        Point p[4] = { { 20, 5 }, { 50, 18 }, { 8, 30 }, { 40, 50 } };
        std::vector<uint32_t> packet = { k.command };
        for (int i = 0; i < 4; i++) {
            // The first vertex's colour is already in the command word, so only the other three
            // get a colour word.
            if (k.words == 2 && i > 0)
                packet.push_back(colour(40, 40, 40));
            packet.push_back(xy(p[i].x, p[i].y));
        }
        send(packet);
        int drawn = 0;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) {
                // Drops the top byte and keeps the three colour bytes. A single pass leaves 40 in
                // each, 0x282828; blending twice would give 0x505050.
                uint32_t s = *surfacePixel(x, y) & 0xFFFFFF;
                if (s == 0)
                    continue;
                drawn++;
                EXPECT_EQ(s, 0x282828u) << x << "," << y;
            }
        // Without this the loop above would pass on an empty picture. The quadrilateral's area is
        // 1065 pixels, so 500 is a loose lower limit.
        EXPECT_GT(drawn, 500);
    }
}

} // namespace
