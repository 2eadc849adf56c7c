// Whatever a guest program sends, the GPU must stay inside its buffers and
// emulated RAM. Seeded random packets, with coordinates and sizes biased to the
// edges, go through the port and through linked lists; the sanitizer build
// turns any stray access into a failure.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "app/settings.h"
#include "gpu/raster/accurate.h"
#include "gpu/table.h"
#include "gpu_fixture.h"

namespace {

struct RandomWords {
    std::mt19937 engine;
    explicit RandomWords(uint32_t seed) : engine(seed) {}

    uint32_t any() { return static_cast<uint32_t>(engine()); }
    // Halves drawn from the values that stress clipping, wrapping and sizes.
    uint32_t edgeHalf()
    {
        static const uint16_t edges[] = { 0, 1, 0x3FF, 0x400, 0x1FF, 0x200, 0x7FF, 0x800, 0x7FFF, 0x8000, 0xFFFF, 0xFC00 };
        if (engine() % 3 == 0)
            return static_cast<uint16_t>(engine());
        return edges[engine() % std::size(edges)];
    }
    uint32_t edgeWord() { return engine() % 4 == 0 ? any() : edgeHalf() | (edgeHalf() << 16); }
};

struct GpuRandomInputTest : GpuMachineTest {
    int stops = 0;

    static std::vector<uint8_t> ramCopy()
    {
        const uint8_t* ram = mapPointer(0x80000000);
        return std::vector<uint8_t>(ram, ram + 0x200000);
    }
    // After any input the GPU still draws: reset, then a known rectangle.
    void expectStillDraws()
    {
        gp1(0x00000000);
        gp1(0x01000000);
        setDrawArea(0, 0, 1023, 511);
        gp0({ 0xE5000000, 0x600000F8, (20 << 16) | 10, (2 << 16) | 3 });
        // Untextured pixels keep the destination's flag byte.
        EXPECT_EQ(pixel(10, 20) & 0xFFFFFF, 0xF80000u);
        EXPECT_EQ(pixel(12, 21) & 0xFFFFFF, 0xF80000u);
        gp0({ 0x60000000, (20 << 16) | 13, (1 << 16) | 1 });
        EXPECT_EQ(pixel(13, 20) & 0xFFFFFF, 0u);
    }
    template <typename Action>
    void survive(Action action)
    {
        try {
            action();
        } catch (const MachineStop&) {
            stops++;
        }
    }
};

TEST_F(GpuRandomInputTest, RandomPacketsThroughThePort)
{
    RandomWords random(1234);
    std::vector<uint8_t> before = ramCopy();
    for (int packet = 0; packet < 2500; packet++) {
        uint32_t command = random.any() % 256;
        survive([&] {
            gp0({ (command << 24) | (random.any() & 0xFFFFFF) });
            for (int i = 0; i < 15; i++)
                gp0({ random.edgeWord() });
        });
        if (packet % 97 == 0)
            survive([&] { gp1(((random.any() % 0x10) << 24) | (random.any() & 0xFFFFFF)); });
        if (packet % 31 == 0)
            survive([&] { gpuRead(); });
    }
    EXPECT_TRUE(ramCopy() == before) << "the port path never writes emulated RAM";
    expectStillDraws();
}

// The console's rules (--accurate) under the same kind of input.
TEST_F(GpuRandomInputTest, RandomPacketsThroughThePortUnderAccurate)
{
    bool saved = settings.accurate;
    settings.accurate = true;
    packetsAccurate();
    RandomWords random(4321);
    for (int packet = 0; packet < 1500; packet++) {
        uint32_t command = random.any() % 256;
        survive([&] {
            gp0({ (command << 24) | (random.any() & 0xFFFFFF) });
            for (int i = 0; i < 15; i++)
                gp0({ random.edgeWord() });
        });
        if (packet % 97 == 0)
            survive([&] { gp1(((random.any() % 0x10) << 24) | (random.any() & 0xFFFFFF)); });
    }
    gp1(0x00000000);
    gp1(0x01000000);
    setDrawArea(0, 0, 1023, 511);
    gp0({ 0xE5000000, 0x600000F8, (20 << 16) | 10, (2 << 16) | 3 });
    EXPECT_EQ(gpu->vram[20][10], 0x001Fu);
    EXPECT_EQ(gpu->vram[21][12], 0x001Fu);
    accurateSurfaceSync();
    EXPECT_EQ(pixel(12, 21), 0xF80000u);
    settings.accurate = saved;
}

TEST_F(GpuRandomInputTest, RandomLinkedListsThroughDma)
{
    RandomWords random(99);
    uint8_t* ram = mapPointer(0x80000000);
    for (int round = 0; round < 40; round++) {
        for (uint32_t offset = 0; offset < 0x200000; offset += 4) {
            uint32_t word = random.edgeWord();
            memcpy(ram + offset, &word, 4);
        }
        // Headers whose link points back into RAM make lists that wander and loop.
        for (int i = 0; i < 64; i++) {
            uint32_t at = (random.any() % 0x80000) * 4;
            uint32_t header = ((random.any() % 16) << 24) | (random.any() & 0x1FFFFC);
            memcpy(ram + at, &header, 4);
        }
        uint32_t start = (random.any() % 0x80000) * 4;
        std::vector<uint8_t> before = ramCopy();
        survive([&] {
            ps1DMAwr32(0x10A0, 0x80000000 | start);
            ps1DMAwr32(0x10A8, 0x01000401);
        });
        EXPECT_TRUE(ramCopy() == before) << "walking a list only reads RAM, round " << round;
    }
    expectStillDraws();
}

}
