// The host keys behind the first controller on a real X server (Xvfb): keys
// held in the display window read as down, released keys as up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gpu/api.h"
#include "gpu/gui/window.h"
#include "platform/keys.h"
#include "x11_screen.h"

namespace {

XvfbServer& keyServer = sharedXvfbServer();

class PadKeysX11Test : public ::testing::Test {
protected:
    ps1GPU* savedGpu = nullptr;
    std::string id;

    static void SetUpTestSuite() { keyServer.start(); }

    void SetUp() override
    {
        if (!keyServer.running())
            GTEST_SKIP() << "Xvfb is not available: " << keyServer.problem;
        // Set before windowCreate, since X client code picks its server from DISPLAY when it
        // connects.
        setenv("DISPLAY", keyServer.display.c_str(), 1);
        savedGpu = gpu;
        // A zeroed ps1GPU takes the place of the global one for the test; TearDown frees it and
        // puts the saved pointer back.
        gpu = static_cast<ps1GPU*>(calloc(1, sizeof(ps1GPU)));
        windowDestroy();
        window = guiWindow {};
        ASSERT_EQ(windowCreate(328, 263, WINDOW_STYLE_FOOTER), 0);
        // Events are pumped on each try while the window comes up. If the wait runs out, id stays
        // empty and the assertion below fails.
        pollUntil([&] {
            windowPump();
            long found = keyServer.geometry(WINDOW_TITLE).id;
            if (found)
                id = std::to_string(found);
            return found != 0;
        });
        ASSERT_FALSE(id.empty()) << "no window appeared";
        // xdotool sends keys to the focused window when none is named, so the focus must have
        // arrived before the test presses any.
        keyServer.run("xdotool windowfocus --sync " + id);
    }

    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, where savedGpu is still null and gpu was never
        // replaced.
        if (!keyServer.running())
            return;
        windowDestroy();
        free(gpu);
        gpu = savedGpu;
        unsetenv("DISPLAY");
    }

    // Waits until the key reads as wanted; its last reading.
    static bool settle(PlatformKey key, bool wanted)
    {
        // Key events arrive some time after xdotool sends them. A wait that runs out returns the
        // opposite of wanted, so the caller's expectation fails.
        bool down = !wanted;
        pollUntil([&] {
            down = platformKeyDown(key);
            return down == wanted;
        });
        return down;
    }
};

TEST_F(PadKeysX11Test, HeldKeysReadAsDownUntilReleased)
{
    // Next is the X name of Page Down.
    keyServer.run("xdotool keydown Return keydown x keydown Next");
    EXPECT_TRUE(settle(PLATFORM_KEY_ENTER, true));
    EXPECT_TRUE(settle(PLATFORM_KEY_X, true));
    EXPECT_TRUE(settle(PLATFORM_KEY_PAGE_DOWN, true));
    EXPECT_FALSE(platformKeyDown(PLATFORM_KEY_S));
    EXPECT_FALSE(platformKeyDown(PLATFORM_KEY_PAGE_UP));
    keyServer.run("xdotool keyup Return keyup x keyup Next");
    EXPECT_FALSE(settle(PLATFORM_KEY_ENTER, false));
    EXPECT_FALSE(settle(PLATFORM_KEY_X, false));
    EXPECT_FALSE(settle(PLATFORM_KEY_PAGE_DOWN, false));
}

}
