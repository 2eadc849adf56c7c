// The drive's audio. XA: sectors coded in the test with its own XA-ADPCM
// encoder, decoded by the drive in every format and compared with the
// documented decoding at the exact resampling positions; the drive's choice
// of what a read sector becomes (played, filtered out, or data for the
// program) by the mode and the filter, with ReadS streaming. CD audio: Play
// of a track, the report interrupts, auto-pause and the end of the disc.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/cpu-core.h"
#include "app/memmap.h"
#include "cdu/api.h"
#include "cdu/iso.h"
#include "cdu/xa.h"
#include "dma/api.h"
#include "support/temp_root.h"
#include "support/xa_codec.h"

namespace {

using namespace xa_codec;

// What a write to ports 1 to 3 reaches depends on the index last written to port 0, so every
// helper here sets the index before its writes and leaves it at 0 for the next one.
constexpr uint32_t PORT0 = 0x1F801800, PORT1 = 0x1F801801, PORT2 = 0x1F801802, PORT3 = 0x1F801803;
// Time moves in whole steps of this many CPU cycles, so an event can be noticed up to one step
// late; the speed test adds it to its tolerance.
constexpr int32_t SLICE = 72;
constexpr int OUTPUT_RATE = 44100;

// start is the index of the first sample, so slices made one after another join without a jump in
// phase: slice g of n samples starts at g * n.
std::vector<int> tone(int count, double cyclesPerSample, double amplitude, int start = 0)
{
    std::vector<int> samples;
    for (int i = start; i < start + count; i++)
        samples.push_back(static_cast<int>(amplitude * std::sin(i * cyclesPerSample * 2 * 3.14159265358979)));
    return samples;
}

std::vector<std::vector<int>> frames()
{
    std::vector<std::vector<int>> out(2);
    // The loop ends only because xaReadAudio takes frames out of the queue; both channels
    // therefore come out with the same length.
    for (int32_t left, right; xa->queueCount > 0;) {
        xaReadAudio(left, right);
        out[0].push_back(left);
        out[1].push_back(right);
    }
    return out;
}

// The frames against the decoded samples: a frame that falls on a source
// sample is that sample, one between two lies between them.
void expectResampled(const std::vector<int>& frames, const std::vector<int>& decoded, int rate, const std::string& what)
{
    // Frame j sits at source position j * rate / 44100, where position 0 is
    // the silence before the first sample and position i the sample i - 1.
    auto sampleAt = [&](long position) { return position == 0 ? 0 : decoded[position - 1]; };
    size_t checked = 0;
    for (size_t j = 0; j < frames.size(); j++) {
        // At 37800 Hz a step is 6/7 of a source sample: frame 7 lands exactly on position 6, which
        // is decoded[5], while frame 1 lies between the opening silence and decoded[0]. At 18900
        // Hz the step is 3/7, so again every seventh frame is exact.
        long numerator = static_cast<long>(j) * rate;
        long position = numerator / OUTPUT_RATE;
        // sampleAt(position + 1) reads decoded[position], so the comparison stops before that
        // index passes the end; frames after this point are not compared.
        if (position + 1 > static_cast<long>(decoded.size()))
            break;
        if (numerator % OUTPUT_RATE == 0) {
            ASSERT_EQ(frames[j], sampleAt(position)) << what << " frame " << j;
        } else {
            // Between two samples only the bounds are checked, which leaves the drive free in how
            // it interpolates and rounds.
            int a = sampleAt(position), b = sampleAt(position + 1);
            ASSERT_GE(frames[j], std::min(a, b)) << what << " frame " << j;
            ASSERT_LE(frames[j], std::max(a, b)) << what << " frame " << j;
        }
        checked++;
    }
    // Keeps an empty or short queue from passing unnoticed: 7/6 or 7/3 frames are due for each
    // source sample, so the count must exceed the sample count.
    EXPECT_GT(checked, decoded.size()) << what << ": more frames than source samples";
}

struct FormatCase {
    const char* name;
    Format format;
};

// root is built before SetUp and destroyed after TearDown, so the temporary directories exist for
// the whole time between xaInit and xaTerm.
class XaDecoder : public ::testing::TestWithParam<FormatCase> {
protected:
    TempRoot root;
    void SetUp() override { xaInit(); }
    void TearDown() override { xaTerm(); }
};

TEST_P(XaDecoder, FramesFollowTheDecodedSamplesAtTheExactPositions)
{
    const Format& f = GetParam().format;
    int rate = f.halfRate ? 18900 : 37800;
    // For example 18 * 8 * 28 = 4032 samples for 4-bit mono, 2016 for 4-bit stereo and 1008 for
    // 8-bit stereo.
    int perSector = samplesPerChannel(f);
    constexpr int SECTORS = 3;
    // The two sides get different tones, so that exchanged channels cannot pass. A mono format
    // encodes only the first.
    std::vector<int> source[2] = { tone(perSector * SECTORS, 440.0 / rate, 12000), tone(perSector * SECTORS, 700.0 / rate, 9000) };
    // ADPCM predicts each sample from the two before it, so these histories must live across all
    // the sectors; starting afresh at each sector would make the reference drift from a decoder
    // that carries on. The encoder and the reference decoder each keep their own.
    History encoder[2], reference[2];
    std::vector<int> decoded[2];
    for (int n = 0; n < SECTORS; n++) {
        std::vector<int> slices[2];
        for (int ch = 0; ch < 2; ch++)
            slices[ch].assign(source[ch].begin() + n * perSector, source[ch].begin() + (n + 1) * perSector);
        std::string sector = encodeSector(slices, f, 1, 0, n, encoder);
        ASSERT_TRUE(xaIsAudioSector(reinterpret_cast<const uint8_t*>(sector.data())));
        auto channels = decodeSector(sector, reference);
        for (size_t ch = 0; ch < channels.size(); ch++)
            decoded[ch].insert(decoded[ch].end(), channels[ch].begin(), channels[ch].end());
        // The drive's frames pile up in its queue and are drained after the loop, so the
        // resampling has to carry its position over the sector bounds to match.
        xaDecodeSector(reinterpret_cast<const uint8_t*>(sector.data()));
    }
    // The coder in the test is good enough for its decoding to follow the tone.
    double error = 0;
    for (size_t i = 0; i < decoded[0].size(); i++)
        error += std::abs(decoded[0][i] - source[0][i]);
    // Without this bound the drive and the reference could agree on samples that have nothing to
    // do with the tone. An 8-bit code has sixteen times as many levels as a 4-bit one, hence the
    // tighter limit.
    EXPECT_LT(error / decoded[0].size(), f.eightBit ? 60 : 400);

    std::vector<std::vector<int>> out = frames();
    expectResampled(out[0], decoded[0], rate, "left");
    // A mono sector must sound on both sides; decoded[1] stays empty then, so the right side is
    // held against the only channel there is.
    expectResampled(out[1], f.stereo ? decoded[1] : decoded[0], rate, "right");
}

INSTANTIATE_TEST_SUITE_P(Formats, XaDecoder,
    ::testing::Values(FormatCase { "mono_37800_4bit", { false, false, false } }, FormatCase { "stereo_37800_4bit", { true, false, false } },
        FormatCase { "mono_18900_4bit", { false, true, false } }, FormatCase { "stereo_18900_4bit", { true, true, false } },
        FormatCase { "mono_37800_8bit", { false, false, true } }, FormatCase { "stereo_18900_8bit", { true, true, true } }),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// The interrupt that ends a play.
constexpr uint8_t IRQ_END() { return 4; }

// A disc of interleaved sectors: data, then audio of file 1 on channels 0
// and 1 (two tones), again and again.
constexpr int GROUPS_ON_DISC = 4;
constexpr int SECTORS_ON_DISC = 3 * GROUPS_ON_DISC;
const Format STEREO { true, false, false };

std::string dataSector(int lba)
{
    std::string sector(SECTOR, '\0');
    for (int i = 1; i < 11; i++)
        sector[i] = '\xFF';
    // Addresses on the disc count from two seconds before sector 0, at 75 sectors a second: lba 0
    // becomes 150, written as 00:02:00 in BCD.
    int position = lba + 150;
    auto bcd = [](int v) { return static_cast<char>((v / 10) * 16 + v % 10); };
    sector[12] = bcd(position / 75 / 60);
    sector[13] = bcd(position / 75 % 60);
    sector[14] = bcd(position % 75);
    sector[15] = 2;
    // The submode byte, in both copies of the subheader, marks the sector as data; encodeSector
    // writes 0x64 there for audio.
    sector[18] = sector[22] = 0x08;
    // The first byte of user data carries the sector's number, by which stream() tells which
    // sectors reached the program.
    sector[24] = static_cast<char>(lba);
    return sector;
}

struct XaDrive : ::testing::Test {
    TempRoot root;
    std::vector<int> decodedChannel[2][2]; // [disc channel][left/right]

    void SetUp() override
    {
        std::string image;
        // The two disc channels are interleaved but each is its own ADPCM stream, so each has its
        // own histories for left and right.
        History encoder[2][2], reference[2][2];
        int perSector = samplesPerChannel(STEREO);
        for (int g = 0; g < GROUPS_ON_DISC; g++) {
            image += dataSector(3 * g);
            for (int ch = 0; ch < 2; ch++) {
                // Four different frequencies, 300 and 500 Hz on channel 0, 900 and 1100 Hz on
                // channel 1, so that a wrong channel or side shows in the comparison.
                std::vector<int> slices[2] = { tone(perSector, (ch ? 900.0 : 300.0) / 37800, 10000, g * perSector),
                    tone(perSector, (ch ? 1100.0 : 500.0) / 37800, 8000, g * perSector) };
                // Group g takes the sectors 3g (data), 3g + 1 and 3g + 2 (audio); the last group
                // is 9, 10 and 11.
                std::string sector = encodeSector(slices, STEREO, 1, static_cast<uint8_t>(ch), 3 * g + 1 + ch, encoder[ch]);
                auto decoded = decodeSector(sector, reference[ch]);
                for (int side = 0; side < 2; side++)
                    decodedChannel[ch][side].insert(decodedChannel[ch][side].end(), decoded[side].begin(), decoded[side].end());
                image += sector;
            }
        }
        root.write("disc/sces-00867-2.img", image);
        root.write("disc/sces-00867-2.cue", "FILE \"x.img\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
        mapInit();
        cpuInit();
        ASSERT_EQ(cduInit(), 0);
        dmaInit();
        schedUpdateStep(cpu->sched);
        advance(SLICE);
    }
    // Takes the parts down in the reverse order of SetUp and closes the logs, all before root's
    // destructor deletes the directory. CdAudio inherits this, so its SetUp has to start the same
    // parts.
    void TearDown() override
    {
        dmaTerm();
        cduTerm();
        cpuTerm();
        mapTerm();
        logClose(logCDU);
        logClose(logDMA);
    }

    // No guest instruction runs: the scheduler alone is moved, and cpu->cycles is kept in step by
    // hand because the speed test reads it. The time is rounded up to whole slices, so 100 cycles
    // run as 144.
    static void advance(int32_t cycles)
    {
        for (int32_t done = 0; done < cycles; done += SLICE) {
            schedAdvance(cpu->sched, SLICE);
            cpu->cycles += SLICE;
        }
    }
    // The condition is tested before time moves, so one that already holds costs no cycles. The
    // default limit is about 0.12 s of console time, nearly nine sectors at single speed; waits
    // for longer playing must pass their own.
    static bool until(const std::function<bool()>& condition, int64_t limit = 4000000)
    {
        for (int64_t cycles = 0; cycles <= limit; cycles += SLICE) {
            if (condition())
                return true;
            advance(SLICE);
        }
        return false;
    }
    // Writes 7 to port 3 at index 1 to clear the three interrupt bits. The waits on cdu->interrupt
    // depend on it, as an interrupt left standing would be taken for the next one.
    static void acknowledge()
    {
        wr08(PORT0, 1);
        wr08(PORT3, 7);
        wr08(PORT0, 0);
    }
    // Parameters go in before the command byte, since writing the command starts it. Only the
    // first interrupt is awaited, whatever its number, and its reply is thrown away; a test that
    // needs the bytes uses response() instead.
    static void exchange(uint8_t code, std::initializer_list<uint8_t> params = {})
    {
        wr08(PORT0, 0);
        for (uint8_t p : params)
            wr08(PORT2, p);
        wr08(PORT1, code);
        ASSERT_TRUE(until([] { return cdu->interrupt != 0; }));
        while (rd08(PORT0) & CDU_HOST_RESPONSE_READY)
            rd08(PORT1);
        acknowledge();
    }

    // Streams the whole disc with ReadS in the mode: the first data byte of
    // every sector the program was given.
    std::vector<int> stream(uint8_t mode)
    {
        exchange(0x01);
        exchange(0x0E, { mode });
        exchange(0x0D, { 1, 1 });
        // The target is BCD minutes, seconds and frames: 00:02:00 is frame 150, which is sector 0.
        exchange(0x02, { 0x00, 0x02, 0x00 });
        exchange(0x1B);
        std::vector<int> given;
        for (;;) {
            // Sectors that are played or filtered out raise no interrupt for the program, so the
            // wait must outlast them: two audio sectors lie between data sectors, far less than
            // the default limit at double speed.
            if (!until([] { return cdu->interrupt != 0; }))
                break;
            if (cdu->interrupt != 1)
                break; // the read ran past the end of the disc
            // Byte 24 follows 12 bytes of sync, 4 of header and 8 of subheader. In a data sector
            // it is the number dataSector put there; in an audio sector it is just coded sound, so
            // only the count means something then.
            given.push_back(iso->dataSector[24]);
            acknowledge();
        }
        return given;
    }
};

TEST_F(XaDrive, TheFilterPlaysOneChannelAndTheProgramGetsTheDataSectors)
{
    std::vector<int> given = stream(0xC8); // double speed, XA audio, filter
    EXPECT_EQ(given, (std::vector<int> { 0, 3, 6, 9 }));
    EXPECT_EQ(xa->sectors, static_cast<uint64_t>(GROUPS_ON_DISC)) << "channel 1 only";
    // Nothing took audio out during the streaming, so the queue holds all four sectors of channel
    // 1, 8064 samples per side.
    std::vector<std::vector<int>> out = frames();
    expectResampled(out[0], decodedChannel[1][0], 37800, "left");
    expectResampled(out[1], decodedChannel[1][1], 37800, "right");
}

TEST_F(XaDrive, WithoutTheFilterEveryAudioSectorIsPlayed)
{
    // 0xC0 is the mode above without the filter bit 0x08, so the channel chosen in stream() no
    // longer matters and both audio sectors of each group are played.
    std::vector<int> given = stream(0xC0);
    EXPECT_EQ(given, (std::vector<int> { 0, 3, 6, 9 }));
    EXPECT_EQ(xa->sectors, static_cast<uint64_t>(2 * GROUPS_ON_DISC));
}

TEST_F(XaDrive, WithoutXaAudioTheSectorsAreData)
{
    // With neither the XA bit 0x40 nor the filter bit, all twelve sectors go to the program, audio
    // included.
    EXPECT_EQ(stream(0x80).size(), static_cast<size_t>(SECTORS_ON_DISC));
    EXPECT_EQ(xa->sectors, 0u);
}

TEST_F(XaDrive, TheFilterAloneKeepsAudioFromTheProgram)
{
    // Channel 1 matches the filter, yet without the XA bit it is neither played nor handed over.
    EXPECT_EQ(stream(0x88), (std::vector<int> { 0, 3, 6, 9 }));
    EXPECT_EQ(xa->sectors, 0u);
}

TEST_F(XaDrive, DoubleSpeedReadsTwiceAsFast)
{
    // The time between two sectors of a streaming read.
    auto timeToRead = [this](uint8_t mode) {
        exchange(0x0E, { mode });
        exchange(0x02, { 0x00, 0x02, 0x00 });
        exchange(0x1B);
        // The first sectors are left out of the measure, because the wait for them includes the
        // start of the read and the seek.
        for (int i = 0; i < 2; i++) {
            // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that
            // returns nothing, and this lambda returns the time.
            EXPECT_TRUE(until([] { return cdu->interrupt == 1; }));
            acknowledge();
        }
        uint64_t start = cpu->cycles;
        EXPECT_TRUE(until([] { return cdu->interrupt == 1; }));
        uint64_t took = cpu->cycles - start;
        acknowledge();
        exchange(0x09);
        return took;
    };
    exchange(0x01);
    uint64_t single = timeToRead(0x00);
    uint64_t twice = timeToRead(0x80);
    // 1/75 s against 1/150 s of 33.8688 MHz, within a sync period.
    EXPECT_NEAR(static_cast<double>(single), 33868800.0 / 75, 2258 + SLICE);
    // The expected times are 451584 and 225792 cycles, so a tolerance of 2330 cannot confuse the
    // two speeds.
    EXPECT_NEAR(static_cast<double>(twice), 33868800.0 / 150, 2258 + SLICE);
}

// A disc of a data track and two audio tracks; every audio frame of a sector
// holds the sector's number in both channels.
constexpr int DATA_SECTORS = 10, PREGAP = 2, TRACK2 = 40, TRACK3 = 30;
// Tracks 2 and 3 start at sectors 12 and 52 and the disc ends after sector 81. The times in the
// cue text below repeat these numbers and must change along with them.
constexpr int TRACK2_START = DATA_SECTORS + PREGAP, TRACK3_START = TRACK2_START + TRACK2;

struct CdAudio : XaDrive {
    // Replaces the base's SetUp without calling it, so the disc is a different one and
    // decodedChannel stays empty.
    void SetUp() override
    {
        std::string image;
        for (int n = 0; n < DATA_SECTORS; n++)
            image += dataSector(n);
        for (int n = DATA_SECTORS; n < TRACK3_START + TRACK3; n++) {
            std::string sector(SECTOR, '\0');
            for (int i = 0; i < SECTOR; i += 2) {
                // Each 16-bit little-endian sample is the sector's number, at most 81, so one
                // frame of sound is enough to tell which sector is playing.
                sector[i] = static_cast<char>(n);
                sector[i + 1] = 0;
            }
            image += sector;
        }
        root.write("disc/sces-00867-2.img", image);
        root.write("disc/sces-00867-2.cue", "FILE \"x.img\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                                            "TRACK 02 AUDIO\nINDEX 00 00:00:10\nINDEX 01 00:00:12\n"
                                            "TRACK 03 AUDIO\nINDEX 01 00:00:52\n");
        mapInit();
        cpuInit();
        ASSERT_EQ(cduInit(), 0);
        dmaInit();
        schedUpdateStep(cpu->sched);
        advance(SLICE);
        exchange(0x01);
    }
    // The sector whose samples the SPU hears now.
    static int32_t heard()
    {
        int32_t left, right;
        cduReadAudio(left, right);
        return left;
    }
    // Has to be called before acknowledge() and before time moves on, so that the bytes belong to
    // the interrupt just seen.
    static std::vector<uint8_t> response()
    {
        std::vector<uint8_t> bytes;
        while (rd08(PORT0) & CDU_HOST_RESPONSE_READY)
            bytes.push_back(rd08(PORT1));
        return bytes;
    }
};

uint8_t bcd(int value) { return static_cast<uint8_t>((value / 10) * 16 + value % 10); }

TEST_F(CdAudio, PlayOfATrackStartsAtItsIndexOne)
{
    exchange(0x0E, { 0x00 });
    exchange(0x03, { 0x02 });
    ASSERT_TRUE(until([] { return iso->playPosition > TRACK2_START; }));
    // playPosition is the sector to be played next: it is 13 while sector 12 sounds.
    EXPECT_EQ(iso->playPosition, TRACK2_START + 1);
    EXPECT_EQ(heard(), TRACK2_START);
    exchange(0x09);
    // A number past the last track restarts the current one.
    exchange(0x03, { 0x07 });
    ASSERT_TRUE(until([] { return iso->playPosition == TRACK2_START + 1; }));
    exchange(0x09);
}

TEST_F(CdAudio, ReportsGiveTheAbsoluteAndTheTrackTimeInTurn)
{
    exchange(0x0E, { 0x04 });
    exchange(0x03, { 0x02 });
    int reports = 0;
    while (reports < 3) {
        // Reports are ten sectors apart, about 4.5 million cycles, which is more than the default
        // limit.
        ASSERT_TRUE(until([] { return cdu->interrupt != 0; }, 40000000)) << "no report";
        ASSERT_EQ(cdu->interrupt, 1);
        int sector = iso->playPosition - 1;
        std::vector<uint8_t> bytes = response();
        acknowledge();
        ASSERT_EQ(bytes.size(), 8u);
        int absolute = sector + 150;
        int frame = absolute % 75;
        ASSERT_EQ(bcd(frame) & 0x0F, 0) << "reports fall on frames 00, 10, 20, ...";
        EXPECT_EQ(bytes[1], 0x02) << "track";
        EXPECT_EQ(bytes[2], 0x01) << "index";
        // The tens digit of the frame picks the kind of report. Sector 20 is absolute frame 170,
        // or 00:02:20, and gives the absolute time; sector 30 is 00:02:30 and gives the time in
        // the track, 18 frames, with 0x80 set in the seconds to mark it.
        if ((bcd(frame) & 0x10) == 0) {
            EXPECT_EQ(bytes[3], bcd(absolute / 75 / 60));
            EXPECT_EQ(bytes[4], bcd(absolute / 75 % 60));
            EXPECT_EQ(bytes[5], bcd(frame));
        } else {
            int inTrack = sector - TRACK2_START;
            EXPECT_EQ(bytes[3], bcd(inTrack / 75 / 60));
            EXPECT_EQ(bytes[4], bcd(inTrack / 75 % 60) | 0x80);
            EXPECT_EQ(bytes[5], bcd(inTrack % 75));
        }
        reports++;
    }
    // From sector 12 (absolute frame 12) the reports came at frames 20, 30 and 40.
    EXPECT_EQ(iso->playPosition - 1, 40);
    exchange(0x09);
}

TEST_F(CdAudio, AutoPauseEndsPlayAtTheEndOfTheTrack)
{
    exchange(0x0E, { 0x02 });
    exchange(0x03, { 0x02 });
    // Forty sectors at single speed take about 18 million cycles.
    ASSERT_TRUE(until([] { return cdu->interrupt != 0; }, 40000000));
    EXPECT_EQ(cdu->interrupt, IRQ_END());
    EXPECT_EQ(iso->playPosition, TRACK3_START) << "every sector of track 2 played, none of track 3";
    std::vector<uint8_t> bytes = response();
    ASSERT_EQ(bytes.size(), 1u);
    EXPECT_EQ(bytes[0] & 0x80, 0) << "no longer playing";
    acknowledge();
    // Another two sectors' time passes without an interrupt, so the end is reported once.
    EXPECT_FALSE(until([] { return cdu->interrupt != 0; }, 1000000));
}

TEST_F(CdAudio, WithoutAutoPausePlayGoesOnToTheEndOfTheDisc)
{
    exchange(0x0E, { 0x00 });
    exchange(0x03, { 0x02 });
    // From sector 12 to the end are 70 sectors, about 31.6 million cycles.
    ASSERT_TRUE(until([] { return cdu->interrupt != 0; }, 80000000));
    EXPECT_EQ(cdu->interrupt, IRQ_END());
    EXPECT_EQ(iso->playPosition, TRACK3_START + TRACK3);
    EXPECT_EQ(response()[0] & 0x80, 0);
    acknowledge();
}

// The four CD-to-SPU volumes, written at indexes 2 and 3 and applied by the
// audio control's bit 5, mix the channels; its bit 0 mutes XA audio only.
TEST_F(XaDrive, TheCdVolumesMixTheChannelsAndTheMuteSilencesXaAudio)
{
    std::vector<int> left = tone(samplesPerChannel(STEREO), 300.0 / 37800, 10000);
    std::vector<int> right = tone(samplesPerChannel(STEREO), 500.0 / 37800, 8000);
    std::vector<int> sides[2] = { left, right };
    History encoder[2];
    // The sector is a temporary that lives until the end of this statement, so the pointer into it
    // holds for the whole call.
    xaDecodeSector(reinterpret_cast<const uint8_t*>(encodeSector(sides, STEREO, 1, 0, 0, encoder).data()));
    std::vector<std::pair<int32_t, int32_t>> plain;
    for (int i = 0; i < 200; i++) {
        int32_t l, r;
        // xaReadAudio gives the frames before the volumes, the baseline from which the expected
        // mix is worked out.
        xaReadAudio(l, r);
        plain.push_back({ l, r });
    }
    auto setVolumes = [](uint8_t ll, uint8_t lr, uint8_t rr, uint8_t rl, uint8_t control) {
        wr08(PORT0, 2);
        wr08(PORT2, ll);
        wr08(PORT3, lr);
        wr08(PORT0, 3);
        wr08(PORT1, rr);
        wr08(PORT2, rl);
        // Written last, because bit 5 is what puts the four volumes into effect.
        wr08(PORT3, static_cast<uint8_t>(0x20 | control));
        wr08(PORT0, 0);
    };
    struct Case {
        uint8_t ll, lr, rr, rl, control;
    } cases[] = {
        { 0x00, 0x80, 0x00, 0x80, 0x00 }, // swapped
        { 0x40, 0x40, 0x40, 0x40, 0x00 }, // mono, half each
        { 0x80, 0x00, 0x80, 0x00, 0x01 }, // XA muted
    };
    for (const Case& c : cases) {
        setVolumes(c.ll, c.lr, c.rr, c.rl, c.control);
        // Drops the frames left from the previous decoding and starts over, so that frame i here
        // is the same moment as plain[i]; the fresh encoder history makes the sector itself
        // identical too.
        xaReset();
        History again[2];
        xaDecodeSector(reinterpret_cast<const uint8_t*>(encodeSector(sides, STEREO, 1, 0, 0, again).data()));
        for (size_t i = 0; i < plain.size(); i++) {
            int32_t l, r;
            cduReadAudio(l, r);
            // A factor despite its name: 0 silences, 1 lets the sound through. The muted case
            // keeps full volumes, so its silence can only come from the mute bit.
            int32_t muted = c.control & 1 ? 0 : 1;
            // 0x80 is full volume, since the sum is shifted down by 7. With 0x40 everywhere, 1000
            // on the left and -500 on the right give (64000 - 32000) >> 7 = 250 on both sides.
            int32_t wantL = (plain[i].first * muted * c.ll + plain[i].second * muted * c.rl) >> 7;
            int32_t wantR = (plain[i].second * muted * c.rr + plain[i].first * muted * c.lr) >> 7;
            ASSERT_EQ(l, std::clamp(wantL, -0x8000, 0x7FFF)) << "frame " << i;
            ASSERT_EQ(r, std::clamp(wantR, -0x8000, 0x7FFF)) << "frame " << i;
        }
    }
}

}
