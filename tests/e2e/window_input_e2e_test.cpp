// The launcher in a window on a private X server, driven by xdotool: a key
// pressed and released inside one field reaches the pad, "--scale 2" shows
// the picture doubled pixel for pixel inside the skin's frame, F12 writes the
// same PNG as "--screenshot", and pause holds the vertical-blank count while
// Period steps it by one field. Every process started here is killed and
// reaped by its guard whatever happens.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/run_root.h"
#include "x11_screen.h"

namespace {

namespace fs = std::filesystem;

// A PNG read as 8-bit RGB; empty when it cannot be read.
Screen readPng(const std::string& path)
{
    Screen image;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return image;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // The first pass gets 0 from setjmp. A later libpng error jumps back here with a nonzero value
    // and takes the else branch, as a failed allocation of either structure does.
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        // Another colour type or depth is not converted; the picture then keeps its zero size,
        // which callers see as a mismatch in width.
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8) {
            image.width = static_cast<int>(png_get_image_width(png, info));
            image.height = static_cast<int>(png_get_image_height(png, info));
            // Three bytes a pixel with no padding between rows, so row y starts at y * width * 3.
            image.pixels.resize(static_cast<size_t>(image.width) * image.height * 3);
            for (int y = 0; y < image.height; y++)
                png_read_row(png, &image.pixels[static_cast<size_t>(y) * image.width * 3], nullptr);
        }
    } else {
        image = Screen {};
    }
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(file);
    return image;
}

// A file that does not exist gives an empty string, not an error. The polling helpers rely on this
// while the launcher has yet to create its logs, and tests that compare two files must rule out
// that both are empty.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Holds what one windowed run needs. SetUp brings up the X server, and the test then calls start,
// which returns once the guest program is drawing and the window has the focus. From there xdo
// sends keys, while vsyncCount and screen captures show their effect. Files written at the end of
// the run are read only after the launcher has exited, usually through stopWithEscape.
class WindowInputEndToEnd : public ::testing::Test {
protected:
    XvfbServer server;
    RunRoot root;
    ChildProcess launcher;
    WindowGeometry geometry {};

    void SetUp() override
    {
        // A skip here keeps the test body from running, but TearDown is still called, so it has to
        // cope with a launcher that was never started.
        if (!server.start())
            GTEST_SKIP() << "Xvfb is not available: " << server.problem;
    }

    void TearDown() override
    {
        // The launcher goes first because it is a client of the server.
        launcher.stop();
        server.stop();
    }

    // Where a launcher that shows nothing is: its state and the kernel's wait
    // channel, for a failure's message.
    std::string whereItWaits() const
    {
        std::string proc = "/proc/" + std::to_string(launcher.pid);
        return "(" + readFile(proc + "/wchan") + ", " + readFile(proc + "/stat") + ")";
    }

    // Passes the options on with the guest program as the last argument, then waits in two stages:
    // for a window with the expected title, and for more than 20 vertical blanks.
    void start(const std::vector<std::string>& options)
    {
        std::vector<std::string> arguments = options;
        arguments.push_back(std::string(RUN_ROOT) + "/guest/window_watch.exe");
        ChildProcess::Options streams;
        // Relative names such as shot.png are resolved against this directory, so they land in the
        // run root where the tests look for them.
        streams.cwd = root.path.string();
        streams.out = (root.path / "console.txt").string();
        streams.err = (root.path / "stderr.txt").string();
        // The dummy audio driver lets SDL run without a sound device.
        streams.env = { "DISPLAY=" + server.display, "SDL_AUDIODRIVER=dummy" };
        ASSERT_TRUE(launcher.start((root.path / "launcher").string(), arguments, streams));
        // The exit of the launcher also ends the poll, so a crash at startup is reported at once
        // and not after the whole time limit. The check of the id below tells the two cases apart.
        ASSERT_TRUE(pollUntil([&] {
            geometry = server.geometry("halcyrune (beta)");
            return geometry.id != 0 || launcher.wait(0);
        }, WINDOW_LIMIT_SECONDS)) << "no window appeared; the launcher " << whereItWaits() << "\n" << root.read("stderr.txt");
        ASSERT_NE(geometry.id, 0) << "the launcher ended: " << root.read("stderr.txt");
        // The program has drawn its picture and the window shows it.
        ASSERT_TRUE(pollUntil([&] { return vsyncCount() > 20 || launcher.wait(0); }));
        ASSERT_FALSE(launcher.wait(0)) << root.read("stderr.txt");
        // The tests send keys without naming a window, so they go to whichever has the focus;
        // --sync waits until the focus has really moved.
        xdo({ "windowfocus", "--sync", std::to_string(geometry.id) });
    }

