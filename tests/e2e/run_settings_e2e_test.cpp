// Run settings through the built launcher on a drawing guest program: the
// frame limit ends the run with the report files, and the screenshot holds
// the displayed area exactly as the VRAM dump does. A run without a program
// shows the boot ROM's idle screen.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <regex>
#include <vector>

#include "support/run_root.h"

namespace {

namespace fs = std::filesystem;

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
};

bool readPng(const fs::path& path, Picture& picture)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

const fs::path program = fs::path(RUN_ROOT) / "guest" / "default.exe";

TEST(RunSettingsEndToEnd, FramesEndTheRunAndScreenshotMatchesTheDump)
{
    RunRoot root;
    RunRoot::Result result = root.run("--headless --unpaced --frames 40 --screenshot shot.png " + program.string());
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_TRUE(fs::exists(root.path / "sys/log/ps1/data/gpu-vram-argb.dat")) << "the dumps are written at the end";
    EXPECT_NE(root.read("log/app-memory.log").find(": Ok\n"), std::string::npos);

    std::string gpuLog = root.read("sys/log/ps1/gpu-api.log");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(gpuLog, match, std::regex(R"(screenshot: (\d+)x(\d+) from \((\d+), (\d+)\))")))
        << "no screenshot line";
    uint32_t width = std::stoul(match[1]), height = std::stoul(match[2]);
    uint32_t left = std::stoul(match[3]), top = std::stoul(match[4]);

    Picture shot;
    ASSERT_TRUE(readPng(root.path / "shot.png", shot));
    ASSERT_EQ(shot.width, width);
    ASSERT_EQ(shot.height, height);
    std::string dump = root.read("sys/log/ps1/data/gpu-vram-argb.dat");
    ASSERT_GE(dump.size(), 54u + 1024u * 512u * 3u);
    uint32_t mismatches = 0, nonBlack = 0;
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            // The dump is bottom-up, blue first; the screenshot top-down RGB.
            size_t at = 54 + (511 - (top + y)) * 1024 * 3 + (left + x) * 3;
            const uint8_t* pixel = &shot.rgb[(y * width + x) * 3];
            uint8_t red = dump[at + 2], green = dump[at + 1], blue = dump[at];
            if (pixel[0] != red || pixel[1] != green || pixel[2] != blue)
                mismatches++;
            if (red || green || blue)
                nonBlack++;
        }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(nonBlack, width * height / 20) << "the program draws a picture";
}

TEST(RunSettingsEndToEnd, RunWithoutAProgramShowsTheIdleScreen)
{
    RunRoot root;
    RunRoot::Result result = root.run("--headless --unpaced --frames 10 --screenshot idle.png");
    ASSERT_EQ(result.status, 0) << result.err;
    Picture shot;
    ASSERT_TRUE(readPng(root.path / "idle.png", shot));
    ASSERT_EQ(shot.width, 320u);
    ASSERT_EQ(shot.height, 240u);
    std::string dump = root.read("sys/log/ps1/data/gpu-vram-argb.dat");
    ASSERT_GE(dump.size(), 54u + 1024u * 512u * 3u);

    // The background, the four squares, the bar: in the picture and in VRAM.
    struct Spot {
        uint32_t x, y;
        uint8_t red, green, blue;
    } spots[] = {
        { 40, 120, 0x08, 0x18, 0x40 }, { 136, 76, 0xF8, 0x00, 0x00 }, { 184, 76, 0xF8, 0xF8, 0x00 },
        { 136, 124, 0x00, 0xF8, 0x00 }, { 184, 124, 0x00, 0x00, 0xF8 }, { 160, 162, 0xF8, 0xF8, 0xF8 },
        { 160, 100, 0x08, 0x18, 0x40 },
    };
    auto near = [](uint8_t got, uint8_t expected) { return got >= expected && got <= expected + 7; };
    for (const Spot& spot : spots) {
        const uint8_t* pixel = &shot.rgb[(spot.y * shot.width + spot.x) * 3];
        EXPECT_TRUE(near(pixel[0], spot.red) && near(pixel[1], spot.green) && near(pixel[2], spot.blue))
            << spot.x << ", " << spot.y << ": " << int(pixel[0]) << " " << int(pixel[1]) << " " << int(pixel[2]);
        size_t at = 54 + (511 - spot.y) * 1024 * 3 + spot.x * 3;
        EXPECT_TRUE(near(dump[at + 2], spot.red) && near(dump[at + 1], spot.green) && near(dump[at], spot.blue))
            << "VRAM " << spot.x << ", " << spot.y;
    }
}

// A screenshot that cannot reach its file is no success: on a full device
// the PNG is still in stdio's buffer when the file is closed.
TEST(RunSettingsEndToEnd, ScreenshotOnAFullDeviceIsReportedAsNotWritten)
{
    RunRoot root;
    RunRoot::Result result = root.run("--headless --unpaced --frames 5 --screenshot /dev/full");
    EXPECT_NE(result.err.find("screenshot: cannot write '/dev/full'"), std::string::npos) << result.err;
    std::string gpuLog = root.read("sys/log/ps1/gpu-api.log");
    EXPECT_NE(gpuLog.find("could not be written to '/dev/full'"), std::string::npos) << gpuLog;
    EXPECT_EQ(gpuLog.find(") written to '/dev/full'"), std::string::npos);
}

}
