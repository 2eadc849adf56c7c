// cmake/install-rom.cmake: the build's boot ROM reaches rom/scph1001 unless a
// user's own image is there, which is never replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/child_process.h"
#include "support/temp_root.h"

namespace {

namespace fs = std::filesystem;

// The directory lives as long as one test, so successive install calls see what the earlier ones
// left there.
struct InstallRomTest : ::testing::Test {
    TempRoot dir { false };

    // Runs the script for rom/ourboot and rom/scph1001; answers its exit
    // status (-1 when it did not end).
    int install() const
    {
        ChildProcess cmake;
        // The definitions must stand before -P, since cmake's script mode sees just the variables
        // given ahead of it.
        bool started = cmake.start(CMAKE_COMMAND, { "-DROM=" + (dir.path / "ourboot").string(),
                                                    "-DBIOS=" + (dir.path / "scph1001").string(), "-P",
                                                    std::string(TEST_SOURCE_DIR) + "/../cmake/install-rom.cmake" });
        if (!started || !cmake.wait())
            return -1;
        return cmake.exitStatus();
    }
    std::string bios() const { return dir.read("scph1001"); }
};

TEST_F(InstallRomTest, OwnCopiesFollowTheBuildAndAUsersImageStays)
{
    dir.write("ourboot", "first build");
    ASSERT_EQ(install(), 0);
    EXPECT_EQ(bios(), "first build") << "installed where nothing was";

    dir.write("ourboot", "second build");
    ASSERT_EQ(install(), 0);
    EXPECT_EQ(bios(), "second build") << "our own copy is replaced by a rebuilt ROM";
    // A repeat with nothing rebuilt must leave the copy as it is.
    ASSERT_EQ(install(), 0);
    EXPECT_EQ(bios(), "second build");

    // Written behind the script's back over its own copy, so the script has to notice that the
    // content is no longer what it installed.
    dir.write("scph1001", "a user's image");
    dir.write("ourboot", "third build");
    ASSERT_EQ(install(), 0);
    EXPECT_EQ(bios(), "a user's image") << "an image the script did not write is kept";

    fs::remove(dir.path / "scph1001");
    ASSERT_EQ(install(), 0);
    EXPECT_EQ(bios(), "third build") << "installed again once the user's image is gone";
}

TEST_F(InstallRomTest, UsersImageIsKeptWithoutAnyMarker)
{
    dir.write("ourboot", "our build");
    dir.write("scph1001", "a user's image");
    ASSERT_EQ(install(), 0);
    EXPECT_EQ(bios(), "a user's image");
    // A marker next to the user's image would make it look like the script's own copy to a later
    // build, which could then replace it.
    EXPECT_FALSE(fs::exists(dir.path / "scph1001.ourboot"));
}

}  // namespace
