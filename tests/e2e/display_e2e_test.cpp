// The launcher for real on a private X server: a guest program sets up a
// 320 x 240 display and fills it with two colour bars; the test looks at the
// window on the X screen, its class and title, then stops the run with Escape
// pressed in the window. The run root is copied so that logs and dumps stay
// out of the build's own. The launcher is owned by a guard that kills and
// reaps it on every path; a second test makes the wait for the window fail
// on purpose and checks that no launcher is left behind.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/run_root.h"
#include "x11_screen.h"

namespace {

constexpr uint32_t LOAD_ADDRESS = 0x80010000;

// lui/ori of a value into $t1, then sw $t1, offset($t0) with $t0 = 0x1F800000.
void storeIo(std::vector<uint32_t>& code, uint16_t offset, uint32_t value)
{
    code.push_back(0x3C090000 | (value >> 16));
    code.push_back(0x35290000 | (value & 0xFFFF));
    code.push_back(0xAD090000 | offset);
}

std::vector<uint32_t> barsProgram()
{
    std::vector<uint32_t> code;
    code.push_back(0x3C081F80); // lui $t0, 0x1F80
    const uint32_t gp1[] = {
        0x00000000, // reset
        0x03000000, // display on
        0x05000000, // display start (0, 0)
        0x06C60260, // horizontal range 0x260-0xC60: 2560 clock units
        0x07040010, // vertical range 16-256: 240 lines
        0x08000001, // 320 pixels wide
    };
    for (uint32_t command : gp1)
        storeIo(code, 0x1814, command);
    const uint32_t gp0[] = {
        0x020000FF, 0x00000000, 0x00F000A0, // left half red
        0x02FF0000, 0x000000A0, 0x00F000A0, // right half blue
    };
    for (uint32_t word : gp0)
        storeIo(code, 0x1810, word);
    uint32_t loop = LOAD_ADDRESS + static_cast<uint32_t>(code.size()) * 4;
    code.push_back(0x08000000 | ((loop >> 2) & 0x3FFFFFF)); // j loop
    code.push_back(0);
    return code;
}

// A PS-X EXE: the 2 KB header, then the code at LOAD_ADDRESS.
bool writeExe(const std::string& path)
{
    std::vector<uint32_t> code = barsProgram();
    std::vector<uint8_t> file(0x800 + code.size() * 4, 0);
    auto put = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; i++)
            file[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    std::copy_n("PS-X EXE", 8, file.begin());
    put(0x10, LOAD_ADDRESS);
    put(0x18, LOAD_ADDRESS);
    put(0x1C, static_cast<uint32_t>(code.size() * 4));
    put(0x30, 0x801FFF00);
    for (size_t i = 0; i < code.size(); i++)
        put(0x800 + i * 4, code[i]);
    FILE* out = fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool ok = fwrite(file.data(), 1, file.size(), out) == file.size();
    return fclose(out) == 0 && ok;
}

bool exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Starts the launcher with its window on `shown` and waits up to limit
// seconds for the window to appear on `watched`. The child belongs to the
// caller's guard, so an assertion failing here leaves nothing behind.
void startAndWaitForWindow(ChildProcess& child, const XvfbServer& shown, const XvfbServer& watched,
                           const std::string& root, const std::string& exe, double limit, WindowGeometry* geometry,
                           std::vector<std::string> env = {})
{
    ChildProcess::Options options;
    options.cwd = root;
    options.out = root + "/console.txt";
    options.err = root + "/errors.txt";
    options.env = std::move(env);
    options.env.push_back("DISPLAY=" + shown.display);
    ASSERT_TRUE(child.start(root + "/launcher", { "--screenshot", root + "/shot.png", exe }, options));
    *geometry = {};
    // A window is taken once the server can tell its place and size.
    pollUntil([&] {
        *geometry = watched.geometry("halcyrune (beta)");
        return (geometry->id != 0 && geometry->width > 0) || child.wait(0);
    }, limit, 50);
    ASSERT_TRUE(geometry->id != 0 && geometry->width > 0) << "no window appeared";
}

// The bars' colours in the window: full red and full blue, whether or not
// the fill passes through 15 bits.
bool barsShown(const Screen& screen, const WindowGeometry& geometry)
{
    unsigned left = screen.rgb(geometry.x + 4 + 20, geometry.y + 19 + 100);
    unsigned right = screen.rgb(geometry.x + 4 + 300, geometry.y + 19 + 100);
    return (left >> 16) >= 0xF8 && (left & 0xFFFF) == 0 && (right & 0xFF) >= 0xF8 && (right >> 8) == 0;
}

TEST(DisplayEndToEnd, WindowShowsTheGuestsPicture)
{
    XvfbServer server;
    if (!server.start())
        GTEST_SKIP() << "Xvfb is not available: " << server.problem;
    RunRoot runRoot;
    std::string root = runRoot.path.string();
    std::string exe = root + "/bars.exe";
    ASSERT_TRUE(writeExe(exe));

    ChildProcess child;
    WindowGeometry geometry {};
    startAndWaitForWindow(child, server, server, root, exe, WINDOW_LIMIT_SECONDS, &geometry);
    if (HasFatalFailure())
        return;
    // Some fields for the guest to draw and the window to show.
    Screen screen;
    bool captured = false;
    pollUntil([&] {
        captured = server.capture(&screen);
        return captured && barsShown(screen, geometry);
    }, WINDOW_LIMIT_SECONDS, 200);
    std::string properties = server.run("xprop -id " + std::to_string(geometry.id) + " WM_CLASS WM_NAME");
    server.run("xdotool windowactivate --sync " + std::to_string(geometry.id) + " key Escape");
    server.run("xdotool key --window " + std::to_string(geometry.id) + " Escape");
    if (!child.wait(WINDOW_LIMIT_SECONDS))
        ADD_FAILURE() << "Escape in the window did not end the run";
    child.stop();
    ASSERT_TRUE(captured) << server.problem;
    EXPECT_NE(properties.find("\"gui::window_base\", \"halcyrune (beta)\""), std::string::npos) << properties;
    EXPECT_NE(properties.find("state slot 1"), std::string::npos) << properties;
    EXPECT_EQ(geometry.width, 328);
    EXPECT_EQ(geometry.height, 276);
    int x = geometry.x;
    int y = geometry.y;
    EXPECT_EQ(screen.rgb(x, y), 0xE0E0E0u) << "outer ring";
    EXPECT_EQ(screen.rgb(x + 100, y + 8), 0xA0A0A0u) << "title";
    EXPECT_EQ(screen.rgb(x + 100, y + 270), 0xA0A0A0u) << "footer";
    EXPECT_TRUE(barsShown(screen, geometry)) << "red and blue bars: " << std::hex << screen.rgb(x + 24, y + 119)
                                             << " " << screen.rgb(x + 304, y + 119);
    EXPECT_TRUE(exists(root + "/shot.png")) << "the screenshot is written when the run stops";
}

TEST(DisplayEndToEnd, ClosingTheWindowEndsWithStatusZeroAndSaysSo)
{
    XvfbServer server;
    if (!server.start())
        GTEST_SKIP() << "Xvfb is not available: " << server.problem;
    RunRoot runRoot;
    std::string root = runRoot.path.string();
    ASSERT_TRUE(writeExe(root + "/bars.exe"));
    ChildProcess child;
    WindowGeometry geometry {};
    // Closing ends the process at once, without releasing the window system:
    // a sanitized build's leak check would report the X and D-Bus client
    // libraries' own buffers.
    startAndWaitForWindow(child, server, server, root, root + "/bars.exe", WINDOW_LIMIT_SECONDS, &geometry,
                          { "ASAN_OPTIONS=abort_on_error=1:detect_leaks=0" });
    if (HasFatalFailure())
        return;
    // The close box: 9 x 9 pixels, 4 from the top and right edges.
    std::string click = "xdotool mousemove " + std::to_string(geometry.x + geometry.width - 8) + " " +
                        std::to_string(geometry.y + 8) + " mousedown 1 mouseup 1";
    bool ended = false;
    for (int i = 0; i < 20 && !ended; i++) {
        server.run(click);
        ended = child.wait(3);
    }
    ASSERT_TRUE(ended) << "clicking the close box did not end the run";
    std::string errors = runRoot.read("errors.txt");
    EXPECT_EQ(child.exitStatus(), 0) << errors;
    EXPECT_NE(errors.find("launcher: run ended: the window was closed; no stop report, the logs are in " + root +
                          "/sys/log/ps1/\n"),
              std::string::npos)
        << errors;
}

// What the failure path saw, for the check after it (the statement checked by
// EXPECT_FATAL_FAILURE may only reach static state).
pid_t launchedPid = -1;
bool runningWhenGivenUp = false;
bool serversStarted = false;

// The window opens on one server while the wait watches another, where it
// never shows: the wait fails its assertion and returns early.
void waitOnADisplayThatNeverShowsTheWindow()
{
    XvfbServer shown;
    XvfbServer watched;
    serversStarted = shown.start() && watched.start();
    ASSERT_TRUE(serversStarted) << shown.problem << watched.problem;
    RunRoot runRoot;
    std::string root = runRoot.path.string();
    ASSERT_TRUE(writeExe(root + "/bars.exe"));
    ChildProcess child;
    WindowGeometry geometry {};
    struct Observer {
        ChildProcess& child;
        ~Observer()
        {
            launchedPid = child.pid;
            runningWhenGivenUp = child.running() && !child.wait(0);
        }
    } observer { child };
    startAndWaitForWindow(child, shown, watched, root, root + "/bars.exe", 5, &geometry);
}

TEST(DisplayEndToEnd, FailedWaitForTheWindowLeavesNoLauncherBehind)
{
    for (const char* tool : { "Xvfb", "xdotool" })
        if (!toolExists(tool))
            GTEST_SKIP() << tool << " not found";
    EXPECT_FATAL_FAILURE(waitOnADisplayThatNeverShowsTheWindow(), "no window appeared");
    ASSERT_TRUE(serversStarted);
    ASSERT_GT(launchedPid, 0);
    EXPECT_TRUE(runningWhenGivenUp) << "the launcher was still running when the wait gave up";
    errno = 0;
    EXPECT_EQ(kill(launchedPid, 0), -1) << "the launcher is left behind";
    EXPECT_EQ(errno, ESRCH);
}

}
