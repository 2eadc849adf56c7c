// A program in the style of the usual SDK's sound library plays its sample
// under --accurate: the mixed output (the PCM dump) rises through the
// attack, holds in the sustain and fades through the release as its ADSR
// registers say.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../guest/tests/spu_envelope.h"
#include "app/api.h"
#include "app/memmap.h"
#include "app/settings.h"
#include "spu/api.h"
#include "spu/voice.h"
#include "support/plugin_run.h"

namespace {

namespace fs = std::filesystem;

int32_t times(int32_t a, int32_t b) { return (a * b) >> 15; }
// The sample's level through the table's four taps at index 0 (pitch 0x1000).
int32_t steady()
{
    int32_t s = SPU_ENVELOPE_LEVEL;
    return times(spuGauss[0xFF], s) + times(spuGauss[0x1FF], s) + times(spuGauss[0x100], s) + times(spuGauss[0], s);
}
// What the voice at envelope level `level` gives at full voice and main volume.
int16_t heard(int32_t level) { return static_cast<int16_t>(times(times(times(steady(), level), 0x7FFE), 0x7FFE)); }

// The run's options stay in the global settings: put them back afterwards
// for the tests that share this process.
struct SettingsKept {
    RunSettings saved = settings;
    ~SettingsKept() { settings = saved; }
};

TEST(SpuGuest, SdkStyleProgramPlaysItsSampleWithItsEnvelope)
{
    SettingsKept kept;
    PluginRun run({ "--accurate" });
    EXPECT_EQ(genSYSreset(), 0);
    std::string program = (fs::path(RUN_ROOT) / "guest" / "spu_envelope.exe").string();
    genSYSload(program.data());
    genSYSstart();
    SpuEnvelopeResult result;
    std::memcpy(&result, mapPointer(SPU_ENVELOPE_RESULT), sizeof result);
    ASSERT_EQ(result.magic, SPU_ENVELOPE_MAGIC) << run.log("app-plugin.log");
    EXPECT_EQ(result.peak, 0x7FFFu);
    EXPECT_EQ(result.released, 1u);
    // The decay stops at the first level at or below the sustain level
    // (0x4000), one exponential step of shift 4 (-8 << 7 scaled) below at most.
    EXPECT_LE(result.sustain, 0x4000u);
    EXPECT_GT(result.sustain, 0x4000u - 0x400u);

    ASSERT_NE(spu->pcmDump, nullptr);
    fflush(spu->pcmDump);
    std::ifstream in(run.root.path / "sys" / "log" / "ps1" / "data" / "pcm-voice.dat", std::ios::binary);
    std::vector<char> bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    std::vector<int16_t> left;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        int16_t l;
        std::memcpy(&l, bytes.data() + i, 2);
        left.push_back(l);
    }
    // Frames not yet a whole block of the dump wait in the output buffer.
    for (uint32_t f = 0; f < spu->outPos; f++)
        left.push_back(spu->outBuf[f][0]);
    ASSERT_GT(left.size(), 6000u) << "peak " << result.peak << " sustain " << result.sustain;

    // The attack: +14 a frame (shift 10, step +7) from key on, to the top in
    // 2341 frames. Find the key-on frame by the first sound.
    size_t first = 0;
    while (first < left.size() && left[first] == 0)
        first++;
    ASSERT_LT(first + 3000, left.size());
    const int attack = (0x7FFF + 13) / 14;
    bool matched = false;
    size_t keyOn = 0;
    for (size_t start = first >= 3 ? first - 3 : 0; start <= first && !matched; start++) {
        matched = true;
        for (int k = 3; k <= attack && matched; k++)
            matched = left[start + k] == heard(std::min(0x7FFF, 14 * k));
        keyOn = start;
    }
    ASSERT_TRUE(matched) << "the attack does not rise by 14 a frame from frame " << first;

    // The sustain holds at the level read; the release then falls by 8 every
    // two frames (shift 12) to silence.
    int16_t sustain = heard(static_cast<int32_t>(result.sustain));
    size_t holdStart = keyOn + attack;
    while (holdStart < left.size() && left[holdStart] != sustain)
        holdStart++;
    size_t holdEnd = holdStart;
    while (holdEnd < left.size() && left[holdEnd] == sustain)
        holdEnd++;
    EXPECT_GT(holdEnd - holdStart, 100u) << "the sustain should hold";
    size_t silent = holdEnd;
    while (silent < left.size() && left[silent] != 0)
        silent++;
    ASSERT_LT(silent, left.size()) << "the release should end in silence";
    double expected = 2.0 * result.sustain / 8;
    EXPECT_NEAR(double(silent - holdEnd), expected, 0.02 * expected) << "release length";
    for (size_t f = holdEnd + 1; f < silent; f++)
        ASSERT_LE(left[f], left[f - 1]) << "frame " << f;
}

}
