// The per-field entry points: the area gpuDisplay presents and logs, and the
// status toggle, count and log line of gpuVsync.
#include <regex>

#include "gpu/display.h"
#include "gpu_fixture.h"

namespace {

using GpuDisplayTest = GpuMachineTest;

// GP1(08h) value selecting mode index i of the width and divider tables.
uint32_t modeValue(uint32_t i) { return ((i >> 1) & 3) | ((i & 1) << 6); }

TEST_F(GpuDisplayTest, PresentsTheDisplayRangeAtTheModesWidth)
{
    constexpr uint32_t VRES = 0x04, PAL = 0x08, INTERLACE = 0x20;
    struct Case {
        uint32_t mode, x1, x2, y1, y2;
        uint32_t flags; // GP1(08h) bits beside the width
        uint32_t width, height;
        const char* line;
    } cases[] = {
        // 320 wide, divider 8: 3168 / 8 - 608 / 8 = 320 clocks shown.
        { 2, 0x260, 0xC60, 16, 256, 0, 320, 240, "#disp(16, 32)-(320, 240)" },
        // 256 wide, divider 10: 316 - 60 = 256.
        { 0, 0x260, 0xC60, 16, 256, 0, 256, 240, "#disp(16, 32)-(256, 240)" },
        // 384 wide, divider 7: 452 - 86 = 366 visible, narrower than the table.
        { 1, 0x260, 0xC60, 16, 256, 0, 366, 240, "#disp(16, 32)-(366, 240)" },
        // 640 wide, divider 4, 480 lines interlaced: the lines count twice.
        { 3, 0x260, 0xC60, 16, 256, VRES | INTERLACE, 640, 480, "#disp(16, 32)-(640, 480)" },
        // 480 lines need the interlace bit too; interlace alone shows 240.
        { 3, 0x260, 0xC60, 16, 256, VRES, 640, 240, "#disp(16, 32)-(640, 240)" },
        { 3, 0x260, 0xC60, 16, 256, INTERLACE, 640, 240, "#disp(16, 32)-(640, 240)" },
        // An NTSC field shows 240 lines however long the range: 480, not 512.
        { 3, 0x260, 0xC60, 16, 272, VRES | INTERLACE, 640, 480, "#disp(16, 32)-(640, 480)" },
        { 3, 0x260, 0xC60, 16, 240, VRES | INTERLACE, 640, 448, "#disp(16, 32)-(640, 448)" },
        // A PAL field shows up to 288.
        { 2, 0x260, 0xC60, 20, 320, PAL, 320, 288, "#disp(16, 32)-(320, 288)" },
        // A reversed vertical range shows no lines.
        { 2, 0x260, 0xC60, 256, 16, 0, 320, 0, "#disp(16, 32)-(320, 0)" },
        // A reversed range is "wider" than any mode once taken unsigned.
        { 2, 0xC60, 0x260, 16, 256, 0, 320, 240, "#disp(16, 32)-(-320, 240)" },
    };
    for (const Case& c : cases) {
        gp1(0x05000000 | (32 << 10) | 16);
        gp1(0x06000000 | (c.x2 << 12) | c.x1);
        gp1(0x07000000 | (c.y2 << 10) | c.y1);
        gp1(0x08000000 | modeValue(c.mode) | c.flags);
        gpuDisplay();
        DisplayArea area = displayLastArea();
        EXPECT_EQ(area.x, 16u) << c.line;
        EXPECT_EQ(area.y, 32u) << c.line;
        EXPECT_EQ(area.width, c.width) << c.line;
        EXPECT_EQ(area.height, c.height) << c.line;
        EXPECT_FALSE(area.packed24) << c.line;
        EXPECT_TRUE(contains(gpuLog(), std::string(c.line) + "\n")) << c.line;
    }
    gp1(0x08000000 | modeValue(3) | 0x10);
    gpuDisplay();
    EXPECT_TRUE(displayLastArea().packed24);
}

TEST_F(GpuDisplayTest, DisplayCountsFieldsAndTimesItself)
{
    uint32_t before = displayFieldCount();
    uint64_t ticks = gpu->ticks;
    gpuDisplay();
    gpuDisplay();
    EXPECT_EQ(displayFieldCount(), before + 2);
    EXPECT_GT(gpu->ticks, ticks);
}

// The (delta, count) pairs of the "#vsync" lines in the log, in order.
std::vector<std::pair<int64_t, int64_t>> vsyncLines(const std::string& log)
{
    std::vector<std::pair<int64_t, int64_t>> lines;
    std::regex pattern(R"(#vsync: \(IC:(-?\d+):(-?\d+)\))");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), pattern); it != std::sregex_iterator(); ++it)
        lines.emplace_back(std::stoll((*it)[1]), std::stoll((*it)[2]));
    return lines;
}

TEST_F(GpuDisplayTest, VsyncTogglesTheOddBitAndLogsCyclesSinceTheLastOne)
{
    gp1(0x03000000); // display on
    uint32_t odd = gpuStat() & GPU_STAT_ODD;
    cpu->cycles = 1000000;
    gpuVsync();
    EXPECT_EQ(gpuStat() & GPU_STAT_ODD, odd ^ GPU_STAT_ODD);
    cpu->cycles += 564480;
    gpuVsync();
    EXPECT_EQ(gpuStat() & GPU_STAT_ODD, odd) << "two fields leave the bit as it was";
    auto lines = vsyncLines(gpuLog());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].first, 564480);
    EXPECT_EQ(lines[1].second, lines[0].second + 1);
}

TEST_F(GpuDisplayTest, VsyncWithTheDisplayOffStillTogglesAndCountsButLogsNothing)
{
    gp1(0x03000000);
    cpu->cycles = 2000000;
    gpuVsync();
    gp1(0x03000001); // display off
    uint32_t odd = gpuStat() & GPU_STAT_ODD;
    cpu->cycles += 100;
    gpuVsync();
    EXPECT_EQ(gpuStat() & GPU_STAT_ODD, odd ^ GPU_STAT_ODD);
    EXPECT_EQ(vsyncLines(gpuLog()).size(), 1u);
    gp1(0x03000000);
    cpu->cycles += 200;
    gpuVsync();
    auto lines = vsyncLines(gpuLog());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].first, 200) << "the silent field still marks its cycles";
    EXPECT_EQ(lines[1].second, lines[0].second + 2) << "the silent field still counts";
}

}
