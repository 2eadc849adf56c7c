// Save states. A run saved at field 100 and a second run started from that
// state go on alike to field 300: the second run's log lines (time stamps,
// source headers and host addresses aside) are the last lines of the first
// run's, its VRAM and sound RAM dumps are the same, and the sound it mixed is
// the end of the first run's. The cases: the default program, a booted disc,
// a disc streaming XA sound. Bad state files are refused with one line and
// status 2; the window's slot keys save and load in place, F7 with a bad
// file leaves the machine as it was, and a state taken halfway through a GPU
// upload finishes it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/api.h"
#include "app/cpu-core.h"
#include "app/machine.h"
#include "app/state.h"
#include "gpu/api.h"
#include "gen/statefile.h"
#include "platform/keys.h"
#include "support/iso_image.h"
#include "support/log_lines.h"
#include "support/plugin_run.h"
#include "support/run_root.h"
#include "support/xa_codec.h"

namespace {

namespace fs = std::filesystem;

constexpr int SAVE_FIELD = 100;
constexpr int LAST_FIELD = 300;

// Logs whose lines name host addresses or host times in every run.
bool hostLog(const std::string& name)
{
    return name == "app-plugin.log" || name == "app-usage-memory.log" || name == "sys-memorymap.log";
}

struct StateCase {
    const char* name;
    std::string program; // a file to run, or "" to boot the disc
    std::string disc;    // a cue sheet, or ""
};

std::string runOptions(const StateCase& c)
{
    std::string options = "--headless --unpaced --frames " + std::to_string(LAST_FIELD);
    if (!c.disc.empty())
        options += " --cd '" + c.disc + "'";
    return options;
}

// Saves at field 100 in one run root and continues from the state in another;
// sound holds what the restored run mixed.
void expectRestoredRunContinues(const StateCase& c, std::string* sound = nullptr)
{
    RunRoot whole;
    std::string state = (whole.path / "at100.state").string();
    std::string program = c.program.empty() ? "" : " '" + c.program + "'";
    RunRoot::Result first =
        whole.run(runOptions(c) + " --save-state-at " + std::to_string(SAVE_FIELD) + ":'" + state + "'" + program);
    ASSERT_TRUE(first.status == 0 || first.err.find("state saved at field") != std::string::npos) << first.err;
    ASSERT_TRUE(fs::is_regular_file(state)) << first.err;

    RunRoot restored;
    RunRoot::Result second = restored.run(runOptions(c) + " --load-state '" + state + "'" + program);
    ASSERT_EQ(second.status, first.status) << second.err;
    EXPECT_EQ(second.err.find("loading.."), std::string::npos) << "the restored run loaded files: " << second.err;
    // What the program printed after the save ends what it printed in all.
    ASSERT_LE(second.out.size(), first.out.size());
    EXPECT_EQ(first.out.substr(first.out.size() - second.out.size()), second.out);

    const fs::path logs = "sys/log/ps1";
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(whole.path / logs)) {
        std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || hostLog(name))
            continue;
        expectLogContinues(name, machineLines(whole.read((logs / name).string()), whole.path),
                           machineLines(restored.read((logs / name).string()), restored.path));
        compared++;
    }
    EXPECT_GT(compared, 5);
    std::vector<std::string> gpuAll = machineLines(whole.read((logs / "gpu-api.log").string()), whole.path);
    std::vector<std::string> gpuRest = machineLines(restored.read((logs / "gpu-api.log").string()), restored.path);
    EXPECT_GT(gpuRest.size(), 0u);
    EXPECT_LT(gpuRest.size(), gpuAll.size()) << "the restored run drew everything again: it did not start at field 100";

    for (const char* dump : { "data/gpu-vram-argb.dat", "data/gpu-vram-sbgr.dat", "data/spu-buffer.dat" }) {
        std::string a = whole.read((logs / dump).string());
        ASSERT_FALSE(a.empty()) << dump;
        EXPECT_TRUE(a == restored.read((logs / dump).string())) << dump << " differs";
    }
    std::string pcmAll = whole.read((logs / "data/pcm-voice.dat").string());
    std::string pcmRest = restored.read((logs / "data/pcm-voice.dat").string());
    ASSERT_LE(pcmRest.size(), pcmAll.size());
    EXPECT_TRUE(pcmAll.compare(pcmAll.size() - pcmRest.size(), pcmRest.size(), pcmRest) == 0)
        << "the sound after the restore is not the end of the whole run's";
    if (sound)
        *sound = pcmRest;
}

