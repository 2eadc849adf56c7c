// A disc made with tools/mkdisc holding an interleaved XA file as Form 2
// sectors: booted, the program streams file 1 channel 0 through the filter
// at double speed, and the sound the SPU mixed (the PCM dump) holds that
// channel's decoded samples sector after sector, the other channel none.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/iso_image.h"
#include "support/run_root.h"
#include "support/xa_codec.h"

namespace {

namespace fs = std::filesystem;
using namespace xa_codec;

constexpr int GROUPS_IN_FILE = 10; // each: one sector of channel 0, seven of channel 1
constexpr int ANCHORS_PER_SECTOR = 336; // 2016 samples at 37800 Hz are 2352 frames; every 7th frame is a sample

std::vector<int> tone(int count, double frequency, double amplitude, int start)
{
    std::vector<int> samples;
    for (int i = start; i < start + count; i++)
        samples.push_back(static_cast<int>(amplitude * std::sin(i * frequency / 37800 * 2 * 3.14159265358979)));
    return samples;
}

TEST(XaDisc, ABootedProgramStreamsTheFilteredChannelOfAFormTwoFile)
{
    const Format stereo { true, false, false };
    int perSector = samplesPerChannel(stereo);
    History encoder[2][2], reference[2];
    std::string music;
    std::vector<int> wanted; // channel 0's left samples, decoded
    for (int g = 0; g < GROUPS_IN_FILE; g++) {
        for (int n = 0; n < 8; n++) {
            int channel = n == 0 ? 0 : 1;
            int at = (channel == 0 ? g : g * 7 + n - 1) * perSector;
            std::vector<int> sides[2] = { tone(perSector, channel ? 2000 : 440, channel ? 3000 : 11000, at),
                tone(perSector, channel ? 2500 : 660, 7000, at) };
            std::string sector = encodeSector(sides, stereo, 1, static_cast<uint8_t>(channel), 0, encoder[channel]);
            if (channel == 0) {
                auto decoded = decodeSector(sector, reference);
                wanted.insert(wanted.end(), decoded[0].begin(), decoded[0].end());
            }
            music += sector.substr(16); // the Form 2 body: subheader onwards
        }
    }
    TempRoot place;
    fs::path tree = place.path / "tree";
    isoImage::writeFile(tree / "SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFF00\r\n");
    isoImage::writeFile(tree / "MAIN.EXE", isoImage::readFile(fs::path(RUN_ROOT) / "guest" / "xa_stream.exe"));
    isoImage::writeFile(tree / "MUSIC.XA", music);
    fs::path disc = place.path / "XA";
    ASSERT_EQ(isoImage::runMkdisc("--form2 MUSIC.XA " + tree.string() + " " + disc.string()), 0);

    RunRoot root;
    RunRoot::Result result = root.run("--headless --unpaced --frames 150 --cd " + disc.string() + ".cue");
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_NE(result.out.find("xa_stream: streaming\n"), std::string::npos) << result.out;
    std::string pcm = root.read("sys/log/ps1/data/pcm-voice.dat");
    std::vector<int> left(pcm.size() / 4);
    for (size_t i = 0; i < left.size(); i++) {
        int16_t value;
        memcpy(&value, pcm.data() + 4 * i, 2);
        left[i] = value;
    }
    // Frame 7m of the stream is decoded sample 6m - 1; the SPU's main volume
    // (0x3FFF of 0x4000) takes at most one off. Each sector's frames are
    // found in order, a short gap allowed where the queue ran dry.
    size_t offset = 0;
    for (int k = 0; k < GROUPS_IN_FILE; k++) {
        bool found = false;
        size_t limit = std::min(left.size(), offset + 44100);
        for (size_t o = offset; !found && o < limit; o++) {
            bool all = true;
            for (int a = 0; all && a < ANCHORS_PER_SECTOR; a++) {
                int m = k * ANCHORS_PER_SECTOR + a;
                if (m == 0)
                    continue;
                size_t frame = o + 7 * static_cast<size_t>(a);
                all = frame < left.size() && std::abs(left[frame] - wanted[6 * m - 1]) <= 1;
            }
            if (all) {
                found = true;
                offset = o + 7 * ANCHORS_PER_SECTOR;
            }
        }
        ASSERT_TRUE(found) << "sector " << k << " of channel 0 is not in the sound after frame " << offset;
    }
    EXPECT_NE(root.read("sys/log/ps1/cdu-api.log").find("xa: file 01 channel 00"), std::string::npos);
    EXPECT_EQ(root.read("sys/log/ps1/cdu-api.log").find("xa: file 01 channel 01"), std::string::npos)
        << "the filter let channel 1 through";
}

}
