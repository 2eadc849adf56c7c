// Record and replay, headless: a booted disc's run recorded and replayed
// gives the same logs and the same stop; replayed with another disc in the
// drive (the program reads other bytes) the run leaves the recording, which
// is reported with status 1; a record that is not one is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/iso_image.h"
#include "support/log_lines.h"
#include "support/run_root.h"

namespace {

namespace fs = std::filesystem;

// Fills the file from a linear congruential generator, so equal seeds give equal discs. The byte
// comes from bits 16 to 23 because the low bits of such a generator repeat quickly. Seed 7 starts
// with 0x6C and seed 8 with 0x32, so the two discs already differ in the first byte.
std::string bigFile(uint32_t seed)
{
    std::string bytes(10340, '\0'); // the size disc_files expects
    uint32_t state = seed;
    for (char& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<char>(state >> 16);
    }
    return bytes;
}

// The seed reaches BIG.BIN alone; boot settings, program and the other file stay the same, so a
// run can differ between two discs only through that file's bytes.
isoImage::Files discWith(uint32_t seed)
{
    return { { "SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFF00\r\n" },
             { "MAIN.EXE", isoImage::readFile(fs::path(RUN_ROOT) / "guest" / "disc_files.exe") },
             { "DATA/BIG.BIN", bigFile(seed) },
             { "DATA/SUB/SMALL.TXT", "hello from a subdirectory" } };
}

TEST(Replay, ARecordedRunReplaysToTheSameLogsAndStop)
{
    isoImage::MadeDisc disc(discWith(7));
    // Recording and replays get separate run roots, so the logs of one can't be mistaken for
    // another's.
    RunRoot recording;
    std::string record = (recording.path / "run.rec").string();
    RunRoot::Result first =
        recording.run("--headless --unpaced --frames 300 --cd '" + disc.path(".cue") + "' --record '" + record + "'");
    ASSERT_EQ(first.status, 0x5A) << first.err;
    ASSERT_TRUE(fs::is_regular_file(record));

    RunRoot again;
    // No frame limit is passed this time, yet the run has to end with the status of the recorded
    // one.
    RunRoot::Result second = again.run("--headless --unpaced --cd '" + disc.path(".cue") + "' --replay '" + record + "'");
    EXPECT_EQ(second.status, 0x5A) << second.err;
    EXPECT_EQ(second.out, first.out);
    EXPECT_NE(again.read("sys/log/ps1/app-plugin.log").find("replay: the run followed the recording to its end"),
              std::string::npos);
    for (const char* log : { "sio-pad.log", "cdu-api.log", "tty.log", "dma-api.log" }) {
        // Each log goes in with the root it came from, since the two runs write under different
        // paths.
        expectLogContinues(log, machineLines(recording.read(std::string("sys/log/ps1/") + log), recording.path),
                           machineLines(again.read(std::string("sys/log/ps1/") + log), again.path));
    }
    EXPECT_EQ(recording.read("sys/log/ps1/data/gpu-vram-argb.dat"), again.read("sys/log/ps1/data/gpu-vram-argb.dat"));

    // Another disc: the program reads other bytes and ends with other memory.
    isoImage::MadeDisc other(discWith(8));
    RunRoot changed;
    RunRoot::Result third = changed.run("--headless --unpaced --cd '" + other.path(".cue") + "' --replay '" + record + "'");
    // The same record with the seed 8 disc must end in 1 instead of 0x5A. The message is matched
    // up to its colon, which leaves open where the runs part.
    EXPECT_EQ(third.status, 1) << third.err;
    EXPECT_NE(third.err.find("launcher: replay: the run left the recording: "), std::string::npos) << third.err;
}

TEST(Replay, AFileThatIsNoRecordIsRefused)
{
    RunRoot root;
    std::string state = (root.path / "plain.state").string();
    // Makes a genuine state file, which the first case then offers as a recording. It must be
    // refused for a different reason than plain text, which isn't a state file either.
    ASSERT_EQ(root.run("--headless --unpaced --frames 3 --save-state-at 2:'" + state + "' '" +
                       (fs::path(RUN_ROOT) / "guest" / "default.exe").string() + "'")
                  .status,
              0);
    isoImage::writeFile(root.path / "text.rec", "not a record at all");
    const std::vector<std::pair<std::string, std::string>> cases = {
        { state, "not a vantrel record" },
        { (root.path / "text.rec").string(), "not a vantrel state file" },
        { root.path.string(), "it is a directory" },
    };
    for (const auto& [file, reason] : cases) {
        SCOPED_TRACE(file);
        RunRoot::Result result = root.run("--headless --unpaced --replay '" + file + "'");
        // Status 2 marks a replay that was refused, as distinct from the 1 of a run that left its
        // recording.
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_NE(result.err.find("cannot replay '" + file + "': "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
    }
}

}
