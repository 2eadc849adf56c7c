// The options of the window and the keys: "--scale N", "--fullscreen" and
// "--keys FILE" (which must be a readable text file of at most 1 MiB when the
// run starts).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/settings.h"
#include "support/temp_root.h"

namespace {

// Runs settingsParse over a table of command lines and compares the result, the number of
// arguments used and the settings filled in. The files the rows name are created first in a
// temporary directory, because whether a --keys row passes depends on what is on disk. Parsing
// stops at the first argument that is not an option, so "--scale 6 a.exe" uses 2 and leaves the
// program name to the caller.
TEST(InputSettings, WindowAndKeyOptionsAsATable)
{
    TempRoot root;
    root.write("keys.ini", "Cross = K\n");
    std::string keys = (root.path / "keys.ini").string();
    std::string missing = (root.path / "none.ini").string();
    // One byte over the limit: 1048576 + 1 bytes, so a check that is off by one would accept it.
    root.write("huge.ini", std::string((1 << 20) + 1, '#'));
    std::string huge = (root.path / "huge.ini").string();
    struct Case {
        std::vector<const char*> texts;
        SettingsResult result;
        int used;
        uint32_t scale;
        bool fullscreen;
        const char* keys;
    };
    // Scale is accepted from 1 to 6, with 0 and 7 as the nearest refused values. A 0 in an
    // accepted row therefore means that no scale was given. The rows keep pointers into keys,
    // missing and huge, which have to outlive the table.
    const Case cases[] = {
        { {}, SETTINGS_OK, 0, 0, false, nullptr },
        { { "--scale", "1" }, SETTINGS_OK, 2, 1, false, nullptr },
        { { "--scale", "6", "a.exe" }, SETTINGS_OK, 2, 6, false, nullptr },
        { { "--fullscreen", "--scale", "3" }, SETTINGS_OK, 3, 3, true, nullptr },
        { { "--keys", keys.c_str(), "a.exe" }, SETTINGS_OK, 2, 0, false, keys.c_str() },
        { { "--scale", "0" }, SETTINGS_ERROR, 0, 0, false, nullptr },
        { { "--scale", "7" }, SETTINGS_ERROR, 0, 0, false, nullptr },
        { { "--scale", "2x" }, SETTINGS_ERROR, 0, 0, false, nullptr },
        { { "--scale", "" }, SETTINGS_ERROR, 0, 0, false, nullptr },
        { { "--scale" }, SETTINGS_ERROR, 0, 0, false, nullptr },
        { { "--keys", missing.c_str() }, SETTINGS_ERROR, 0, 0, false, nullptr },
        { { "--keys", "" }, SETTINGS_ERROR, 0, 0, false, nullptr },
        { { "--keys", "/dev/zero" }, SETTINGS_ERROR, 0, 0, false, nullptr },
        { { "--keys", root.path.c_str() }, SETTINGS_ERROR, 0, 0, false, nullptr },
        { { "--keys", huge.c_str() }, SETTINGS_ERROR, 0, 0, false, nullptr },
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const char* text : c.texts)
            shown += std::string(" ") + text;
        RunSettings out {};
        // Starts at -1 so that the empty command line shows that the parser itself stores 0.
        int used = -1;
        char error[SETTINGS_ERROR_SIZE];
        EXPECT_EQ(settingsParse(static_cast<int>(c.texts.size()), const_cast<char* const*>(c.texts.data()), &out, &used, error),
            c.result) << shown;
        // Refused rows are checked for a message only; their other columns are fillers.
        if (c.result != SETTINGS_OK) {
            EXPECT_NE(error[0], '\0') << shown;
            continue;
        }
        EXPECT_EQ(used, c.used) << shown;
        EXPECT_EQ(out.scale, c.scale) << shown;
        EXPECT_EQ(out.fullscreen, c.fullscreen) << shown;
        if (c.keys)
            EXPECT_STREQ(out.keys, c.keys) << shown;
        else
            EXPECT_EQ(out.keys, nullptr) << shown;
    }
}

TEST(InputSettings, TheUsageListsTheOptions)
{
    std::string usage = settingsUsage();
    // A failure prints the missing option and the whole usage text.
    for (const char* option : { "--keys FILE", "--scale N", "--fullscreen" })
        EXPECT_NE(usage.find(option), std::string::npos) << option << "\n" << usage;
}

}
