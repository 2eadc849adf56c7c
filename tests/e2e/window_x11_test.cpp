// The display window on a real X server (Xvfb): class and title, place and
// size, the skin on the screen, a presented picture, roll-up and resize.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/api.h"
#include "gpu/display.h"
#include "gpu/gui/window.h"
#include "x11_screen.h"

namespace {

// One server for the suite: the window system, once started, keeps its
// connection to it.
XvfbServer& server = sharedXvfbServer();

class WindowX11Test : public ::testing::Test {
protected:
    ps1GPU* savedGpu = nullptr;

    static void SetUpTestSuite() { server.start(); }

    void SetUp() override
    {
        if (!server.running())
            GTEST_SKIP() << "Xvfb is not available: " << server.problem;
        setenv("DISPLAY", server.display.c_str(), 1);
        savedGpu = gpu;
        gpu = static_cast<ps1GPU*>(calloc(1, sizeof(ps1GPU)));
        windowDestroy();
        window = guiWindow {};
        ASSERT_EQ(windowCreate(328, 263, WINDOW_STYLE_FOOTER), 0);
        windowPump();
    }

    void TearDown() override
    {
        if (!server.running())
            return;
        windowDestroy();
        free(gpu);
        gpu = savedGpu;
        unsetenv("DISPLAY");
    }

