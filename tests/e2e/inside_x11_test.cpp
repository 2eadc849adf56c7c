// Looking inside a run in the window, on a private X server: the title
// that says what runs and how fast (or that it is paused), the status line
// F3 lays over the picture and that no screenshot shows, and the VRAM
// viewer F2 opens beside the window, with the halfword under the pointer in
// its title, or refuses on a screen too small for it.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "inside_program.h"
#include "support/child_process.h"
#include "support/run_root.h"
#include "x11_screen.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned INK = 0xFFFF40;           // the status line's letters
constexpr int CLIENT_X = 4, CLIENT_Y = 19;   // the picture's place in the window
constexpr int STATUS_ROWS = 9;
// Generous: a loaded two-core machine, a sanitized build.
constexpr double LIMIT_SECONDS = 60;

// The ink and the black background in the status line's rows of a picture.
struct StripCount {
    int ink = 0;
    int black = 0;
};

// Takes any callable that gives 0xRRGGBB for (x, y), so the same count serves a screen capture and
// a PNG file. Only exact colours count; a blended or scaled pixel is neither ink nor black.
template <typename Pixel>
StripCount countStrip(Pixel pixel)
{
    StripCount count;
    for (int y = 0; y < STATUS_ROWS; y++) {
        for (int x = 0; x < 320; x++) {
            unsigned rgb = pixel(x, y);
            count.ink += rgb == INK;
            count.black += rgb == 0;
        }
    }
    return count;
}

// Width and height are set only once every pixel is decoded. The F12 test polls on the width and
// relies on this: a file still being written does not yet pass for a picture.
Screen readPng(const fs::path& path)
{
    Screen image;
    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return image;
    png.format = PNG_FORMAT_RGB;
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        image.width = static_cast<int>(png.width);
        image.height = static_cast<int>(png.height);
    }
    return image;
}

class InsideX11 : public ::testing::Test {
protected:
    XvfbServer server;
    RunRoot root;
    ChildProcess launcher;
    // Read once in start(); the coordinates worked out from it hold as long as the window stays
    // where it was.
    WindowGeometry geometry {};

    void startServer(const std::string& size)
    {
        server.screenSize = size;
        if (!server.start())
            GTEST_SKIP() << "Xvfb is not available: " << server.problem;
    }

    void TearDown() override
    {
        // The launcher goes first, while its display still exists. This also runs after a failed
        // assertion, so neither process is left behind.
        launcher.stop();
        server.stop();
    }

    // A failed ASSERT returns from this helper only, not from the test, which is why each test
    // looks at HasFatalFailure() straight after the call.
    void start()
    {
        fs::path exe = root.path / "inside.exe";
        ASSERT_TRUE(inside::writeProgram(exe.string()));
        ChildProcess::Options streams;
        // The relative "end.png" below lands in the run root because that is the working
        // directory.
        streams.cwd = root.path.string();
        streams.out = (root.path / "console.txt").string();
        streams.err = (root.path / "stderr.txt").string();
        // The window opens on the private server, and SDL's dummy audio driver needs no sound
        // device.
        streams.env = { "DISPLAY=" + server.display, "SDL_AUDIODRIVER=dummy" };
        ASSERT_TRUE(launcher.start((root.path / "launcher").string(), { "--screenshot", "end.png", exe.string() }, streams));
        // Ends as soon as the launcher exits, so an early crash is reported at once instead of
        // after the whole limit. The id checked next tells the two outcomes apart.
        ASSERT_TRUE(pollUntil([&] {
            geometry = server.geometry("halcyrune (beta)");
            return (geometry.id != 0 && geometry.width > 0) || launcher.wait(0);
        }, WINDOW_LIMIT_SECONDS)) << "no window appeared";
        ASSERT_NE(geometry.id, 0) << "the launcher ended: " << root.read("stderr.txt");
        // Keys are sent without a window id and so go to the focused window; "--sync" waits until
        // the focus has really moved.
        xdo({ "windowfocus", "--sync", std::to_string(geometry.id) });
    }

    // Waits for xdotool to finish, so the input of successive calls arrives in the order of the
    // calls.
    void xdo(std::vector<std::string> arguments)
    {
        ChildProcess tool;
        ChildProcess::Options options;
        options.env = { "DISPLAY=" + server.display };
        ASSERT_TRUE(tool.start("xdotool", arguments, options));
        ASSERT_TRUE(tool.wait()) << "xdotool did not finish";
    }

    // Waits until the window's title matches; the last title read.
    std::string waitForTitle(long id, const std::regex& pattern)
    {
        std::string title;
        // The pattern has to match the whole title. The last title is returned after a timeout or
        // an ended run as well, so callers have to check it themselves.
        pollUntil([&] {
            title = server.title(id);
            return std::regex_match(title, pattern) || launcher.wait(0);
        }, LIMIT_SECONDS, 100);
        return title;
    }

