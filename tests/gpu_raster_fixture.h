#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <set>
#include <utility>
#include <vector>

#include "gen/path.h"
#include "gpu/api.h"
#include "gpu/raster/line.h"
#include "gpu/raster/pixel.h"
#include "gpu/raster/polygon.h"
#include "gpu/raster/rect.h"

// A fresh GPU record for the rasterizer: full drawing area, no offset, the
// reset status, and a surface painted with one background value.
struct RasterTest : ::testing::Test {
    static constexpr uint32_t BACKGROUND = 0x01404040;

    ps1GPU* saved = nullptr;

    static ps1GPU& record()
    {
        static ps1GPU state;
        return state;
    }

    void SetUp() override
    {
        saved = gpu;
        gpu = &record();
        std::memset(gpu, 0, sizeof(ps1GPU));
        gpu->gpuStat = GPU_STAT_RESET;
        gpu->spanTop = VRAM_HEIGHT;
        gpu->drawRight = VRAM_WIDTH - 1;
        gpu->drawBottom = VRAM_HEIGHT - 1;
        paint(BACKGROUND);
    }

    void TearDown() override { gpu = saved; }

    static void paint(uint32_t value)
    {
        for (int y = 0; y < VRAM_HEIGHT; ++y)
            for (int x = 0; x < VRAM_WIDTH; ++x)
                *surfacePixel(x, y) = value;
    }

    static uint32_t& at(int x, int y) { return *surfacePixel(x, y); }

    // Every pixel of the surface that no longer holds the background.
    static std::set<std::pair<int, int>> written()
    {
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < VRAM_HEIGHT; ++y)
            for (int x = 0; x < VRAM_WIDTH; ++x)
                if (at(x, y) != BACKGROUND)
                    out.insert({x, y});
        return out;
    }

    // Pixels x0 .. x1 of row y, both inclusive.
    static std::set<std::pair<int, int>> run(int y, int x0, int x1)
    {
        std::set<std::pair<int, int>> out;
        for (int x = x0; x <= x1; ++x)
            out.insert({x, y});
        return out;
    }

    static uint32_t vertex(int x, int y)
    {
        return (static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF);
    }

    static uint32_t texcoord(int u, int v, uint32_t upper = 0) { return (upper << 16) | (v << 8) | u; }

    static void drawArea(int left, int top, int right, int bottom)
    {
        gpu->drawLeft = left;
        gpu->drawTop = top;
        gpu->drawRight = right;
        gpu->drawBottom = bottom;
    }
};

using PixelSet = std::set<std::pair<int, int>>;

inline PixelSet operator+(PixelSet a, const PixelSet& b)
{
    a.insert(b.begin(), b.end());
    return a;
}

// Runs draw with the GPU channel written to a scratch log and returns the
// log's text.
template <typename Draw>
std::string rasterLogOf(const char* name, Draw&& draw)
{
    std::string saved = rootdir;
    std::string root = std::string(TEST_BINARY_DIR) + "/raster-log";
    std::filesystem::create_directories(root + "/log");
    std::snprintf(rootdir, sizeof rootdir, "%s", root.c_str());
    bool opened = logOpen(logGPU, name) == 0;
    std::snprintf(rootdir, sizeof rootdir, "%s", saved.c_str());
    EXPECT_TRUE(opened);
    draw();
    logClose(logGPU);
    std::ifstream in(root + "/log/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Golden images: a 32 x 32 block at the origin, raw little-endian 32-bit
// pixels. RASTER_GOLDEN_WRITE=1 rewrites them from the current output.
inline void expectGolden(const char* name)
{
    std::vector<uint32_t> block;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            block.push_back(RasterTest::at(x, y));
    std::string path = std::string(TEST_SOURCE_DIR) + "/golden/" + name + ".raw";
    if (std::getenv("RASTER_GOLDEN_WRITE")) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(block.data(), 4, block.size(), f);
        std::fclose(f);
    }
    std::vector<uint32_t> golden(block.size());
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    size_t got = std::fread(golden.data(), 4, golden.size(), f);
    std::fclose(f);
    ASSERT_EQ(got, golden.size());
    for (size_t i = 0; i < block.size(); ++i)
        ASSERT_EQ(block[i], golden[i]) << name << " pixel " << i % 32 << "," << i / 32;
}