    // Runs xdotool against the server and waits for it.
    void xdo(std::vector<std::string> arguments)
    {
        ChildProcess tool;
        ChildProcess::Options options;
        options.env = { "DISPLAY=" + server.display };
        ASSERT_TRUE(tool.start("xdotool", arguments, options));
        ASSERT_TRUE(tool.wait()) << "xdotool did not finish";
    }

    // The vertical blanks counted so far, from the GPU's log.
    int vsyncCount() const
    {
        // The log is read anew on each call and the last entry counts. The marker is 12 characters
        // long and includes the first colon, so the search from at + 12 finds the second one:
        // "#vsync: (IC:12:57)" gives 57. No entry, or one without its colon or bracket, gives 0.
        std::string log = readFile(root.path / "sys/log/ps1/gpu-api.log");
        size_t at = log.rfind("#vsync: (IC:");
        if (at == std::string::npos)
            return 0;
        size_t colon = log.find(':', at + 12);
        size_t end = log.find(')', colon);
        if (colon == std::string::npos || end == std::string::npos)
            return 0;
        return atoi(log.substr(colon + 1, end - colon - 1).c_str());
    }

    // True when the count stays at value for the whole time.
    bool holdsAt(int value, double seconds) const
    {
        // The poll ends early only when the count differs, so running into the time limit is the
        // good outcome, and a true result costs the full time.
        return !pollUntil([&] { return vsyncCount() != value; }, seconds);
    }

    void stopWithEscape()
    {
        xdo({ "key", "Escape" });
        ASSERT_TRUE(launcher.wait(60)) << "Escape did not end the run";
    }
};

TEST_F(WindowInputEndToEnd, AKeyPressedAndReleasedInsideOneFieldReachesThePad)
{
    start({});
    // Down and up within microseconds: both are taken from the X server
    // between two polls of the pad. The program returns when it sees Cross.
    xdo({ "keydown", "--delay", "0", "x", "keyup", "--delay", "0", "x" });
    ASSERT_TRUE(launcher.wait(60)) << "the press did not reach the pad";
    std::string report = root.read("sys/log/ps1/app-plugin.log");
    // Escape ends a run with code DEADFEED, and code 2 is what the statistics test expects of a
    // run limited by --frames. With neither in the log, it was the guest program that returned.
    EXPECT_EQ(report.find("run stopped with code DEADFEED"), std::string::npos) << "ended by Escape, not by the program";
    EXPECT_EQ(report.find("run stopped with code 2\n"), std::string::npos);
}

TEST_F(WindowInputEndToEnd, AKeyFileInTheRunRootRemapsThePad)
{
    {
        // The inner block closes the file, so its text is on disk before the launcher reads it.
        std::ofstream file(root.path / "vantrel.ini");
        file << "# Cross on K\nCross = K\nFoo = X\n";
    }
    start({});
    EXPECT_NE(root.read("stderr.txt").find("vantrel.ini:3: unknown button 'Foo', line ignored\n"), std::string::npos)
        << root.read("stderr.txt");
    xdo({ "keydown", "--delay", "0", "k", "keyup", "--delay", "0", "k" });
    ASSERT_TRUE(launcher.wait(60)) << "K did not press Cross";
    EXPECT_EQ(root.read("sys/log/ps1/app-plugin.log").find("run stopped with code DEADFEED"), std::string::npos);
}

