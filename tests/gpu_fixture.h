/*
 * Brings up a machine with DMA and GPU for each test and tears it down again. Tests feed it
 * through the GP0 and GP1 port functions, as a program would, then look at the result in the
 * surface, the status word or the log files. The static helpers work on the one global gpu record,
 * so they are usable only between SetUp and TearDown.
 */
#pragma once

// The memory-map and CPU machine with the DMA controller and the GPU on top,
// under a temporary root that has the data directory for the VRAM dumps.
#include <array>
#include <vector>

#include "cpu_fixture.h"
#include "dma/api.h"
#include "gpu/api.h"
#include "gpu/packet.h"
#include "gpu/raster/line.h"
#include "gpu/raster/pixel.h"
#include "gpu/raster/polygon.h"
#include "gpu/raster/rect.h"
#include "gpu/sprite.h"
#include "gpu/table.h"

struct GpuMachineTest : MachineTest {
    void SetUp() override
    {
        MachineTest::SetUp();
        std::filesystem::create_directories(root / "log" / "ps1" / "data");
        ASSERT_EQ(dmaInit(), 0);
        ASSERT_EQ(gpuInit(), 0);
        // A nonzero fill lets a test tell a pixel left alone from one written as zero.
        for (auto& row : gpu->surface)
            for (uint32_t& pixel : row)
                pixel = 0x3F3F3F3F;
        setDrawArea(0, 0, 1023, 511);
        // Cleared after setDrawArea, since that sends its words through the GP0 port like any
        // other packet.
        gpu->packetCount.fill(0);
        gpu->packetTicks.fill(0);
    }

    void TearDown() override
    {
        gpuTerm();
        dmaTerm();
        logClose(logGPU);
        logClose(logDMA);
        MachineTest::TearDown();
    }

    std::string gpuLog() const { return readLog("ps1/gpu-api.log"); }
    std::string dmaLog() const { return readLog("ps1/dma-api.log"); }

    static void gp0(std::initializer_list<uint32_t> words)
    {
        for (uint32_t word : words)
            ps1GPUwr32r1810(0x1810, word);
    }
    static void gp1(uint32_t value) { ps1GPUwr32r1814(0x1814, value); }
    static uint32_t gpuRead() { return ps1GPUrd32r1810(0x1810); }
    static uint32_t gpuStat() { return ps1GPUrd32r1814(0x1814); }

    static void setDrawArea(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom)
    {
        // Vertical values sit at bit 10: right 1023 and bottom 511 give 0xE407FFFF. The last word
        // sets the drawing offset to zero.
        gp0({ 0xE3000000 | (top << 10) | left, 0xE4000000 | (bottom << 10) | right, 0xE5000000 });
    }

    // Upload of w x h pixels through the GP0 port, two pixels a word.
    static void upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const std::vector<uint16_t>& pixels)
    {
        gp0({ 0xA0000000, (y << 16) | x, (h << 16) | w });
        for (size_t i = 0; i < pixels.size(); i += 2) {
            // An odd pixel count leaves the upper half of the last word zero.
            uint32_t high = i + 1 < pixels.size() ? pixels[i + 1] : 0;
            gp0({ pixels[i] | (high << 16) });
        }
    }

    static uint32_t pixel(int x, int y) { return *surfacePixel(x, y); }
};

inline std::string::size_type countOf(const std::string& text, const std::string& part)
{
    std::string::size_type n = 0;
    // Searching on from at + 1 counts overlapping matches too: "aa" occurs twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}
