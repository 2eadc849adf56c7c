// Looking inside a headless run: the VRAM viewer's picture ("--vram-shot")
// of a known upload compared pixel for pixel with video memory worked out
// here, the plot of the run ("--stats", "--profile") and their bad cases.
#include <gtest/gtest.h>

#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

#include "inside_program.h"
#include "support/run_root.h"

namespace fs = std::filesystem;

namespace {

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;

    // Gives the pixel as 0xRRGGBB. Rows run top down, three bytes a pixel, without padding: in a
    // picture 1024 wide, pixel (2, 1) starts at byte (1024 + 2) * 3 = 3078. There is no bounds
    // check, so callers compare width and height with what they expect first.
    uint32_t at(uint32_t x, uint32_t y) const
    {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
    }
};

// False when the file cannot be opened or decoded. Width and height are already set if only the
// decoding fails, so the result has to be checked before the picture is used.
bool readPng(const fs::path& path, Picture& picture)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // Has to come before PNG_IMAGE_SIZE, which works out the buffer's size from the format.
    image.format = PNG_FORMAT_RGB;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 makes libpng pack the rows tightly, as at() assumes.
    return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

// A halfword's five-bit red, green and blue (bits 0-4, 5-9, 10-14) as the
// top five bits of eight; the mask bit does not show.
uint32_t colourOf(uint16_t halfword)
{
    // Full intensity becomes 0xF8, not 0xFF: 0x7FFF gives 0xF8F8F8 and 0x001F gives 0xF80000.
    uint32_t red = (halfword & 31u) << 3, green = ((halfword >> 5) & 31u) << 3, blue = ((halfword >> 10) & 31u) << 3;
    return red << 16 | green << 8 | blue;
}

// Video memory as the program leaves it, with the outlines on the edge
// pixels of each area: texture page, CLUT, drawing area, displayed area.
std::vector<uint32_t> expectedPicture()
{
    using namespace inside;
    // Starts black, so a pixel that nothing below paints has to be black in the shot too. Later
    // paints replace earlier ones, so the order of the steps matters.
    std::vector<uint32_t> picture(1024 * 512, 0);
    auto put = [&](int x, int y, uint32_t colour) {
        // Without this check x = 1024 would land on the first pixel of the next row.
        if (x >= 0 && y >= 0 && x < 1024 && y < 512)
            picture[static_cast<size_t>(y) * 1024 + x] = colour;
    };
    for (int y = 0; y < WHITE_HEIGHT; y++)
        for (int x = 0; x < 320; x++)
            put(x, y, 0xF8F8F8);
    // The upload is numbered row by row: halfword UPLOAD_W is the first one of the second row.
    for (int i = 0; i < UPLOAD_W * UPLOAD_H; i++)
        put(UPLOAD_X + i % UPLOAD_W, UPLOAD_Y + i / UPLOAD_W, colourOf(uploadHalfword(i)));
    // All four edges are inclusive. With top equal to bottom, as for the CLUT, the outline is a
    // line one pixel high.
    auto outline = [&](int left, int top, int right, int bottom, uint32_t colour) {
        for (int x = left; x <= right; x++) {
            put(x, top, colour);
            put(x, bottom, colour);
        }
        for (int y = top; y <= bottom; y++) {
            put(left, y, colour);
            put(right, y, colour);
        }
    };
    outline(PAGE_X, PAGE_Y, PAGE_X + 63, PAGE_Y + 255, 0xFFFF00);       // 64 halfwords of 4-bit texels
    outline(CLUT_X, CLUT_Y, CLUT_X + 15, CLUT_Y, 0xFF00FF);             // 16 entries
    outline(DRAW_LEFT, DRAW_TOP, DRAW_RIGHT, DRAW_BOTTOM, 0xFF0000);
    // Painted last, so green wins wherever this outline shares a pixel with another one.
    outline(0, 0, 319, 239, 0x00FF00);
    return picture;
}

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value; the
// path comes back even if writing failed.
fs::path writeProgram(const RunRoot& root)
{
    fs::path exe = root.path / "inside.exe";
    EXPECT_TRUE(inside::writeProgram(exe.string()));
    return exe;
}