    StripCount windowStrip()
    {
        Screen screen;
        if (!server.capture(&screen))
            return {};
        // Turns picture coordinates into screen ones: with the window at (100, 50), picture pixel
        // (0, 0) is read at (104, 69).
        return countStrip([&](int x, int y) { return screen.rgb(geometry.x + CLIENT_X + x, geometry.y + CLIENT_Y + y); });
    }

    // Needs the focus on the display window. It returns once the process has ended, so files
    // written at the end of the run can be read afterwards.
    void stopWithEscape()
    {
        xdo({ "key", "Escape" });
        ASSERT_TRUE(launcher.wait(LIMIT_SECONDS)) << "Escape did not end the run";
    }
};

TEST_F(InsideX11, TitleSaysWhatRunsHowFastAndWhenPaused)
{
    startServer("1024x768x24");
    start();
    if (HasFatalFailure())
        return;
    // The save-state slot F5 and F7 use follows.
    const std::regex running("vantrel \u2014 inside\\.exe \u2014 ([1-9][0-9]*) fps \u2014 state slot 1");
    // The rate in the pattern cannot start with 0, so "60 fps" matches while "0 fps" keeps the
    // wait going.
    std::string title = waitForTitle(geometry.id, running);
    ASSERT_TRUE(std::regex_match(title, running)) << title;
    xdo({ "key", "p" });
    title = waitForTitle(geometry.id, std::regex("vantrel \u2014 inside\\.exe \u2014 paused \u2014 state slot 1"));
    EXPECT_EQ(title, "vantrel \u2014 inside.exe \u2014 paused \u2014 state slot 1");
    xdo({ "key", "p" });
    title = waitForTitle(geometry.id, running);
    EXPECT_TRUE(std::regex_match(title, running)) << title;
    // WM_CLASS holds two strings, instance and class; both are checked, in that order.
    std::string properties = server.run("xprop -id " + std::to_string(geometry.id) + " WM_CLASS");
    EXPECT_NE(properties.find("\"gui::window_base\", \"halcyrune (beta)\""), std::string::npos) << properties;
    stopWithEscape();
}

TEST_F(InsideX11, StatusLineIsInTheWindowAndInNoScreenshot)
{
    startServer("1024x768x24");
    start();
    if (HasFatalFailure())
        return;
    // The program's white rows are on the screen before F3.
    ASSERT_TRUE(pollUntil([&] { StripCount c = windowStrip(); return c.ink == 0 && c.black == 0; }, LIMIT_SECONDS, 200))
        << "no picture in the window";
    // The strip held neither ink nor black before this key, so whatever is counted next comes from
    // the status line. That needs the program's white area to be at least STATUS_ROWS high.
    xdo({ "key", "F3" });
    StripCount shown;
    EXPECT_TRUE(pollUntil([&] {
        shown = windowStrip();
        // The strip has 320 * 9 = 2880 pixels. These lower bounds show that letters and background
        // are there without depending on the exact text.
        return shown.ink > 50 && shown.black > 500;
    }, LIMIT_SECONDS, 200)) << "status line: " << shown.ink << " ink, " << shown.black << " black pixels";
    xdo({ "key", "F12" });
    fs::path shot = root.path / "shot-0001.png";
    ASSERT_TRUE(pollUntil([&] { return readPng(shot).width == 320; }, LIMIT_SECONDS)) << "no shot-0001.png";
    // Still on while the shots are written; F3 again turns it off.
    EXPECT_GT(windowStrip().ink, 50);
    xdo({ "key", "F3" });
    EXPECT_TRUE(pollUntil([&] { StripCount c = windowStrip(); return c.ink == 0 && c.black == 0; }, LIMIT_SECONDS, 200))
        << "the status line stays after a second F3";
    stopWithEscape();
    // Read after the run has ended, because end.png comes from the "--screenshot" option. In a
    // file the strip starts at (0, 0), without the window's offset.
    for (const fs::path& path : { shot, root.path / "end.png" }) {
        Screen picture = readPng(path);
        ASSERT_EQ(picture.width, 320) << path;
        StripCount strip = countStrip([&](int x, int y) { return picture.rgb(x, y); });
        EXPECT_EQ(strip.ink, 0) << path;
        // No black also shows that the program's white rows are whole under the place of the
        // status line.
        EXPECT_EQ(strip.black, 0) << path;
    }
}

