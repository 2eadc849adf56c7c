// Runs recorded in a window on a private X server while xdotool presses
// keys, replayed headless: the replay's pads see the same buttons at the
// same reads, so the pad log is the recorded one and the program ends where
// it ended (it returns once Cross is pressed). A state saved during the
// replay of a run with a key held, loaded into the replay, goes on as the
// replay did. Every process started here is killed and reaped by its guard
// whatever happens.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gen/statefile.h"
#include "support/child_process.h"
#include "support/log_lines.h"
#include "support/run_root.h"
#include "x11_screen.h"

namespace {

namespace fs = std::filesystem;

// The vertical blanks counted so far, from the GPU's log.
int vsyncCount(const RunRoot& root)
{
    std::string log = root.read("sys/log/ps1/gpu-api.log");
    size_t at = log.rfind("#vsync: (IC:");
    if (at == std::string::npos)
        return 0;
    size_t colon = log.find(':', at + 12);
    size_t end = log.find(')', colon);
    if (colon == std::string::npos || end == std::string::npos)
        return 0;
    return atoi(log.substr(colon + 1, end - colon - 1).c_str());
}

class ReplayWindow : public ::testing::Test {
protected:
    XvfbServer server;
    RunRoot recording;
    ChildProcess launcher;

    void SetUp() override
    {
        if (!server.start())
            GTEST_SKIP() << "Xvfb is not available: " << server.problem;
    }
    void TearDown() override
    {
        launcher.stop();
        server.stop();
    }

    // Starts the launcher in the window and waits for its picture; the window has the focus.
    void start(const std::vector<std::string>& arguments)
    {
        ChildProcess::Options streams;
        streams.cwd = recording.path.string();
        streams.out = (recording.path / "console.txt").string();
        streams.err = (recording.path / "stderr.txt").string();
        // A sanitized build's leak check would report the D-Bus and X client
        // libraries' own buffers; the headless replays keep theirs.
        streams.env = { "DISPLAY=" + server.display, "SDL_AUDIODRIVER=dummy",
                        "ASAN_OPTIONS=abort_on_error=1:detect_leaks=0" };
        ASSERT_TRUE(launcher.start((recording.path / "launcher").string(), arguments, streams));
        WindowGeometry geometry {};
        ASSERT_TRUE(pollUntil([&] {
            geometry = server.geometry("halcyrune (beta)");
            return geometry.id != 0 || launcher.wait(0);
        }, WINDOW_LIMIT_SECONDS)) << "no window appeared";
        ASSERT_NE(geometry.id, 0) << recording.read("stderr.txt");
        ASSERT_TRUE(pollUntil([&] { return vsyncCount(recording) > 20 || launcher.wait(0); }));
        xdo({ "windowfocus", "--sync", std::to_string(geometry.id) });
    }

    void xdo(std::vector<std::string> arguments)
    {
        ChildProcess tool;
        ChildProcess::Options options;
        options.env = { "DISPLAY=" + server.display };
        ASSERT_TRUE(tool.start("xdotool", arguments, options));
        ASSERT_TRUE(tool.wait()) << "xdotool did not finish";
    }
};

TEST_F(ReplayWindow, KeysPressedWhileRecordingReachThePadsOfTheReplay)
{
    std::string record = (recording.path / "keys.rec").string();
    std::string program = std::string(RUN_ROOT) + "/guest/window_watch.exe";
    start({ "--record", record, program });
    // Held across several fields, then Cross, which ends the program.
    xdo({ "keydown", "Up", "sleep", "0.2", "keydown", "Left", "sleep", "0.2", "keyup", "Up", "keyup", "Left" });
    xdo({ "keydown", "--delay", "0", "x", "keyup", "--delay", "0", "x" });
    ASSERT_TRUE(launcher.wait(60)) << "Cross did not end the program";
    int recordedStatus = launcher.exitStatus();
    ASSERT_LT(recordedStatus, 128) << recording.read("stderr.txt");
    ASSERT_TRUE(fs::is_regular_file(record)) << recording.read("stderr.txt");
    std::string recordedPads = recording.read("sys/log/ps1/sio-pad.log");
    // Up and Left down, both up, Cross down: at least three changes of 16 bytes.
    StateImage file;
    ASSERT_EQ(stateFileRead(record.c_str(), file), "");
    ASSERT_EQ(file.sections.size(), 3u);
    EXPECT_GE(file.sections[1].length, 3u * 16) << "the key presses were not recorded";

    RunRoot replaying;
    // The frame limit only guards the test: the replay ends by itself.
    RunRoot::Result replay = replaying.run("--headless --unpaced --frames 20000 --replay '" + record + "'");
    EXPECT_EQ(replay.status, recordedStatus) << replay.err;
    EXPECT_NE(replaying.read("sys/log/ps1/app-plugin.log").find("replay: the run followed the recording to its end"),
              std::string::npos)
        << replay.err;
    expectLogContinues("sio-pad.log", machineLines(recordedPads, recording.path),
                       machineLines(replaying.read("sys/log/ps1/sio-pad.log"), replaying.path));
    EXPECT_EQ(replaying.read("sys/log/ps1/app-plugin.log").find("run stopped with code 2\n"), std::string::npos)
        << "the replay reached the guard's frame limit: Cross never came";
}

// A key held from early on to the end: the state saved at field 100 of the
// replay holds the pad as it was, and the replay started from it goes on
// to field 300 exactly as the whole replay did.
TEST_F(ReplayWindow, AStateSavedWhileAPadIsHeldContinuesTheReplay)
{
    std::string record = (recording.path / "held.rec").string();
    start({ "--record", record, "--frames", "300", std::string(RUN_ROOT) + "/guest/window_watch.exe" });
    xdo({ "keydown", "Up", "keydown", "s" });
    ASSERT_TRUE(launcher.wait(60)) << "the frame limit did not end the run";
    xdo({ "keyup", "Up", "keyup", "s" });
    ASSERT_EQ(launcher.exitStatus(), 0) << recording.read("stderr.txt");
    StateImage file;
    ASSERT_EQ(stateFileRead(record.c_str(), file), "");
    ASSERT_GE(file.sections[1].length, 16u) << "the held keys were not recorded";
    uint32_t firstField;
    memcpy(&firstField, file.sections[1].data + 8, sizeof firstField);
    ASSERT_LT(firstField, 100u) << "the keys went down after the state's field";

    RunRoot whole;
    std::string state = (whole.path / "held.state").string();
    RunRoot::Result first = whole.run("--headless --unpaced --replay '" + record + "' --save-state-at 100:'" + state + "'");
    ASSERT_EQ(first.status, 0) << first.err;
    RunRoot restored;
    RunRoot::Result second = restored.run("--headless --unpaced --replay '" + record + "' --load-state '" + state + "'");
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(restored.read("sys/log/ps1/app-plugin.log").find("replay: the run followed the recording to its end"),
              std::string::npos);
    for (const char* log : { "sio-pad.log", "sio-api.log", "gpu-api.log", "tty.log" })
        expectLogContinues(log, machineLines(whole.read(std::string("sys/log/ps1/") + log), whole.path),
                           machineLines(restored.read(std::string("sys/log/ps1/") + log), restored.path));
    EXPECT_EQ(first.out.substr(first.out.size() - second.out.size()), second.out);
    EXPECT_TRUE(whole.read("sys/log/ps1/data/gpu-vram-argb.dat") == restored.read("sys/log/ps1/data/gpu-vram-argb.dat"));
}

}
