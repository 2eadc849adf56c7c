// The per-field entry points: the area gpuDisplay presents and logs, and the
// status toggle, count and log line of gpuVsync.
#include <png.h>

#include <regex>

#include "../guest/tests/display_modes.h"
#include "app/settings.h"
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
    uint32_t odd = gpuStat() & GPU_STAT_ODD.mask();
    cpu->cycles = 1000000;
    gpuVsync();
    EXPECT_EQ(gpuStat() & GPU_STAT_ODD.mask(), odd ^ GPU_STAT_ODD.mask());
    cpu->cycles += 564480;
    gpuVsync();
    EXPECT_EQ(gpuStat() & GPU_STAT_ODD.mask(), odd) << "two fields leave the bit as it was";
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
    uint32_t odd = gpuStat() & GPU_STAT_ODD.mask();
    cpu->cycles += 100;
    gpuVsync();
    EXPECT_EQ(gpuStat() & GPU_STAT_ODD.mask(), odd ^ GPU_STAT_ODD.mask());
    EXPECT_EQ(vsyncLines(gpuLog()).size(), 1u);
    gp1(0x03000000);
    cpu->cycles += 200;
    gpuVsync();
    auto lines = vsyncLines(gpuLog());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].first, 200) << "the silent field still marks its cycles";
    EXPECT_EQ(lines[1].second, lines[0].second + 2) << "the silent field still counts";
}


// The screenshot of a display set to `mode` (GP1(08h)) over 2560 clocks and
// 240 lines per field, from (0, 0), written to `path`.
bool screenshotOf(uint32_t mode, const std::string& path)
{
    ps1GPUwr32r1814(0x1814, 0x05000000);
    ps1GPUwr32r1814(0x1814, 0x06000000 | ((0x260 + 2560) << 12) | 0x260);
    ps1GPUwr32r1814(0x1814, 0x07000000 | (256 << 10) | 16);
    ps1GPUwr32r1814(0x1814, 0x08000000 | mode);
    gpuDisplay();
    const char* saved = settings.screenshot;
    settings.screenshot = path.c_str();
    bool written = displayWriteScreenshot();
    settings.screenshot = saved;
    return written;
}

struct Png {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

Png readPng(const std::string& path)
{
    Png picture;
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return picture;
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        picture.width = image.width;
        picture.height = image.height;
    }
    return picture;
}

// A file that cannot take the picture is a failure, logged and reported,
// never "written to".
TEST_F(GpuDisplayTest, ScreenshotWriteFailuresAreReported)
{
    std::string missingDir = (root / "no-such-dir" / "shot.png").string();
    std::string directory = root.string();
    for (const std::string& path : { std::string("/dev/full"), missingDir, directory }) {
        EXPECT_FALSE(screenshotOf(0x01, path)) << path;
        EXPECT_TRUE(contains(gpuLog(), "screenshot: 320x240 from (0, 0) could not be written to '" + path + "'"))
            << path;
    }
    std::string good = (root / "shot.png").string();
    EXPECT_TRUE(screenshotOf(0x01, good));
    EXPECT_TRUE(contains(gpuLog(), "screenshot: 320x240 from (0, 0) written to '" + good + "'"));
    EXPECT_EQ(readPng(good).height, 240u);
    // Nothing displayed yet is a failure too, and no screenshot asked for is none.
    ps1GPUwr32r1814(0x1814, 0x07000000 | (16 << 10) | 16);
    gpuDisplay();
    const char* saved = settings.screenshot;
    settings.screenshot = good.c_str();
    EXPECT_FALSE(displayWriteScreenshot());
    settings.screenshot = nullptr;
    EXPECT_TRUE(displayWriteScreenshot());
    settings.screenshot = saved;
}