TEST(InsideEndToEnd, VramShotIsVideoMemoryWithTheAreasOutlined)
{
    RunRoot root;
    fs::path exe = writeProgram(root);
    RunRoot::Result result = root.run("--headless --unpaced --frames 10 --vram-shot vram.png " + exe.string());
    ASSERT_EQ(result.status, 0) << result.err;
    Picture shot;
    ASSERT_TRUE(readPng(root.path / "vram.png", shot));
    ASSERT_EQ(shot.width, 1024u);
    ASSERT_EQ(shot.height, 512u);
    std::vector<uint32_t> expected = expectedPicture();
    int mismatches = 0;
    // Only the first mismatch is described, to keep the output short. The colours are in decimal:
    // 0x00FF00 reads 65280.
    std::string first;
    for (uint32_t y = 0; y < 512; y++) {
        for (uint32_t x = 0; x < 1024; x++) {
            if (shot.at(x, y) == expected[y * 1024 + x])
                continue;
            if (mismatches++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(shot.at(x, y)) +
                    " instead of " + std::to_string(expected[y * 1024 + x]);
        }
    }
    EXPECT_EQ(mismatches, 0) << "first: " << first;
}

// One column of 8 pixels per field for a short run: the host time above
// the grey separator, the instructions below, each field's bar at least a
// row high, and the frame-limit line across the whole upper panel.
TEST(InsideEndToEnd, RunStatsHasAColumnPerField)
{
    const fs::path guest = fs::path(RUN_ROOT) / "guest";
    // Both options have to give the same plot file; "--profile" takes an ELF file ahead of the
    // program.
    const std::string cases[] = {
        "--stats " + (guest / "default.exe").string(),
        "--profile " + (guest / "default.elf").string() + " " + (guest / "default.exe").string(),
    };
    for (const std::string& options : cases) {
        SCOPED_TRACE(options);
        // A new root for each case, so a plot left by the first cannot pass for the second's.
        RunRoot root;
        RunRoot::Result result = root.run("--headless --unpaced --frames 20 " + options);
        ASSERT_EQ(result.status, 0) << result.err;
        Picture plot;
        ASSERT_TRUE(readPng(root.path / "run-stats.png", plot)) << result.err;
        // 20 fields of 8 columns make 160 pixels across. Rows 0 to 99 are the upper panel, row 100
        // the separator and rows 101 to 200 the lower panel, 201 in all.
        constexpr uint32_t FIELDS = 20, COLUMN = 8, PANEL = 100;
        ASSERT_EQ(plot.width, FIELDS * COLUMN);
        ASSERT_EQ(plot.height, 2 * PANEL + 1);
        int limitRows = 0;
        for (uint32_t y = 0; y < PANEL; y++) {
            bool whole = true;
            // A row counts only if all its pixels have the limit colour.
            for (uint32_t x = 0; x < plot.width; x++)
                whole = whole && plot.at(x, y) == 0xFF4040;
            limitRows += whole;
        }
        EXPECT_EQ(limitRows, 1) << "one frame-limit line";
        bool instructionsReachTop = false;
        for (uint32_t x = 0; x < plot.width; x++) {
            EXPECT_EQ(plot.at(x, PANEL), 0x606060u) << "separator at " << x;
            // Bars stand on the bottom row of their panel, 99 or 200, so a bar one row high is
            // enough here. Row 101, the top of the lower panel, has to be reached by at least one
            // field.
            EXPECT_EQ(plot.at(x, PANEL - 1), 0x40C040u) << "host time of field " << x / COLUMN;
            EXPECT_EQ(plot.at(x, 2 * PANEL), 0x40A0FFu) << "instructions of field " << x / COLUMN;
            instructionsReachTop = instructionsReachTop || plot.at(x, PANEL + 1) == 0x40A0FF;
        }
        EXPECT_TRUE(instructionsReachTop) << "the busiest field fills its panel";
    }
}

TEST(InsideEndToEnd, BadCasesSayWhyAndNothingIsWritten)
{
    // One root serves all the cases; only the last one asks for run-stats.png, so no earlier case
    // can have left that file.
    RunRoot root;
    fs::path exe = writeProgram(root);
    struct Case {
        std::string options;
        int status;
        std::string message;
        // Null where there is no file in the run root to look for.
        const char* absent;
    };
    // The failed write ends with status 1 and the missing option value with 2. The last case
    // expects 7 together with its message, so a plot that could not be made does not replace that
    // status.
    const Case cases[] = {
        { "--frames 3 --vram-shot /nonexistent/dir/vram.png " + exe.string(), 1,
          "vram shot: cannot write '/nonexistent/dir/vram.png': No such file or directory", nullptr },
        { "--frames 3 --vram-shot", 2, "option '--vram-shot' needs a value FILE.png", nullptr },
        { "--stats " + (fs::path(RUN_ROOT) / "guest/exit_value.exe").string(), 7,
          "launcher: run-stats: no field was displayed, run-stats.png not written", "run-stats.png" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        RunRoot::Result result = root.run("--headless --unpaced " + c.options);
        EXPECT_EQ(result.status, c.status);
        // Searched for rather than compared whole, as the error output may hold other lines.
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        if (c.absent) {
            EXPECT_FALSE(fs::exists(root.path / c.absent));
        }
    }
}

}
