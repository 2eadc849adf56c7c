// Discs made at test time with tools/mkdisc and put in the drive with --cd:
// the raw image's sectors, a guest program that reads through the controller
// with and without a disc, and the launcher's refusal of --cd paths that are
// not files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../guest/tests/cd_poll.h"
#include "app/api.h"
#include "app/memmap.h"
#include "app/stop.h"
#include "support/plugin_run.h"
#include "support/iso_image.h"
#include "support/run_root.h"

namespace {

namespace fs = std::filesystem;
using isoImage::MadeDisc;
using isoImage::readFile;
using isoImage::writeFile;

// Checks discs at three levels: the image files that mkdisc writes, the drive as a guest program
// sees it, and the launcher's handling of --cd. The guest tests run the machine in this process
// through pollDrive(), which returns the record the guest left in RAM, while the launcher tests
// start a separate process and read its status and output. The .iso bytes serve as the reference
// against which raw sectors and guest reads are compared.
const fs::path guestDir = fs::path(RUN_ROOT) / "guest";

// A few sectors of bytes that differ from sector to sector.
std::string pattern(size_t length, int seed)
{
    // The same length and seed always give the same bytes, and different seeds keep the files of
    // one disc apart.
    std::string bytes(length, '\0');
    uint32_t state = static_cast<uint32_t>(seed);
    for (char& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<char>(state >> 16);
    }
    return bytes;
}

int runTool(const std::string& arguments) { return isoImage::runMkdisc(arguments); }

TEST(Mkdisc, RawImageCarriesTheIsoSectorsWithTheirTimes)
{
    // Neither size is a multiple of 2048, so both files end in a partly filled sector: 5000 bytes
    // take three sectors and 9000 take five.
    MadeDisc disc({ { "PSX.EXE", pattern(5000, 1) }, { "DATA/A.BIN", pattern(9000, 2) } });
    std::string iso = readFile(disc.path(".iso"));
    std::string raw = readFile(disc.path(".bin"));
    // The volume descriptor is in sector 16, and substr throws when it starts past the end, so the
    // size is settled before anything is cut out.
    ASSERT_GT(iso.size(), 16u * 2048);
    ASSERT_EQ(iso.size() % 2048, 0u);
    ASSERT_EQ(raw.size(), iso.size() / 2048 * 2352);
    EXPECT_EQ(iso.substr(16 * 2048 + 1, 5), "CD001");
    // Joined from pieces because a plain C string would end at its first zero byte.
    const std::string sync = std::string(1, '\0') + std::string(10, '\xFF') + std::string(1, '\0');
    for (size_t n = 0; n < iso.size() / 2048; n++) {
        std::string sector = raw.substr(n * 2352, 2352);
        ASSERT_EQ(sector.substr(0, 12), sync) << n;
        // Sector times start two seconds in, at 75 sectors a second, so sector 0 is 00:02:00 and
        // sector 16 is 166, or 00:02:16.
        size_t at = n + 150;
        uint8_t minute = static_cast<uint8_t>(at / 4500), second = static_cast<uint8_t>(at / 75 % 60),
                frame = static_cast<uint8_t>(at % 75);
        // The header holds binary-coded decimal: a frame of 16 is stored as 1 * 16 + 6 = 0x16.
        ASSERT_EQ(static_cast<uint8_t>(sector[12]), (minute / 10) * 16 + minute % 10) << n;
        ASSERT_EQ(static_cast<uint8_t>(sector[13]), (second / 10) * 16 + second % 10) << n;
        ASSERT_EQ(static_cast<uint8_t>(sector[14]), (frame / 10) * 16 + frame % 10) << n;
        ASSERT_EQ(sector[15], 2) << n;
        // The 4-byte subheader is stored twice; 0x08 marks a data sector of Form 1, which carries
        // 2048 bytes of user data.
        ASSERT_EQ(sector.substr(16, 8), std::string("\x00\x00\x08\x00\x00\x00\x08\x00", 8)) << n;
        // User data follows 12 bytes of sync, 4 of header and 8 of subheader. The 280 bytes after
        // it are not compared.
        ASSERT_EQ(sector.substr(24, 2048), iso.substr(n * 2048, 2048)) << n;
    }
    EXPECT_EQ(readFile(disc.path(".cue")), "FILE \"DISC.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
}

TEST(Mkdisc, OneProgramBecomesABootableDisc)
{
    TempRoot place;
    fs::path base = place.path / "one";
    // The output is named with .cue, yet the three files share the bare base name, so the tool has
    // to drop the extension.
    ASSERT_EQ(runTool((guestDir / "default.exe").string() + " " + base.string() + ".cue"), 0);
    std::string iso = readFile(base.string() + ".iso");
    EXPECT_NE(iso.find("BOOT = cdrom:\\MAIN.EXE;1"), std::string::npos);
    // The program's first 2048 bytes are its header; finding them in one piece shows that the file
    // itself was stored, not just named.
    EXPECT_NE(iso.find(readFile(guestDir / "default.exe").substr(0, 2048)), std::string::npos);
    EXPECT_TRUE(fs::exists(base.string() + ".bin"));
    EXPECT_TRUE(fs::exists(base.string() + ".cue"));
}

TEST(Mkdisc, BadSourcesFail)
{
    TempRoot place;
    writeFile(place.path / "not.exe", "hello");
    EXPECT_NE(runTool((place.path / "missing").string() + " " + (place.path / "x").string()), 0);
    EXPECT_NE(runTool((place.path / "not.exe").string() + " " + (place.path / "y").string()), 0);
    // A refused source must not leave an image behind.
    EXPECT_FALSE(fs::exists(place.path / "y.bin"));
    EXPECT_NE(runTool(""), 0);
}

// ---- The controller driven by a guest program ---------------------------------

CdPollResult pollDrive(const std::vector<std::string>& options)
{
    std::vector<std::string> all = { "--unpaced", "--frames", "600" };
    // The caller's options follow the fixed ones; an empty list means a run without a disc.
    all.insert(all.end(), options.begin(), options.end());
    PluginRun run(all);
    EXPECT_EQ(genSYSreset(), 0);
    std::string program = (guestDir / "cd_poll.exe").string();
    genSYSload(program.data());
    // The guest has to finish within the 600 frames, otherwise the stop code differs and the
    // record may be incomplete.
    EXPECT_EQ(genSYSstart(), static_cast<int>(STOP_EXIT)); // main returned
    CdPollResult result;
    // The guest fills the same struct from cd_poll.h at this address. Callers check magic first,
    // since without it the other fields mean nothing.
    memcpy(&result, mapPointer(CD_POLL_RESULT), sizeof result);
    return result;
}

TEST(DiscGuest, ProgramPollingAnEmptyDriveSeesTheError)
{
    CdPollResult result = pollDrive({});
    ASSERT_EQ(result.magic, CD_POLL_MAGIC);
    EXPECT_EQ(result.nopStat[0], 0x10);
    // With no disc the shell-open bit is still set at the second Nop, unlike the run with a disc
    // below.
    EXPECT_EQ(result.nopStat[1], 0x10);
    EXPECT_EQ(result.readAckInt, 5);
    // The shell-open bit 0x10 together with the error bit 0x01.
    EXPECT_EQ(result.readAck[0], 0x11);
    EXPECT_EQ(result.readAck[1], 0x80);
    EXPECT_EQ(result.tocInt, 5);
    EXPECT_EQ(result.tocBytes[0], 0x11);
    EXPECT_EQ(result.tocBytes[1], 0x80);
}

TEST(DiscGuest, IsoAndCueFormsDeliverTheSameSectors)
{
    MadeDisc disc({ { "PSX.EXE", pattern(3000, 3) } });
    std::string iso = readFile(disc.path(".iso"));
    for (const char* form : { ".iso", ".cue", ".bin" }) {
        CdPollResult result = pollDrive({ "--cd", disc.path(form) });
        ASSERT_EQ(result.magic, CD_POLL_MAGIC) << form;
        EXPECT_EQ(result.nopStat[0], 0x10) << form; // the shell-open bit until the first Nop answer
        EXPECT_EQ(result.nopStat[1], 0x00) << form;
        EXPECT_EQ(result.readAckInt, 1) << form;
        EXPECT_EQ(result.dataInt, 4) << form;
        // Each form is compared with sector 16 of the .iso, so a match in all three also makes
        // them equal to one another.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.sector), 2048), iso.substr(16 * 2048, 2048))
            << form;
        EXPECT_EQ(result.tocInt, 3) << form;
        EXPECT_EQ(result.tocBytes[2], 0x01) << form; // one track
    }
}

// ---- --cd checked by the launcher ---------------------------------------------

TEST(DiscLauncher, CdMustNameAFile)
{
    RunRoot root;
    fs::create_directories(root.path / "adir");
    // Opening a pipe for reading blocks until a writer comes, so the launcher has to look at the
    // file type before it opens the path. The .cue name shows that the extension alone is not
    // enough.
    mkfifo((root.path / "fifo.cue").c_str(), 0600);
    struct Case {
        std::string path;
        const char* message;
    } cases[] = {
        { (root.path / "adir").string(), "it is a directory" },
        { (root.path / "missing.cue").string(), "No such file or directory" },
        { (root.path / "fifo.cue").string(), "it is a pipe, not a regular file" },
    };
    for (const Case& c : cases) {
        RunRoot::Result result = root.run("--headless --frames 1 --cd '" + c.path + "'");
        EXPECT_EQ(result.status, 2) << c.path;
        EXPECT_NE(result.err.find("launcher: --cd '" + c.path + "': " + c.message), std::string::npos) << result.err;
        // Nothing was loaded: the launcher ended before its banner.
        EXPECT_EQ(result.out.find("appname"), std::string::npos) << c.path;
    }
}

TEST(DiscLauncher, BadImageRunsWithAnEmptyDriveAndSaysWhy)
{
    RunRoot root;
    // The sheet names gone.bin alone while the expected message says d/gone.bin: the name is
    // resolved against the sheet's own directory.
    writeFile(root.path / "d" / "bad.cue", "FILE \"gone.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
    // One 2352-byte sector fits and 648 bytes are left over.
    writeFile(root.path / "short.bin", std::string(3000, 'x'));
    struct Case {
        std::string arguments;
        const char* message;
    } cases[] = {
        { "--cd d/bad.cue", "cd: 'd/gone.bin': No such file or directory" },
        { "--cd short.bin", "cd: 'short.bin': 3000 bytes are not a whole number of 2352-byte sectors" },
    };
    for (const Case& c : cases) {
        RunRoot::Result result = root.run("--headless --unpaced --frames 2 " + c.arguments);
        // An existing file with unusable contents does not stop the launcher, whereas a path that
        // is not a regular file ends it with status 2.
        EXPECT_EQ(result.status, 0) << c.arguments;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("': the drive stays empty"), std::string::npos) << result.err;
    }
}

}