TEST(SaveState, TheDefaultProgramContinuesExactly)
{
    expectRestoredRunContinues({ "default", (fs::path(RUN_ROOT) / "guest" / "default.exe").string(), "" });
}

// The kernel boots the disc's program; it runs on past the save.
TEST(SaveState, ABootedDiscContinuesExactly)
{
    std::string program = isoImage::readFile(fs::path(RUN_ROOT) / "guest" / "default.exe");
    isoImage::MadeDisc disc({ { "SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFF00\r\n" },
                              { "MAIN.EXE", program },
                              { "DATA/SMALL.TXT", "small" } });
    expectRestoredRunContinues({ "disc", "", disc.path(".cue") });
}

// An XA stream long enough to play across the save: the state is taken
// while the drive reads sectors and the SPU mixes them.
TEST(SaveState, ADiscPlayingSoundContinuesExactly)
{
    using namespace xa_codec;
    constexpr int GROUPS = 40; // 320 sectors at double speed: some four seconds
    const Format stereo { true, false, false };
    int perSector = samplesPerChannel(stereo);
    History encoder[2][2];
    std::string music;
    for (int g = 0; g < GROUPS; g++) {
        for (int n = 0; n < 8; n++) {
            int channel = n == 0 ? 0 : 1;
            std::vector<int> sides[2];
            for (int side = 0; side < 2; side++)
                for (int i = 0; i < perSector; i++)
                    sides[side].push_back(
                        static_cast<int>(9000 * std::sin((g * perSector + i) * (440.0 + 220 * side) / 37800 * 6.283)));
            music += encodeSector(sides, stereo, 1, static_cast<uint8_t>(channel), 0, encoder[channel]).substr(16);
        }
    }
    TempRoot place;
    fs::path tree = place.path / "tree";
    isoImage::writeFile(tree / "SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFF00\r\n");
    isoImage::writeFile(tree / "MAIN.EXE", isoImage::readFile(fs::path(RUN_ROOT) / "guest" / "xa_stream.exe"));
    isoImage::writeFile(tree / "MUSIC.XA", music);
    fs::path disc = place.path / "XA";
    ASSERT_EQ(isoImage::runMkdisc("--form2 MUSIC.XA " + tree.string() + " " + disc.string()), 0);
    // The sound was playing at the save: the restored run mixed some.
    std::string pcm;
    expectRestoredRunContinues({ "sound", "", disc.string() + ".cue" }, &pcm);
    size_t loud = 0;
    for (size_t i = 0; i + 2 <= pcm.size(); i += 2) {
        int16_t sample;
        memcpy(&sample, pcm.data() + i, sizeof sample);
        loud += std::abs(sample) > 1000;
    }
    EXPECT_GT(loud, 10000u) << "no sound after the restore";
}

// A good state, then copies of it spoiled in each way a file can be bad.
class BadStateFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        saver = new RunRoot();
        goodState = (saver->path / "good.state").string();
        RunRoot::Result result = saver->run("--headless --unpaced --frames 30 --save-state-at 20:'" + goodState + "' '" +
                                            (fs::path(RUN_ROOT) / "guest" / "default.exe").string() + "'");
        ASSERT_EQ(result.status, 0) << result.err;
    }
    static void TearDownTestSuite()
    {
        delete saver;
        saver = nullptr;
    }
    static std::string good() { return saver->read("good.state"); }
    static void write(const fs::path& path, const std::string& bytes) { isoImage::writeFile(path, bytes); }

    static RunRoot* saver;
    static std::string goodState;
};