    // Pumps the window's events until the X server shows the geometry.
    WindowGeometry settle(int width, int height)
    {
        WindowGeometry geometry {};
        pollUntil([&] {
            windowPump();
            geometry = server.geometry(WINDOW_TITLE);
            return geometry.width == width && geometry.height == height;
        });
        return geometry;
    }
};

TEST_F(WindowX11Test, ClassTitlePlaceAndSize)
{
    WindowGeometry geometry = settle(328, 276);
    EXPECT_EQ(geometry.x, 128);
    EXPECT_EQ(geometry.y, 128);
    EXPECT_EQ(geometry.width, 328);
    EXPECT_EQ(geometry.height, 276);
    // The instance name is the window's class of old, the class its first
    // title; the title says what runs.
    std::string properties = server.run("xprop -id " + std::to_string(geometry.id) + " WM_CLASS");
    EXPECT_NE(properties.find("\"gui::window_base\", \"halcyrune (beta)\""), std::string::npos) << properties;
    EXPECT_EQ(server.title(geometry.id).rfind("vantrel \u2014 ", 0), 0u) << server.title(geometry.id);
    EXPECT_NE(server.title(geometry.id).find("state slot 1"), std::string::npos) << "the title names the state slot";
}

TEST_F(WindowX11Test, SkinAndPictureOnTheScreen)
{
    settle(328, 276);
    // A 2560 x 240 display range matches the window as created.
    gpu->dispX1 = 0x260;
    gpu->dispX2 = 0xC60;
    gpu->dispY1 = 16;
    gpu->dispY2 = 256;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
            *surfacePixel(x, y) = x < 160 ? 0x00FF0000 : 0x000000FF;
    windowPresent(0, 0, 320, 240);
    windowPump();
    Screen screen;
    ASSERT_TRUE(server.capture(&screen)) << server.problem;
    EXPECT_EQ(screen.rgb(128, 128), 0xE0E0E0u) << "outer ring, top left";
    EXPECT_EQ(screen.rgb(128 + 327, 128 + 275), 0x606060u) << "outer ring, bottom right";
    EXPECT_EQ(screen.rgb(128 + 100, 128 + 8), 0xA0A0A0u) << "title";
    EXPECT_EQ(screen.rgb(128 + 100, 128 + 270), 0xA0A0A0u) << "footer";
    EXPECT_EQ(screen.rgb(128 + 4 + 10, 128 + 19 + 10), 0xFF0000u) << "left half of the picture";
    EXPECT_EQ(screen.rgb(128 + 4 + 300, 128 + 19 + 230), 0x0000FFu) << "right half of the picture";
    EXPECT_EQ(screen.rgb(128 + 3, 128 + 100), 0x969696u) << "inner body ring beside the picture";
}

TEST_F(WindowX11Test, TwentyFourBitPictureOnTheScreen)
{
    settle(328, 276);
    gpu->dispX1 = 0x260;
    gpu->dispX2 = 0xC60;
    gpu->dispY1 = 16;
    gpu->dispY2 = 256;
    gpu->gpuStat = GPU_STAT_RESET | (0x11u << 17); // 320 wide, 24-bit
    // Red on the left half, blue on the right, three bytes a pixel packed
    // into the 480 halfwords of each row.
    for (int y = 0; y < 240; y++) {
        std::vector<uint8_t> bytes;
        for (int x = 0; x < 320; x++)
            bytes.insert(bytes.end(), { uint8_t(x < 160 ? 0xFF : 0), 0, uint8_t(x < 160 ? 0 : 0xFF) });
        for (int h = 0; h < 480; h++)
            *surfacePixel(h, y) = vramToSurface(bytes[2 * h] | bytes[2 * h + 1] << 8);
    }
    gpuDisplay();
    Screen screen;
    ASSERT_TRUE(server.capture(&screen)) << server.problem;
    for (int x : { 10, 150 })
        EXPECT_EQ(screen.rgb(128 + 4 + x, 128 + 19 + 100), 0xFF0000u) << x;
    for (int x : { 170, 300, 318 })
        EXPECT_EQ(screen.rgb(128 + 4 + x, 128 + 19 + 100), 0x0000FFu) << x;
}

TEST_F(WindowX11Test, RollUpAndBack)
{
    settle(328, 276);
    windowProc({ PLATFORM_EVENT_BUTTON_DOWN, 308, 8, true });
    windowProc({ PLATFORM_EVENT_BUTTON_UP, 308, 8, false });
    EXPECT_TRUE(window.rolled);
    EXPECT_EQ(settle(328, 17).height, 17);
    windowProc({ PLATFORM_EVENT_BUTTON_DOWN, 308, 8, true });
    windowProc({ PLATFORM_EVENT_BUTTON_UP, 308, 8, false });
    EXPECT_FALSE(window.rolled);
    EXPECT_EQ(settle(328, 276).height, 276);
}

TEST_F(WindowX11Test, DisplaySizeChangeResizes)
{
    settle(328, 276);
    gpu->dispX1 = 0x260;
    gpu->dispX2 = 0xC60;
    gpu->dispY1 = 16;
    gpu->dispY2 = 240;
    testing::internal::CaptureStderr();
    windowPresent(0, 0, 320, 224);
    windowPresent(0, 0, 320, 224);
    std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("320, 240 == 320, 224\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("=="), output.rfind("==")) << "resized once only";
    WindowGeometry geometry = settle(328, 260);
    EXPECT_EQ(geometry.width, 328);
    EXPECT_EQ(geometry.height, 260);
    int32_t w = 0, h = 0;
    windowClientSize(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 224);
}


TEST_F(WindowX11Test, SameOrEmptyDisplaySizeKeepsTheWindow)
{
    settle(328, 276);
    gpu->dispX1 = 0x260;
    gpu->dispX2 = 0xC60;
    gpu->dispY1 = 16;
    gpu->dispY2 = 256;
    testing::internal::CaptureStderr();
    windowPresent(0, 0, 320, 240);
    // Moved by a few clocks, the range still measures 320 pixels.
    gpu->dispX1 = 0x265;
    gpu->dispX2 = 0xC65;
    windowPresent(0, 0, 320, 240);
    // A range of no lines does not size the window.
    gpu->dispY2 = gpu->dispY1;
    windowPresent(0, 0, 320, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    int32_t w = 0, h = 0;
    windowClientSize(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    WindowGeometry geometry = settle(328, 276);
    EXPECT_EQ(geometry.width, 328);
    EXPECT_EQ(geometry.height, 276);
}

}

// The X and D-Bus client libraries that SDL loads keep some allocations for
// the life of the process; they are not the window's.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libSDL2\nleak:libxcb\nleak:libXi.so\nleak:libXcursor\nleak:libXrandr\n";
}
