// The accurate_scene guest program run by the launcher with --accurate: the
// 16-bit VRAM dump holds, pixel for pixel, the picture the console's rules
// give (worked out here: dithered gouraud, mask bits on rectangles, a
// windowed and mirrored sprite, an additive quadrilateral drawing each pixel
// once). Without --accurate the same program shows the rules off.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../guest/tests/accurate_scene.h"
#include "gpu_accurate_reference.h"
#include "support/run_root.h"

namespace {

namespace fs = std::filesystem;
using namespace accurate_reference;

constexpr size_t DUMP_HEADER = 54;

// Pixel (x, y) of a 24-bit VRAM dump, red high.
uint32_t dumpPixel(const std::string& dump, int x, int y)
{
    size_t at = DUMP_HEADER + (static_cast<size_t>(511 - y) * 1024 + static_cast<size_t>(x)) * 3;
    auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(dump[at + k])); };
    return byte(2) << 16 | byte(1) << 8 | byte(0);
}

// A halfword as the dump shows it.
uint32_t shown(uint16_t p) { return surfaceOf(p) & 0xFFFFFF; }

int part(uint32_t colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); }

// The scene's area by the console's rules, as halfwords.
std::vector<uint16_t> expectedScene()
{
    std::vector<uint16_t> want(SCENE_W * SCENE_H, 0);
    auto at = [&](int x, int y) -> uint16_t& { return want[y * SCENE_W + x]; };
    Point a { SCENE_TRI_X0, SCENE_TRI_Y0 }, b { SCENE_TRI_X1, SCENE_TRI_Y1 }, c { SCENE_TRI_X2, SCENE_TRI_Y2 };
    for (int y = 0; y < SCENE_H; y++)
        for (int x = 0; x < SCENE_W; x++) {
            if (!centreInside(a, b, c, x, y))
                continue;
            int ch[3];
            for (int i = 0; i < 3; i++)
                ch[i] = planeAt(a, b, c, part(SCENE_TRI_C0, 8 * i), part(SCENE_TRI_C1, 8 * i), part(SCENE_TRI_C2, 8 * i),
                                x, y);
            at(x, y) = cut(ch[0], ch[1], ch[2], true, x, y);
        }
    for (int y = 0; y < SCENE_RECT_SIZE; y++)
        for (int x = 0; x < SCENE_RECT_SIZE; x++)
            at(SCENE_MASKED_X + x, SCENE_MASKED_Y + y) = rgb15(31, 0, 0, true);
    for (int y = 0; y < SCENE_RECT_SIZE; y++)
        for (int x = 0; x < SCENE_RECT_SIZE; x++) {
            uint16_t& p = at(SCENE_CHECKED_X + x, SCENE_CHECKED_Y + y);
            if (!(p & 0x8000))
                p = rgb15(0, 0, 31);
        }
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            int u = (SCENE_SPRITE_U - x) & ~(SCENE_WINDOW_MASK_X * 8);
            at(SCENE_SPRITE_X + x, SCENE_SPRITE_Y + y) = SCENE_TEXEL(u, y);
        }
    Point q[4];
    for (int i = 0; i < 4; i++)
        q[i] = { sceneQuad[i][0], sceneQuad[i][1] };
    for (int y = 0; y < SCENE_H; y++)
        for (int x = 0; x < SCENE_W; x++)
            if (centreInside(q[0], q[1], q[2], x, y) || centreInside(q[1], q[2], q[3], x, y))
                at(x, y) = blend(at(x, y), cut(0x28, 0x28, 0x28, false, x, y), 1);
    return want;
}

TEST(GuestAccurate, TheSceneFollowsTheConsolesRules)
{
    RunRoot root;
    RunRoot::Result result =
        root.run("--headless --accurate " + (fs::path(RUN_ROOT) / "guest" / "accurate_scene.exe").string());
    ASSERT_EQ(result.status, 0) << result.err;
    std::string dump = root.read("sys/log/ps1/data/gpu-vram-sbgr.dat");
    std::string surface = root.read("sys/log/ps1/data/gpu-vram-argb.dat");
    ASSERT_GE(dump.size(), DUMP_HEADER + 1024u * 512u * 3u);
    ASSERT_EQ(surface.size(), dump.size());
    std::vector<uint16_t> want = expectedScene();
    int wrong = 0;
    for (int y = 0; y < SCENE_H; y++)
        for (int x = 0; x < SCENE_W; x++) {
            uint32_t expected = shown(want[y * SCENE_W + x]);
            uint32_t got = dumpPixel(dump, x, y);
            if ((got != expected || dumpPixel(surface, x, y) != expected) && ++wrong <= 8)
                ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << got << " surface "
                              << dumpPixel(surface, x, y) << " instead of " << expected;
        }
    EXPECT_EQ(wrong, 0);
}

// The fast rules ignore the mask bits: the second rectangle covers the
// first where they overlap.
TEST(GuestAccurate, WithoutTheSettingTheMaskBitsAreIgnored)
{
    RunRoot root;
    RunRoot::Result result = root.run("--headless " + (fs::path(RUN_ROOT) / "guest" / "accurate_scene.exe").string());
    ASSERT_EQ(result.status, 0) << result.err;
    std::string surface = root.read("sys/log/ps1/data/gpu-vram-argb.dat");
    ASSERT_GE(surface.size(), DUMP_HEADER + 1024u * 512u * 3u);
    // Red (0x0000F8 in packet order) under blue, in the dump's red-high order.
    EXPECT_EQ(dumpPixel(surface, SCENE_CHECKED_X, SCENE_CHECKED_Y), 0x0000F8u);
    EXPECT_EQ(dumpPixel(surface, SCENE_MASKED_X, SCENE_MASKED_Y), 0xF80000u);
}

} // namespace
