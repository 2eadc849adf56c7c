// The sound output on SDL's own test drivers: a device that cannot be opened
// is logged with the call that failed and its error text and reported in one
// line on standard error; the sound libraries' own messages stay off the
// terminal; and a paced run on the dummy driver keeps the queue within four
// fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

#include "spu_fixture.h"
#include "support/raw_exe.h"
#include "support/run_root.h"

namespace {

// Sets environment variables for as long as it lives.
struct EnvGuard {
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;

    void set(const char* name, const char* value)
    {
        const char* old = getenv(name);
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value, 1);
    }
    void unset(const char* name)
    {
        set(name, "");
        unsetenv(name);
    }
    ~EnvGuard()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
};

struct SoundOutputTest : SpuMachineTest {
    // dsxInit as a run with a window would call it; its standard error.
    std::string initPaced(int* result)
    {
        dsxTerm();
        settings.headless = false;
        settings.unpaced = false;
        testing::internal::CaptureStderr();
        *result = dsxInit();
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(SoundOutputTest, ADeviceThatCannotOpenIsLoggedAndReportedOnce)
{
    struct Case {
        const char* driver;
        const char* file; // for the disk driver
        const char* logged;
    };
    const Case cases[] = {
        { "no-such-driver", nullptr, "SDL_InitSubSystem(SDL_INIT_AUDIO): Audio target 'no-such-driver' not available" },
        { "disk", "/nonexistent/dir/out.raw", "SDL_OpenAudioDevice(44100/STEREO/16): Couldn't open /nonexistent/dir/out.raw" },
    };
    for (const Case& c : cases) {
        EnvGuard env;
        env.set("SDL_AUDIODRIVER", c.driver);
        if (c.file)
            env.set("SDL_DISKAUDIOFILE", c.file);
        int result = -1;
        std::string err = initPaced(&result);
        EXPECT_EQ(result, 1) << c.driver;
        EXPECT_EQ(err, std::string("sound is off: no sound device could be opened (") + c.logged + ")\n") << c.driver;
        std::string log = spuLog();
        EXPECT_EQ(countOf(log, c.logged), 1u) << log;
        EXPECT_FALSE(contains(log, "samplerate")) << log;
        EXPECT_EQ(dsxWrite(spu->outBuf, SPU_OUT_PIECE * 4), 1);
        EXPECT_EQ(dsxPending(), 0u);
        dsxTerm();
        logClose(logSPU);
        logOpen(logSPU, "ps1/spu-api.log");
    }
}

TEST_F(SoundOutputTest, HeadlessAndUnpacedRunsOpenNoDeviceAndSayNothing)
{
    EnvGuard env;
    env.set("SDL_AUDIODRIVER", "dummy");
    for (bool headless : { true, false }) {
        dsxTerm();
        settings.headless = headless;
        settings.unpaced = !headless;
        testing::internal::CaptureStderr();
        EXPECT_EQ(dsxInit(), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(contains(spuLog(), "samplerate"));
    }
}

// ALSA without a sound card writes eight lines of its own; they belong in
// the log, not on the terminal.
TEST_F(SoundOutputTest, TheSoundLibrariesMessagesGoToTheLog)
{
    EnvGuard env;
    env.set("SDL_AUDIODRIVER", "alsa");
    env.set("ALSA_CARD", "no-such-card");
    int result = -1;
    std::string err = initPaced(&result);
    if (result == 0)
        GTEST_SKIP() << "ALSA opened a device here";
    EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    std::string log = spuLog();
    EXPECT_TRUE(contains(log, "SDL_")) << log;
    EXPECT_TRUE(contains(log, "sound library: ALSA lib")) << log;
}

TEST_F(SoundOutputTest, PiecesAreQueuedStretchedAndDroppedByLevel)
{
    EnvGuard env;
    env.set("SDL_AUDIODRIVER", "dummy");
    int result = -1;
    initPaced(&result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(countOf(spuLog(), "samplerate      : 44100-44100 Hz"), 1u);
    // Far faster than the device plays: the queue never passes four fields.
    for (int i = 0; i < 40; i++) {
        EXPECT_EQ(dsxWrite(spu->outBuf, SPU_OUT_PIECE * 4), 0);
        ASSERT_LE(dsxPending(), QUEUE_HIGH_FRAMES * 4);
    }
    const SoundQueue& queue = dsxQueue();
    EXPECT_EQ(queue.blocks, 40u);
    EXPECT_GT(queue.droppedBlocks, 0u);
    EXPECT_GE(queue.stretchedBlocks, 1u) << "the empty queue's first piece is stretched";
    EXPECT_EQ(dsxTerm(), 0);
    EXPECT_EQ(dsxPending(), 0u);
    std::string log = spuLog();
    EXPECT_TRUE(contains(log, "sound queue     : 40 blocks, ")) << log;
}

// A program that turns the SPU on and loops: the mixer hands on sound.
bool writeSoundProgram(const std::string& path)
{
    std::vector<uint32_t> code;
    code.push_back(0x3C081F80); // lui $t0, 0x1F80
    code.push_back(0x34098000); // ori $t1, $zero, 0x8000
    code.push_back(0xA5091DAA); // sh $t1, 0x1DAA($t0): SPU control, enabled
    rawLoop(code);
    return rawWriteExe(path, code);
}

TEST(SoundOutputRun, APacedRunOnTheDummyDriverStaysWithinFourFields)
{
    EnvGuard env;
    env.set("SDL_AUDIODRIVER", "dummy");
    env.unset("DISPLAY");
    RunRoot root;
    std::string program = (root.path / "sound.exe").string();
    ASSERT_TRUE(writeSoundProgram(program));
    // No display: no window, but a paced run with a sound device.
    auto started = std::chrono::steady_clock::now();
    root.run("--frames 240 " + program);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::string log = root.read("sys/log/ps1/spu-api.log");
    ASSERT_TRUE(contains(log, "samplerate      : 44100-44100 Hz")) << log;
    std::smatch queue;
    ASSERT_TRUE(std::regex_search(log, queue, std::regex("sound queue     : (\\d+) blocks, (\\d+) dropped"))) << log;
    EXPECT_GT(std::stoul(queue[1]), 300u) << "four seconds in 10 ms blocks";
    std::smatch delay;
    ASSERT_TRUE(std::regex_search(log, delay,
        std::regex("sound delay     : ([0-9.]+)-([0-9.]+) ms, mean ([0-9.]+) ms over (\\d+) fields, (\\d+) above")))
        << log;
    EXPECT_LE(std::stod(delay[2]), 66.7) << delay[0];
    EXPECT_GE(std::stoul(delay[4]), 200u) << delay[0];
    EXPECT_EQ(delay[5], "0") << delay[0];
    // A host that kept up with real time kept the queue mostly between two
    // and four fields; one that could not (a sanitizer build, a loaded
    // machine) lets it run dry, which only the upper bound survives.
    if (seconds < 6.0) {
        EXPECT_GE(std::stod(delay[3]), 20.0) << delay[0];
    }
}

}