// Before any field was displayed the screenshot is a black picture of the
// display area's size as the registers set it, or 320x240 when they give
// none; it is written and said on standard error.
TEST_F(GpuDisplayTest, ScreenshotBeforeAnyFieldIsBlack)
{
    struct BlackCase {
        bool setRange;
        uint32_t width, height;
    };
    for (BlackCase c : { BlackCase { false, 320, 240 }, BlackCase { true, 256, 224 } }) {
        if (c.setRange) {
            // 256 dots at the divider 10 over 2560 clocks, lines 16 to 240.
            ps1GPUwr32r1814(0x1814, 0x06000000 | ((0x260 + 2560) << 12) | 0x260);
            ps1GPUwr32r1814(0x1814, 0x07000000 | (240 << 10) | 16);
            ps1GPUwr32r1814(0x1814, 0x08000000);
        }
        std::string path = (root / (c.setRange ? "range.png" : "plain.png")).string();
        ASSERT_EQ(displayFieldCount(), 0u);
        testing::internal::CaptureStderr();
        const char* saved = settings.screenshot;
        settings.screenshot = path.c_str();
        bool written = displayWriteScreenshot();
        settings.screenshot = saved;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(written);
        EXPECT_NE(err.find("no field has been displayed"), std::string::npos) << err;
        Png shot = readPng(path);
        EXPECT_EQ(shot.width, c.width);
        EXPECT_EQ(shot.height, c.height);
        EXPECT_FALSE(shot.rgb.empty());
        EXPECT_EQ(std::count(shot.rgb.begin(), shot.rgb.end(), 0), static_cast<long>(shot.rgb.size())) << "all black";
    }
}

// Uploads width x height 24-bit pixels at (0, 0): three bytes a pixel, red
// first, packed into halfwords low byte first.
void upload24(uint32_t width, uint32_t height)
{
    uint32_t halfwords = width * 3 / 2;
    for (uint32_t y = 0; y < height; y++) {
        std::vector<uint8_t> bytes;
        for (uint32_t x = 0; x < width; x++) {
            uint32_t c = displayPicture24(x, y);
            bytes.insert(bytes.end(), { uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c) });
        }
        std::vector<uint16_t> row;
        for (uint32_t h = 0; h < halfwords; h++)
            row.push_back(static_cast<uint16_t>(bytes[2 * h] | bytes[2 * h + 1] << 8));
        GpuMachineTest::upload(0, y, halfwords, 1, row);
    }
}

TEST_F(GpuDisplayTest, TwentyFourBitScreenshotsShowThePictureOnceAtBothWidths)
{
    struct Case {
        uint32_t mode, width, height;
    } cases[] = {
        { 0x11, 320, 240 },        // 320 wide, 24-bit
        { 0x50, 366, 240 },        // "368" wide: divider 7 gives 452 - 86 = 366 of the range
        { 0x13, 640, 240 },        // 640 wide
        { 0x37, 640, 480 },        // 640 x 480 interlaced
    };
    upload24(640, 480);
    for (const Case& c : cases) {
        std::string path = (root / "shot24.png").string();
        ASSERT_TRUE(screenshotOf(c.mode, path)) << std::hex << c.mode;
        Png shot = readPng(path);
        ASSERT_EQ(shot.width, c.width) << std::hex << c.mode;
        ASSERT_EQ(shot.height, c.height) << std::hex << c.mode;
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < shot.height; y++)
            for (uint32_t x = 0; x < shot.width; x++) {
                const uint8_t* p = &shot.rgb[(y * shot.width + x) * 3];
                uint32_t got = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                if (got != displayPicture24(x, y) && ++wrong < 5)
                    ADD_FAILURE() << std::hex << c.mode << " at " << std::dec << x << ", " << y << ": " << std::hex
                                  << got << " instead of " << displayPicture24(x, y);
            }
        EXPECT_EQ(wrong, 0u) << std::hex << c.mode;
    }
}

TEST_F(GpuDisplayTest, TwentyFourBitPictureStopsAtTheEdgeOfVram)
{
    // From column 1000, 24 halfwords are left: 16 whole pixels.
    ps1GPUwr32r1814(0x1814, 0x05000000 | 1000);
    ps1GPUwr32r1814(0x1814, 0x06000000 | ((0x260 + 2560) << 12) | 0x260);
    ps1GPUwr32r1814(0x1814, 0x07000000 | (256 << 10) | 16);
    ps1GPUwr32r1814(0x1814, 0x08000011);
    gpuDisplay();
    const char* saved = settings.screenshot;
    std::string path = (root / "edge.png").string();
    settings.screenshot = path.c_str();
    EXPECT_TRUE(displayWriteScreenshot());
    settings.screenshot = saved;
    EXPECT_EQ(readPng(path).width, 16u);
}

}
