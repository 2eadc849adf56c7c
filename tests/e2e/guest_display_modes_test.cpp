// The display-mode guest programs run by the launcher with --screenshot: a
// 24-bit picture shown 320 wide and 640 x 480 interlaced, and a 15-bit 640 x
// 480 interlaced picture whose vertical range is longer than a field shows.
// Each screenshot is compared pixel for pixel with the picture uploaded.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../guest/tests/display_modes.h"
#include "support/run_root.h"

namespace {

namespace fs = std::filesystem;

// Packet colour (red low) to 0xRRGGBB, five bits each.
constexpr uint32_t cut(uint32_t c) { return (c & 0xF8) << 16 | (c & 0xF800) | ((c >> 16) & 0xF8); }

struct Shot {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(uint32_t x, uint32_t y) const
    {
        const uint8_t* p = &rgb[(y * width + x) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

// Runs a program until enough fields have passed for it to set up its
// picture, and reads the screenshot of the last one.
Shot screenshotOf(const char* program)
{
    RunRoot root;
    RunRoot::Result result = root.run("--headless --unpaced --frames 120 --screenshot shot.png " +
                                      (fs::path(RUN_ROOT) / "guest" / program).string());
    EXPECT_NE(result.err.find("screenshot: written to 'shot.png'\n"), std::string::npos) << result.err;
    Shot shot;
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, (root.path / "shot.png").c_str())) {
        ADD_FAILURE() << program << ": no screenshot; " << result.err;
        return shot;
    }
    image.format = PNG_FORMAT_RGB;
    shot.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, shot.rgb.data(), 0, nullptr)) {
        shot.width = image.width;
        shot.height = image.height;
    }
    return shot;
}

template <typename Want>
void expectPicture(const Shot& shot, uint32_t width, uint32_t height, Want want)
{
    ASSERT_EQ(shot.width, width);
    ASSERT_EQ(shot.height, height);
    int wrong = 0;
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            if (shot.at(x, y) != want(x, y) && ++wrong <= 8)
                ADD_FAILURE() << "at (" << x << ", " << y << "): " << std::hex << shot.at(x, y) << " instead of "
                              << want(x, y);
    EXPECT_EQ(wrong, 0);
}

TEST(GuestDisplayModes, TwentyFourBitPictureAt320Wide)
{
    expectPicture(screenshotOf("display24_320.exe"), 320, 240, displayPicture24);
}

TEST(GuestDisplayModes, TwentyFourBitPictureAt640By480Interlaced)
{
    expectPicture(screenshotOf("display24_640i.exe"), 640, 480, displayPicture24);
}

TEST(GuestDisplayModes, InterlacedPictureIs480LinesHigh)
{
    expectPicture(screenshotOf("interlace480.exe"), 640, 480, [](uint32_t, uint32_t y) {
        if (y >= 476)
            return cut(INTERLACE_LAST_ROWS);
        if (y >= 60 && y % 60 < 4)
            return cut(INTERLACE_STRIPE);
        return cut(INTERLACE_BACKGROUND);
    });
}

}