TEST_F(WindowInputEndToEnd, ScaleTwoShowsThePictureDoubledInsideTheFrame)
{
    start({ "--scale", "2", "--screenshot", "shot.png" });
    // The client area doubles to 640 x 480 while the frame keeps its thickness: 4 pixels on each
    // side, 19 above and 17 below, hence 648 x 516.
    ASSERT_TRUE(pollUntil([&] {
        geometry = server.geometry("halcyrune (beta)");
        return geometry.width == 648 && geometry.height == 516;
    })) << geometry.width << " x " << geometry.height;
    Screen screen;
    // Captured while the window is still up; the PNG to compare with is read only after the run
    // has ended.
    ASSERT_TRUE(server.capture(&screen)) << server.problem;
    stopWithEscape();
    Screen picture = readPng((root.path / "shot.png").string());
    ASSERT_EQ(picture.width, 320);
    ASSERT_EQ(picture.height, 240);
    int x = geometry.x + 4;
    int y = geometry.y + 19;
    // The counter goes up only for pixels that differ. The first five are printed in detail and
    // the rest just counted, so a shifted picture does not flood the output. Screen column 5, row
    // 3 is compared with picture pixel 2, 1.
    int mismatches = 0;
    for (int row = 0; row < 480; row++)
        for (int column = 0; column < 640; column++)
            if (screen.rgb(x + column, y + row) != picture.rgb(column / 2, row / 2) && mismatches++ < 5)
                ADD_FAILURE() << "at " << column << ", " << row << ": " << std::hex << screen.rgb(x + column, y + row)
                              << " instead of " << picture.rgb(column / 2, row / 2);
    EXPECT_EQ(mismatches, 0);
    // The skin's frame at scale 1's thickness around it.
    EXPECT_EQ(screen.rgb(geometry.x, geometry.y), 0xE0E0E0u) << "outer ring";
    EXPECT_EQ(screen.rgb(geometry.x + 300, geometry.y + 8), 0xA0A0A0u) << "title";
    // The lower border starts at row 499, which is 19 + 480, so row 510 lies inside the footer.
    EXPECT_EQ(screen.rgb(geometry.x + 300, geometry.y + 510), 0xA0A0A0u) << "footer";
}