TEST_F(InsideX11, VramViewerShowsVideoMemoryAndThePointersHalfword)
{
    // Beside the 1024 columns of the viewer this leaves 576 for the display window.
    startServer("1600x900x24");
    start();
    if (HasFatalFailure())
        return;
    xdo({ "key", "F2" });
    WindowGeometry viewer {};
    ASSERT_TRUE(pollUntil([&] {
        viewer = server.geometry("vantrel-vram");
        // The exact size means one screen pixel for each halfword, which all the coordinates below
        // rely on.
        return viewer.id != 0 && viewer.width == 1024 && viewer.height == 512;
    }, LIMIT_SECONDS)) << "no viewer: " << root.read("stderr.txt");
    // Beside the display window, not over it.
    EXPECT_GE(viewer.x, geometry.x + geometry.width);
    using namespace inside;
    // Moves each five-bit part to the top of its byte: 31 in red gives 0xF80000, in green
    // 0x00F800, in blue 0x0000F8.
    auto colourOf = [](uint16_t h) { return ((h & 31u) << 19) | (((h >> 5) & 31u) << 11) | (((h >> 10) & 31u) << 3); };
    Screen screen;
    // Each try takes a new capture and gives up at the first wrong pixel. The capture that passes
    // stays in screen, and the outline checks below read that same one.
    EXPECT_TRUE(pollUntil([&] {
        if (!server.capture(&screen))
            return false;
        for (int i = 0; i < UPLOAD_W * UPLOAD_H; i++)
            if (screen.rgb(viewer.x + UPLOAD_X + i % UPLOAD_W, viewer.y + UPLOAD_Y + i / UPLOAD_W) != colourOf(uploadHalfword(i)))
                return false;
        return true;
    }, LIMIT_SECONDS, 200)) << "the upload is not in the viewer";
    // Each of these points lies on an edge: row 239 is the last of the 240 displayed rows, and the
    // page is tested on its left column.
    EXPECT_EQ(screen.rgb(viewer.x + 100, viewer.y + 239), 0x00FF00u) << "the displayed area's outline";
    EXPECT_EQ(screen.rgb(viewer.x + 200, viewer.y + DRAW_BOTTOM), 0xFF0000u) << "the drawing area's outline";
    EXPECT_EQ(screen.rgb(viewer.x + PAGE_X, viewer.y + 400), 0xFFFF00u) << "the texture page's outline";
    EXPECT_EQ(screen.rgb(viewer.x + CLUT_X + 5, viewer.y + CLUT_Y), 0xFF00FFu) << "the CLUT's outline";

    // Two neighbouring halfwords, so the title has to follow the pointer and not just show one
    // value.
    for (int i : { 0, 1 }) {
        xdo({ "mousemove", "--window", std::to_string(viewer.id), std::to_string(UPLOAD_X + i), std::to_string(UPLOAD_Y) });
        char expected[64];
        snprintf(expected, sizeof expected, "(%d, %d) = 0x%04X", UPLOAD_X + i, UPLOAD_Y, uploadHalfword(i));
        // The text serves as a pattern here, so its parentheses are escaped; otherwise they would
        // form a group and never match the ones in the title. The leading ".*" lets any prefix
        // through, and the comparison below checks it.
        std::string title = waitForTitle(viewer.id, std::regex(".*" + std::regex_replace(expected, std::regex(R"([()])"), R"(\$&)")));
        EXPECT_EQ(title, std::string("vantrel VRAM \u2014 ") + expected);
    }
    // F2 has to reach the display window, whichever window has the focus by now.
    xdo({ "windowfocus", "--sync", std::to_string(geometry.id) });
    xdo({ "key", "F2" });
    EXPECT_TRUE(pollUntil([&] { return server.geometry("vantrel-vram").id == 0; }, LIMIT_SECONDS)) << "F2 again closes it";
    // wait(0) only asks whether the process has ended; false means it is still running.
    EXPECT_FALSE(launcher.wait(0)) << "closing the viewer leaves the run going";
    stopWithEscape();
}

TEST_F(InsideX11, VramViewerStaysOffOnAScreenWithoutRoom)
{
    startServer("800x600x24");
    start();
    if (HasFatalFailure())
        return;
    xdo({ "key", "F2" });
    const std::string line = "vram viewer: the screen (800x600) has no room for a 1024x512 window; the viewer stays off\n";
    // Waiting for the message first shows that F2 was handled. Without it, the missing viewer
    // below could just mean that the key had not arrived yet.
    EXPECT_TRUE(pollUntil([&] { return root.read("stderr.txt").find(line) != std::string::npos; }, LIMIT_SECONDS))
        << root.read("stderr.txt");
    EXPECT_EQ(server.geometry("vantrel-vram").id, 0);
    EXPECT_FALSE(launcher.wait(0)) << "the run goes on";
    stopWithEscape();
}

}