RunRoot* BadStateFiles::saver = nullptr;
std::string BadStateFiles::goodState;

// The checksum as the writer makes it: over the file with its own field zero.
void resealChecksum(std::string& bytes)
{
    constexpr size_t AT = 48;
    auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    uint64_t head = stateChecksum(data, AT);
    uint64_t tail = stateChecksum(data + AT + 8, bytes.size() - AT - 8);
    uint64_t sum = head ^ (tail << 17 | tail >> 47);
    memcpy(bytes.data() + AT, &sum, sizeof sum);
}

TEST_F(BadStateFiles, EachIsRefusedWithOneLineAndStatusTwo)
{
    ASSERT_GT(good().size(), 1000000u);
    RunRoot root;
    std::string bytes = good();
    struct Case {
        const char* name;
        std::string contents; // written as the file unless special
        const char* reason;
    };
    auto flipped = [&](size_t at) {
        std::string copy = bytes;
        copy[at] = static_cast<char>(copy[at] ^ 0x40);
        return copy;
    };
    auto resealed = [&](size_t at, const std::string& value) {
        std::string copy = bytes;
        memcpy(copy.data() + at, value.data(), value.size());
        resealChecksum(copy);
        return copy;
    };
    uint32_t otherFormat = STATE_FORMAT_VERSION + 1;
    uint32_t otherRom = 0x12345678;
    const std::vector<Case> cases = {
        { "empty", "", "the file is empty" },
        { "foreign", "\x7F" "ELF and more bytes than a header holds, none of them ours.........", "not a vantrel state file" },
        { "cut in the header", bytes.substr(0, 30), "cut short" },
        { "cut in a section", bytes.substr(0, bytes.size() / 2), "cut short" },
        { "one byte short", bytes.substr(0, bytes.size() - 1), "cut short" },
        { "a byte more", bytes + "x", "damaged" },
        { "damaged in the header", flipped(60), "damaged (checksum mismatch)" },
        { "damaged in the middle", flipped(bytes.size() / 2), "damaged (checksum mismatch)" },
        { "damaged in the last byte", flipped(bytes.size() - 1), "damaged (checksum mismatch)" },
        { "damaged checksum", flipped(50), "damaged (checksum mismatch)" },
        { "another version", resealed(16, std::string("0.0.9\0\0\0", 8)), "saved by vantrel 0.0.9, this is vantrel" },
        { "another format", resealed(8, std::string(reinterpret_cast<char*>(&otherFormat), 4)), "state format" },
        { "another boot ROM", resealed(32, std::string(reinterpret_cast<char*>(&otherRom), 4)), "another boot ROM" },
        { "a section renamed", resealed(56, "cpx"), "section 'cpx' does not match" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = root.path / "bad.state";
        write(file, c.contents);
        RunRoot::Result result = root.run("--headless --unpaced --frames 5 --load-state '" + file.string() + "'");
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_NE(result.err.find("cannot load the state '" + file.string() + "': "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "") << "the machine ran";
    }
    fs::create_directory(root.path / "dir.state");
    ASSERT_EQ(mkfifo((root.path / "fifo.state").c_str(), 0600), 0);
    for (const char* special : { "dir.state", "fifo.state", "missing.state" }) {
        SCOPED_TRACE(special);
        RunRoot::Result result =
            root.run("--headless --unpaced --frames 5 --load-state '" + (root.path / special).string() + "'", 60);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_NE(result.err.find("cannot load the state"), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

TEST(SaveStateSettings, SaveAtNeedsAFieldAndAFile)
{
    RunRoot root;
    for (const char* bad : { "100", "0:x.state", "100:", ":x.state", "x:y", "-5:x.state" }) {
        SCOPED_TRACE(bad);
        RunRoot::Result result = root.run(std::string("--headless --frames 5 --save-state-at '") + bad + "'");
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_NE(result.err.find("--save-state-at"), std::string::npos) << result.err;
    }
}

// In place, as the window's keys do it: F5 saves the slot, F7 puts the
// machine back, a bad slot file leaves it alone with a line on standard error.
TEST(SaveStateSlots, SaveAndLoadInPlaceAndABadFileChangesNothing)
{
    PluginRun run;
    ASSERT_EQ(genSYSreset(), 0);
    uint32_t pc = cpu->pc;
    uint32_t word = rd32(0x80010000);
    while (stateSlot() != 1)
        stateKey(PLATFORM_KEY_F6);
    stateKey(PLATFORM_KEY_F8);
    stateKey(PLATFORM_KEY_F8);
    EXPECT_EQ(stateSlot(), 3);
    stateKey(PLATFORM_KEY_F5);
    stateServeRequest();
    fs::path slot = run.root.path / "states" / "slot-3.state";
    ASSERT_TRUE(fs::is_regular_file(slot));

    cpu->pc = 0x80012345;
    wr32(0x80010000, ~word);
    stateKey(PLATFORM_KEY_F7);
    stateServeRequest();
    EXPECT_EQ(cpu->pc, pc);
    EXPECT_EQ(rd32(0x80010000), word);

    // A damaged slot: the line, and the machine as it stands.
    std::string bytes = isoImage::readFile(slot);
    bytes[bytes.size() / 3] ^= 1;
    isoImage::writeFile(slot, bytes);
    cpu->pc = 0x80012345;
    testing::internal::CaptureStderr();
    stateKey(PLATFORM_KEY_F7);
    stateServeRequest();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot load the state '" + slot.string() + "': the file is damaged"), std::string::npos) << err;
    EXPECT_EQ(cpu->pc, 0x80012345u);

    // The slots wrap: 3 down three times is 9.
    for (int i = 0; i < 3; i++)
        stateKey(PLATFORM_KEY_F6);
    EXPECT_EQ(stateSlot(), 9);
    for (int i = 0; i < 2; i++)
        stateKey(PLATFORM_KEY_F8);
    EXPECT_EQ(stateSlot(), 2);
}

// A state taken halfway through an image upload (GP0(A0h)): the rest of the
// pixels sent after a restore land where they land without it.
TEST(SaveStateSlots, AStateInTheMiddleOfAGpuUploadFinishesIt)
{
    PluginRun run;
    ASSERT_EQ(genSYSreset(), 0);
    constexpr int WIDTH = 16, HEIGHT = 8, X = 100, Y = 50;
    ps1GPUwr32r1810(0, 0xA0000000);
    ps1GPUwr32r1810(0, Y << 16 | X);
    ps1GPUwr32r1810(0, HEIGHT << 16 | WIDTH);
    constexpr int WORDS = WIDTH * HEIGHT / 2;
    auto pixelWord = [](int k) { return static_cast<uint32_t>((2 * k + 1) << 16 | (2 * k) | 0x4210); };
    for (int k = 0; k < WORDS / 2; k++)
        ps1GPUwr32r1810(0, pixelWord(k));
    ASSERT_TRUE(gpu->upload.active);
    StateImage image;
    image.bytes = stateBytes();
    ASSERT_EQ(stateImageParse(image), "");
    ASSERT_EQ(stateCheck(image), "");

    // Elsewhere the machine goes on: the upload is given up and VRAM changed.
    gpuClearCommandBuffer();
    ps1GPUwr32r1814(0, 0x01000000);
    gpu->vram[Y][X] = 0x7FFF;
    stateApply(image);
    EXPECT_TRUE(gpu->upload.active);
    for (int k = WORDS / 2; k < WORDS; k++)
        ps1GPUwr32r1810(0, pixelWord(k));
    EXPECT_FALSE(gpu->upload.active);
    for (int row = 0; row < HEIGHT; row++)
        for (int column = 0; column < WIDTH; column++) {
            int index = row * WIDTH + column;
            uint32_t word = pixelWord(index / 2);
            uint16_t expected = static_cast<uint16_t>(index % 2 ? word >> 16 : word);
            ASSERT_EQ(gpu->vram[Y + row][X + column], expected) << "pixel " << column << ", " << row;
        }
}

}