TEST_F(WindowInputEndToEnd, F12WritesTheSamePngAsScreenshot)
{
    start({ "--screenshot", "end.png" });
    fs::path shot = root.path / "shot-0001.png";
    xdo({ "key", "F12" });
    // A missing file reads as width 0, so the poll goes on until there is a readable picture 320
    // pixels wide.
    ASSERT_TRUE(pollUntil([&] { return readPng(shot.string()).width == 320; })) << "no shot-0001.png";
    // Sent only once the first picture is there, so the two presses cannot run together and the
    // numbering is settled.
    xdo({ "key", "F12" });
    ASSERT_TRUE(pollUntil([&] { return readPng((root.path / "shot-0002.png").string()).width == 320; }))
        << "the second F12 takes the next number";
    stopWithEscape();
    std::string atEnd = readFile(root.path / "end.png");
    // Two missing files would both read as empty and compare equal, so this has to come before the
    // comparison.
    ASSERT_FALSE(atEnd.empty());
    EXPECT_EQ(readFile(shot), atEnd);
    std::string errors = root.read("stderr.txt");
    // The message for F12 carries the full path, the one for the option the name just as it was
    // given.
    EXPECT_NE(errors.find("screenshot: written to '" + shot.string() + "'\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("screenshot: written to 'end.png'\n"), std::string::npos) << errors;
}

// 1280 x 720 holds the 4:3 picture three times larger with bars of 160 pixels
// left and right.
class FullScreenEndToEnd : public WindowInputEndToEnd {
protected:
    void SetUp() override
    {
        // The size must be set before the base class starts the server, which happens in its
        // SetUp.
        server.screenSize = "1280x720x24";
        WindowInputEndToEnd::SetUp();
    }
};

TEST_F(FullScreenEndToEnd, TheFullScreenViewKeepsTheAspectWithBlackBarsAndF11LeavesIt)
{
    start({ "--fullscreen", "--screenshot", "shot.png" });
    ASSERT_TRUE(pollUntil([&] {
        geometry = server.geometry("halcyrune (beta)");
        return geometry.width == 1280 && geometry.height == 720;
    })) << geometry.width << " x " << geometry.height;
    // Kept until the end of the test: the full-screen view is captured here, before F11, and
    // compared once the run is over and the PNG exists.
    Screen screen;
    // The picture is presented at the next field after the size change.
    ASSERT_TRUE(pollUntil([&] { return server.capture(&screen) && screen.rgb(640, 360) != 0 && screen.rgb(639, 0) != 0xA0A0A0u; }));
    xdo({ "key", "F11" });
    ASSERT_TRUE(pollUntil([&] {
        geometry = server.geometry("halcyrune (beta)");
        return geometry.width == 328 && geometry.height == 276;
    })) << "F11 did not give the window back its size: " << geometry.width << " x " << geometry.height;
    Screen windowed;
    // The window can have its old size before the skin is drawn again, so the title's grey is
    // polled for separately.
    ASSERT_TRUE(pollUntil([&] { return server.capture(&windowed) && windowed.rgb(geometry.x + 100, geometry.y + 8) == 0xA0A0A0u; }))
        << "the skin is back";
    stopWithEscape();
    Screen picture = readPng((root.path / "shot.png").string());
    ASSERT_EQ(picture.width, 320);
    int mismatches = 0;
    for (int row = 0; row < 720; row++) {
        for (int column = 0; column < 1280; column++) {
            // The picture is 960 pixels wide, so it covers columns 160 to 1119. Column 160 maps to
            // picture column 0 and column 1119 to 959 / 3 = 319; row 719 maps to 239.
            bool bar = column < 160 || column >= 1120;
            unsigned expected = bar ? 0u : picture.rgb((column - 160) / 3, row / 3);
            if (screen.rgb(column, row) != expected && mismatches++ < 5)
                ADD_FAILURE() << "at " << column << ", " << row << ": " << std::hex << screen.rgb(column, row)
                              << " instead of " << expected;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(WindowInputEndToEnd, PauseHoldsTheVerticalBlankCountAndPeriodStepsOneField)
{
    start({});
    xdo({ "key", "p" });
    int held = 0;
    // The key takes a while to arrive, so the count is read again until it stands still for 0.3
    // seconds. The lambda leaves that value in held, the base for the steps below.
    ASSERT_TRUE(pollUntil([&] {
        held = vsyncCount();
        return holdsAt(held, 0.3);
    })) << "pause did not stop the machine";
    EXPECT_TRUE(holdsAt(held, 1.0)) << "the count moved while paused";
    for (int step = 1; step <= 2; step++) {
        xdo({ "key", "period" });
        ASSERT_TRUE(pollUntil([&] { return vsyncCount() != held; })) << "no step";
        // Read afresh after the change was seen, so a step that ran two fields fails here; the
        // check after it catches one that keeps running.
        EXPECT_EQ(vsyncCount(), held + 1) << "step " << step;
        EXPECT_TRUE(holdsAt(held + 1, 0.5)) << "step " << step << " ran on";
        // The next step is measured from the count this one reached.
        held += 1;
    }
    xdo({ "key", "p" });
    // A single step adds one field, so passing held + 10 shows the machine running freely again.
    ASSERT_TRUE(pollUntil([&] { return vsyncCount() > held + 10; })) << "P did not run the machine on";
    stopWithEscape();
}

}
