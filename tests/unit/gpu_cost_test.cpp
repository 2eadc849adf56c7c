// The GPU's drawing time: the cost of each kind of packet, GPUSTAT's ready
// bits while it lasts, and the wait of the next packet or transfer.
#include "gpu_fixture.h"
#include "gpu/cost.h"

namespace {

struct GpuCostTest : GpuMachineTest {
    void SetUp() override
    {
        GpuMachineTest::SetUp();
        cpu->cycles = 1000;
        cpu->stall = 0;
        gpuTimeReset();
    }
    // The cycles the GPU is busy for after the packet, from idle.
    uint64_t busyAfter(std::initializer_list<uint32_t> words)
    {
        gpuTimeReset();
        cpu->stall = 0;
        gp0(words);
        return gpu->busyUntil > cpu->cycles ? gpu->busyUntil - cpu->cycles : 0;
    }
};

constexpr uint32_t xy(int32_t x, int32_t y) { return (static_cast<uint32_t>(y & 0xFFFF) << 16) | (x & 0xFFFF); }

// 16 cycles of setup and a pixel rate of 4 a cycle (2 textured, 8 for fills).
constexpr uint64_t setup = 16;

TEST_F(GpuCostTest, EachKindOfPacketCostsSetupAndItsPixels)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        uint64_t cycles;
    } cases[] = {
        { "flat triangle, half of 32 x 32", { 0x20FFFFFF, xy(0, 0), xy(32, 0), xy(0, 32) }, setup + 512 / 4 },
        { "textured triangle", { 0x24808080, xy(0, 0), 0, xy(32, 0), 0, xy(0, 32), 0 }, setup + 512 / 2 },
        { "gouraud quad, two triangles", { 0x38FF0000, xy(0, 0), 0xFF00, xy(32, 0), 0xFF, xy(0, 32), 0, xy(32, 32) },
          setup + 1024 / 4 },
        { "triangle outside the drawing area", { 0x20FFFFFF, xy(-100, -100), xy(-50, -100), xy(-100, -50) }, setup },
        { "line of 100 pixels", { 0x40FFFFFF, xy(0, 0), xy(99, 10) }, setup + 100 / 4 },
        { "16 x 16 rectangle", { 0x78FFFFFF, xy(10, 10) }, setup + 256 / 4 },
        { "textured 64 x 32 sprite", { 0x64808080, xy(0, 0), 0, xy(64, 32) }, setup + 2048 / 2 },
        { "fill of all VRAM", { 0x02000000, xy(0, 0), xy(1023, 511) }, setup + 1023 * 511 / 8 },
        { "VRAM copy of 64 x 64", { 0x80000000, xy(0, 0), xy(512, 0), xy(64, 64) }, setup + 4096 / 4 },
        { "draw mode setting", { 0xE1000000 }, 0 },
    };
    for (const Case& c : cases) {
        gpuTimeReset();
        cpu->stall = 0;
        for (uint32_t word : c.words)
            gp0({ word });
        EXPECT_EQ(gpu->busyUntil > 0 ? gpu->busyUntil - cpu->cycles : 0, c.cycles) << c.what;
    }
}

// Only the part inside the drawing area counts: the box of a triangle there
// when it is smaller than the triangle, the offset moving the vertices.
TEST_F(GpuCostTest, DrawingAreaAndOffsetBoundThePixels)
{
    setDrawArea(0, 0, 9, 9);
    EXPECT_EQ(busyAfter({ 0x20FFFFFF, xy(0, 0), xy(100, 0), xy(0, 100) }), setup + 100 / 4);
    EXPECT_EQ(busyAfter({ 0x60FFFFFF, xy(5, 5), xy(100, 100) }), setup + 25 / 4);
    gp0({ 0xE5000000 | 500 }); // offset x 500: the triangle lies right of the area
    EXPECT_EQ(busyAfter({ 0x20FFFFFF, xy(0, 0), xy(100, 0), xy(0, 100) }), setup);
}

// While drawing lasts, GPUSTAT's ready bits 26 and 28 read 0, and the next
// packet makes the CPU wait until it is done; the steps since the last
// synchronisation (up to 24, 72 cycles) are taken as run.
TEST_F(GpuCostTest, BusyGpuClearsTheReadyBitsAndTheNextPacketWaits)
{
    constexpr uint32_t READY = (1u << 26) | (1u << 28);
    ASSERT_EQ(gpuStat() & READY, READY);
    uint64_t fill = busyAfter({ 0x02000000, xy(0, 0), xy(1023, 511) });
    ASSERT_EQ(fill, setup + 1023 * 511 / 8);
    EXPECT_EQ(gpuStat() & READY, 0u);
    EXPECT_EQ(cpu->stall, 0u);
    gp0({ 0xE1000000 });
    EXPECT_EQ(cpu->stall, fill - 72) << "the CPU waits for the fill";
    EXPECT_EQ(gpuStat() & READY, READY);

    // A small fill is over within the steps not yet counted.
    busyAfter({ 0x02000000, xy(0, 0), xy(16, 16) });
    EXPECT_EQ(gpuStat() & READY, READY);
    gp0({ 0xE1000000 });
    EXPECT_EQ(cpu->stall, 0u);
}

// A list sent while the GPU draws waits for it; the list's own drawing comes
// after, and the time moves on by both.
TEST_F(GpuCostTest, LinkedListWaitsForTheDrawingBeforeIt)
{
    uint64_t fill = busyAfter({ 0x02000000, xy(0, 0), xy(1023, 511) });
    put(0x4000, { 0x04FFFFFF, 0x20FFFFFF, xy(0, 0), xy(32, 0), xy(0, 32) });
    gp1(0x04000002); // DMA direction: CPU to GPU
    wr32(0x1F8010F0, 0x00000800);
    wr32(0x1F8010A0, 0x4000);
    wr32(0x1F8010A8, 0x01000401);
    EXPECT_EQ(cpu->stall, (fill - 72) + 5) << "the wait, then a cycle for each of the list's 5 words";
    EXPECT_EQ(gpu->busyUntil - cpu->cycles, fill + setup + 512 / 4);
}

}
