// The polylines guest program run by the launcher: flat and gouraud
// polylines of 2 to 20 vertices through the GP0 port and through a linked
// list, each followed by a rectangle. The VRAM dump is compared pixel for
// pixel with the picture worked out here from the drawing rules (Bresenham
// walks, 8.16 gouraud steps, flat colours cut to five bits).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../guest/tests/polylines.h"
#include "support/run_root.h"

namespace {

namespace fs = std::filesystem;

constexpr int DUMP_HEADER = 54;
constexpr int AREA_W = 640, AREA_H = 256;

// Packet colour (red low) to the surface's red-high order, five bits each.
constexpr uint32_t cut(uint32_t c) { return ((c >> 16) & 0xF8) | (c & 0xF800) | ((c & 0xF8) << 16); }

struct Point {
    int x, y;
};

// The Bresenham walk from a to b, both ends included.
std::vector<Point> walk(Point a, Point b)
{
    int dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
    int sx = a.x > b.x ? -1 : 1, sy = a.y > b.y ? -1 : 1;
    bool steep = dx < dy;
    int n = steep ? dy : dx, minor = steep ? dx : dy;
    int error = 2 * minor - n;
    std::vector<Point> pixels;
    Point p = a;
    for (int i = 0; i <= n; i++) {
        pixels.push_back(p);
        bool both = error >= 0;
        error += both ? 2 * (minor - n) : 2 * minor;
        if (steep || both)
            p.y += sy;
        if (!steep || both)
            p.x += sx;
    }
    return pixels;
}

// Component of a gouraud segment after `step` of `steps` steps, from one
// packet colour to the next: 8.16 steps truncated towards zero, the integer
// part used as it is.
uint32_t shadeAt(uint32_t from, uint32_t to, int shift, int step, int steps)
{
    int a = static_cast<int>((from >> shift) & 0xFF), b = static_cast<int>((to >> shift) & 0xFF);
    int delta = steps > 0 ? (b - a) * 65536 / steps : 0;
    return static_cast<uint32_t>(((a * 65536 + step * delta) >> 16) & 0xFF);
}

using Picture = std::map<std::pair<int, int>, uint32_t>;

void paintPolyline(Picture& picture, int kind, int count, int path)
{
    int n = polylinesVertices[count];
    for (int k = 0; k + 1 < n; k++) {
        Point a { polylinesX(count, k, n), polylinesY(kind, path, k) };
        Point b { polylinesX(count, k + 1, n), polylinesY(kind, path, k + 1) };
        std::vector<Point> pixels = walk(a, b);
        int steps = static_cast<int>(pixels.size()) - 1;
        uint32_t from = polylinesColour(k), to = polylinesColour(k + 1);
        for (int i = 0; i <= steps; i++) {
            uint32_t colour = kind == 0 ? cut(POLYLINES_FLAT_COLOUR)
                                        : shadeAt(from, to, 0, i, steps) << 16 | shadeAt(from, to, 8, i, steps) << 8 |
                                              shadeAt(from, to, 16, i, steps);
            picture[{ pixels[i].x, pixels[i].y }] = colour;
        }
    }
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 6; x++)
            picture[{ polylinesRectX(count) + x, polylinesRectY(kind, path) + y }] = cut(POLYLINES_RECT_COLOUR);
}

class GuestPolylines : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root = new RunRoot;
        result = root->run("--headless " + (fs::path(RUN_ROOT) / "guest" / "polylines.exe").string());
        argb = root->read("sys/log/ps1/data/gpu-vram-argb.dat");
        gpuLog = root->read("sys/log/ps1/gpu-api.log");
    }
    static void TearDownTestSuite()
    {
        delete root;
        root = nullptr;
    }
    void SetUp() override { ASSERT_EQ(argb.size(), DUMP_HEADER + 1024u * 512u * 3u + 1u) << result.err; }

    static uint32_t pixel(int x, int y)
    {
        size_t at = DUMP_HEADER + (static_cast<size_t>(511 - y) * 1024 + static_cast<size_t>(x)) * 3;
        auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(argb[at + k])); };
        return byte(2) << 16 | byte(1) << 8 | byte(0);
    }

    static RunRoot* root;
    static RunRoot::Result result;
    static std::string argb, gpuLog;
};

RunRoot* GuestPolylines::root = nullptr;
RunRoot::Result GuestPolylines::result;
std::string GuestPolylines::argb, GuestPolylines::gpuLog;

TEST_F(GuestPolylines, EveryPolylineAndTheRectangleAfterItAreDrawn)
{
    for (int path = 0; path < 2; path++)
        for (int kind = 0; kind < POLYLINES_KINDS; kind++)
            for (int count = 0; count < POLYLINES_COUNTS; count++) {
                Picture picture;
                paintPolyline(picture, kind, count, path);
                int left = polylinesBoxX(count) - 4, top = polylinesBoxY(kind, path) - 4;
                int wrong = 0;
                for (int y = top; y < top + 56; y++)
                    for (int x = left; x < left + 124; x++) {
                        auto found = picture.find({ x, y });
                        uint32_t want = found != picture.end() ? found->second : cut(POLYLINES_BACKGROUND);
                        if (pixel(x, y) != want && ++wrong <= 4)
                            ADD_FAILURE() << (path ? "list " : "port ") << (kind ? "gouraud " : "flat ")
                                          << polylinesVertices[count] << " vertices at (" << x << ", " << y
                                          << "): " << std::hex << pixel(x, y) << " instead of " << want;
                    }
                EXPECT_EQ(wrong, 0) << (path ? "list " : "port ") << (kind ? "gouraud " : "flat ")
                                    << polylinesVertices[count];
            }
}

TEST_F(GuestPolylines, NothingElseIsDrawnAndNoWordIsDecodedAsAPacket)
{
    // Outside the boxes the background is whole: no stray line ran across.
    for (int y = 0; y < AREA_H; y++)
        for (int x = 0; x < AREA_W; x++) {
            bool inBox = false;
            for (int row = 0; row < 4 && !inBox; row++)
                for (int count = 0; count < POLYLINES_COUNTS && !inBox; count++) {
                    int left = polylinesBoxX(count) - 4, top = 8 + row * 60 - 4;
                    inBox = x >= left && x < left + 124 && y >= top && y < top + 56;
                }
            if (!inBox) {
                ASSERT_EQ(pixel(x, y), cut(POLYLINES_BACKGROUND)) << x << ", " << y;
            }
        }
    EXPECT_EQ(gpuLog.find("packet-skip"), std::string::npos);
    EXPECT_EQ(gpuLog.find("primLineG\n"), std::string::npos) << "an end word decoded as a line";
    size_t rects = 0;
    for (size_t at = gpuLog.find("primRect\n"); at != std::string::npos; at = gpuLog.find("primRect\n", at + 1))
        rects++;
    EXPECT_EQ(rects, 20u);
}

}
