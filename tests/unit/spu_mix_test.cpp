/*
 * Checks the SPU's sample path from ADPCM blocks in sound RAM to mixed 16-bit frames, and on to
 * the dump file and the sound device. The decoder is compared with a second implementation kept
 * here, the mixer with levels worked out by hand. A typical mixing test writes blocks into sound
 * RAM, sets main volume and the enable bit, keys voices on through the registers, then runs spuMix
 * once per output frame and reads the frame from spu->outBuf. The CD input is a replaceable
 * function, silent unless a test supplies its own.
 */
#include "spu_fixture.h"

#include <cstdlib>

#include "cdu/api.h"
#include "cdu/iso.h"
#include <random>

namespace {

constexpr uint32_t MAIN_VOL_L = 0x1F801D80, MAIN_VOL_R = 0x1F801D82, KEY_ON_LOW = 0x1F801D88;
constexpr uint32_t CONTROL = 0x1F801DAA;

// The decoding rules written out independently of the decoder's table.
int32_t floorDiv(int64_t value, int64_t by) { return static_cast<int32_t>(value >= 0 ? value / by : -((-value + by - 1) / by)); }
// The xor and subtraction sign-extend four bits: 7 stays 7, 8 becomes -8, 15 becomes -1. Flooring
// matters at large shifts, where nibble 15 at shift 15 is -4096 / 32768 and gives -1, not 0.
int32_t nibbleSample(uint32_t nibble, int shift) { return floorDiv(static_cast<int32_t>((nibble ^ 8) - 8) * 4096, 1 << shift); }

// Keeps the last two samples between calls, so blocks must be decoded in playing order, with a
// fresh object for a voice whose history is zero.
struct Reference {
    int32_t hist1 = 0, hist2 = 0;
    std::array<int32_t, 28> decode(const uint8_t* block)
    {
        static const int32_t coefficients[5][2] = { { 0, 0 }, { 60, 0 }, { 115, -52 }, { 98, -55 }, { 122, -60 } };
        int shift = block[0] & 15, filter = block[0] >> 4;
        // Filter numbers 5 to 15 have no row in the table and act like filter 0; the headers 0x5A
        // and 0xF3 below exercise this.
        int32_t f0 = filter < 5 ? coefficients[filter][0] : 0, f1 = filter < 5 ? coefficients[filter][1] : 0;
        std::array<int32_t, 28> out {};
        for (int i = 0; i < 28; i++) {
            // The low nibble of a byte is the earlier sample: samples 0 and 1 are the low and high
            // halves of byte 2.
            uint32_t nibble = (block[2 + i / 2] >> (4 * (i & 1))) & 15;
            // Each product is floored before the sum, and the result goes into the history without
            // being limited to 16 bits.
            int32_t s = floorDiv(int64_t(f0) * hist1, 64) + floorDiv(int64_t(f1) * hist2, 64) + nibbleSample(nibble, shift);
            out[i] = s;
            hist2 = hist1;
            hist1 = s;
        }
        return out;
    }
};

// What one voice at volume 16383 gives at main volume 16383.
int16_t throughFullVolume(int32_t s) { return static_cast<int16_t>(int64_t(s * int64_t(16383) / 16384) * 16383 / 16384); }

struct SpuMix : SpuMachineTest {
    // The source the machine was created with, kept because SetUp replaces it.
    SpuCdAudioSource machineSource = nullptr;

    void SetUp() override
    {
        SpuMachineTest::SetUp();
        // No disc reader exists here: the tests supply the CD audio.
        machineSource = spu->cdAudio;
        spu->cdAudio = silence;
        // The counter is static and outlives a test, so it has to start again from zero here.
        cdCalls = 0;
    }

    static inline int cdCalls = 0;
    static void silence(int32_t& l, int32_t& r) { l = r = 0; }
    // Call n gives 7n on the left and -5n on the right, so a lost, repeated or swapped frame
    // changes the result.
    static void cdRamp(int32_t& l, int32_t& r)
    {
        cdCalls++;
        l = cdCalls * 7;
        r = -cdCalls * 5;
    }

    // A block with one nibble value for all 28 samples.
    void block(uint32_t at, uint8_t header, uint8_t flags, uint8_t data)
    {
        uint8_t* b = spu->soundRam + at;
        b[0] = header;
        b[1] = flags;
        memset(b + 2, data, 14);
    }
    void blockSamples(uint32_t at, uint8_t header, uint8_t flags, const std::array<uint8_t, 28>& nibbles)
    {
        // Writes directly into the array without wrapping, so at + 16 must not pass the end of
        // sound RAM.
        uint8_t* b = spu->soundRam + at;
        b[0] = header;
        b[1] = flags;
        for (int i = 0; i < 14; i++)
            b[2 + i] = static_cast<uint8_t>(nibbles[2 * i] | nibbles[2 * i + 1] << 4);
    }

    static void enable(uint32_t mainVolume = 0x3FFF)
    {
        wr16(MAIN_VOL_L, mainVolume);
        wr16(MAIN_VOL_R, mainVolume);
        // Bit 15 lets the mixer run; without it spuMix produces no frame and does not advance the
        // voices.
        wr16(CONTROL, 0x8000);
    }
    // Voice at full volume on both sides playing from start with the pitch.
    static void play(int voice, uint32_t start, uint32_t pitch)
    {
        wr16(voiceReg(voice, 0x0), 0x3FFF);
        wr16(voiceReg(voice, 0x2), 0x3FFF);
        wr16(voiceReg(voice, 0x4), pitch);
        // The register counts units of 8 bytes, so the low three bits of start are lost.
        wr16(voiceReg(voice, 0x6), start / 8);
        // Voices 0 to 15 use the first key-on register and 16 to 23 the low bits of the second:
        // voice 20 is bit 4 there. Key-on is written last because it copies the start address set
        // just above.
        uint32_t bit = 1u << (voice & 15);
        wr16(voice < 16 ? KEY_ON_LOW : KEY_ON_LOW + 2, bit);
    }
    // Mixes one frame and returns it.
    static std::pair<int16_t, int16_t> tick()
    {
        // Taken before mixing, since spuMix moves outPos on and sets it back to 0 after a full
        // block. With the SPU disabled the result would be an old frame.
        uint32_t at = spu->outPos;
        spuMix(nullptr);
        return { spu->outBuf[at][0], spu->outBuf[at][1] };
    }
};

TEST_F(SpuMix, DecoderTable)
{
    struct Case {
        int shift;
        int byte;
        // Row { 0, 0x8F } reads low nibble 15 as -1 * 4096 and high nibble 8 as -8 * 4096.
        int32_t low, high;
    } cases[] = {
        { 0, 0x11, 4096, 4096 },  { 0, 0x8F, -4096, -32768 }, { 0, 0x70, 0, 28672 }, { 12, 0x7F, -1, 7 },
        { 15, 0x18, -1, 0 },      { 13, 0x01, 0, 0 },         { 4, 0xE9, -1792, -512 }, { 15, 0xFF, -1, -1 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(adpcmTable[c.shift][c.byte].low, c.low) << c.shift << " " << c.byte;
        EXPECT_EQ(adpcmTable[c.shift][c.byte].high, c.high) << c.shift << " " << c.byte;
    }
    for (int s = 0; s < 16; s++)
        for (int b = 0; b < 256; b++) {
            ASSERT_EQ(adpcmTable[s][b].low, nibbleSample(b & 15, s));
            ASSERT_EQ(adpcmTable[s][b].high, nibbleSample(b >> 4, s));
        }
}

TEST_F(SpuMix, FilterTwoFloorsEachProduct)
{
    ps1SPUvoice& voice = spu->voices[0];
    // Header 0x2C is filter 2 with shift 12. The data is zero, so the samples come from the
    // history alone.
    block(0x100, 0x2C, 0x00, 0x00);
    voice.blockAddr = 0x100;
    voice.hist1 = 1000;
    voice.hist2 = 900;
    adpcmDecode(voice);
    // 115 * 1000 / 64 floors to 1796 and -52 * 900 / 64 to -732, which makes 1064. Flooring only
    // the sum would give 1065.
    EXPECT_EQ(voice.decoded[0], 1064);
    EXPECT_EQ(voice.decoded[1], 1911 - 813);
    EXPECT_EQ(voice.blockAddr, 0x110u);
    EXPECT_EQ(voice.hist1, voice.decoded[27]);
    EXPECT_EQ(voice.hist2, voice.decoded[26]);
}

TEST_F(SpuMix, BlocksDecodeByTheRulesForEveryFilterAndShift)
{
    // A fixed seed makes the block data the same in every run.
    std::mt19937 random(12);
    struct Case {
        uint8_t header;
    } cases[] = { { 0x00 }, { 0x0C }, { 0x14 }, { 0x21 }, { 0x38 }, { 0x40 }, { 0x4B }, { 0x5A }, { 0xF3 }, { 0x0F } };
    for (const Case& c : cases) {
        ps1SPUvoice& voice = spu->voices[1];
        // Matches the zero history of a new Reference; after that both sides carry their own
        // history through the four blocks.
        voice.hist1 = voice.hist2 = 0;
        Reference reference;
        for (int n = 0; n < 4; n++) {
            uint8_t* b = spu->soundRam + 0x2000 + 16 * n;
            b[0] = c.header;
            b[1] = static_cast<uint8_t>(n);
            for (int i = 2; i < 16; i++)
                b[i] = static_cast<uint8_t>(random());
            voice.blockAddr = 0x2000 + 16 * n;
            adpcmDecode(voice);
            std::array<int32_t, 28> expected = reference.decode(b);
            for (int i = 0; i < 28; i++)
                ASSERT_EQ(voice.decoded[i], expected[i]) << std::hex << int(c.header) << " block " << n << " sample " << i;
            EXPECT_EQ(voice.blockFlags, n);
        }
    }
}

TEST_F(SpuMix, DisabledSpuProducesNothing)
{
    spu->cdAudio = cdRamp;
    block(0x1000, 0x00, 0x00, 0x11);
    play(0, 0x1000, 0x1000);
    wr16(MAIN_VOL_L, 0x3FFF);
    // 5000 is not a multiple of the 1764-frame block: a running mixer would leave outPos at 1472,
    // so the 0 below cannot come from wrapping.
    for (int i = 0; i < 5000; i++)
        spuMix(nullptr);
    EXPECT_EQ(spu->outPos, 0u);
    EXPECT_EQ(spu->voices[0].sampleIndex, 28);
    EXPECT_EQ(spu->voices[0].phase, 0);
    EXPECT_EQ(cdCalls, 0);
}

TEST_F(SpuMix, OneVoiceAtFullVolume)
{
    block(0x1000, 0x00, 0x00, 0x11);
    enable();
    play(0, 0x1000, 0x1000);
    // Nibble 1 at shift 0 is 4096. The voice volume truncates it to 4095 and the main volume to
    // 4094.
    for (int frame = 0; frame < 28; frame++)
        ASSERT_EQ(tick(), std::make_pair(int16_t(4094), int16_t(4094))) << frame;
    // The next block is empty sound RAM.
    EXPECT_EQ(tick(), std::make_pair(int16_t(0), int16_t(0)));
    EXPECT_EQ(spu->outPos, 29u);
}

TEST_F(SpuMix, VoicesAddUpAndVolumesApplyPerSide)
{
    block(0x1000, 0x00, 0x00, 0x11);
    block(0x2000, 0x00, 0x00, 0xEE);
    enable();
    play(0, 0x1000, 0x1000);
    play(20, 0x2000, 0x1000);
    // Replaces the full volume that play() wrote, after key-on and before the first frame.
    wr16(voiceReg(20, 0x0), 0x2000);
    wr16(voiceReg(20, 0x2), 0x0000);
    // 4096 at 16383 gives 4095; -8192 at 8192 gives -4096 on the left only.
    auto frame = tick();
    // Voices are summed before the main volume applies. The left sum is -1, which truncates toward
    // zero and gives 0; the right gives 4094.
    EXPECT_EQ(frame.first, static_cast<int16_t>((4095 - 4096) * 16383 / 16384));
    EXPECT_EQ(frame.second, static_cast<int16_t>(4095 * 16383 / 16384));
}

TEST_F(SpuMix, PitchSetsTheSamplesPerFrame)
{
    std::array<uint8_t, 28> nibbles {};
    // Values run from 1 to 7 and neighbours differ, so a skipped or repeated sample shows, and
    // none is silent.
    for (int i = 0; i < 28; i++)
        nibbles[i] = static_cast<uint8_t>(i % 7 + 1);
    struct Case {
        uint32_t pitch;
        // The sample expected in each frame. At 0x0400 a sample lasts four frames, except the
        // first, which lasts three; from 0x1000 up the voice moves one sample a frame however
        // large the pitch is.
        std::array<int, 10> indices;
    } cases[] = {
        { 0x1000, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 } }, { 0x0800, { 0, 1, 1, 2, 2, 3, 3, 4, 4, 5 } },
        { 0x0400, { 0, 0, 0, 1, 1, 1, 1, 2, 2, 2 } }, { 0x0000, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { 0x1800, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 } }, { 0x3FFF, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 } },
        { 0xFFFF, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 } },
    };
    blockSamples(0x3000, 0x00, 0x00, nibbles);
    enable();
    for (const Case& c : cases) {
        play(2, 0x3000, c.pitch);
        // Key-on leaves the phase alone, so the remainder of the previous case would shift this
        // one.
        spu->voices[2].phase = 0;
        for (int frame = 0; frame < 10; frame++) {
            int16_t expected = throughFullVolume(nibbles[c.indices[frame]] * 4096);
            ASSERT_EQ(tick().first, expected) << std::hex << c.pitch << " frame " << frame;
        }
    }
}

TEST_F(SpuMix, FastPitchPlaysOneSampleAFrameForever)
{
    block(0x1000, 0x00, 0x06, 0x11);
    enable();
    play(0, 0x1000, 0xFFFF);
    for (int frame = 0; frame < 100000; frame++) {
        spuMix(nullptr);
        // The excess of a large pitch must be dropped. Kept, it would grow by 0xFFFF - 0x1000 =
        // 61439 a frame and pass 2^31 after about 35000 frames.
        ASSERT_GE(spu->voices[0].phase, 0);
        ASSERT_LT(spu->voices[0].phase, 4096);
    }
    // 100000 frames at one sample each: 3571 whole blocks and 12 samples.
    EXPECT_EQ(spu->voices[0].sampleIndex, (100000 - 1) % 28);
}

TEST_F(SpuMix, EndFlagsSilenceTheVoiceBeforeItsBlockPlays)
{
    for (uint8_t flags : { 0x01, 0x07 }) {
        // Loud data, so a single sample played before the end flag took effect would show.
        block(0x1000, 0x00, flags, 0x77);
        enable();
        play(4, 0x1000, 0x1000);
        EXPECT_EQ(tick(), std::make_pair(int16_t(0), int16_t(0))) << int(flags);
        EXPECT_EQ(spu->voices[4].keyOn, 0);
        for (int i = 0; i < 40; i++)
            ASSERT_EQ(tick().first, 0);
    }
}

TEST_F(SpuMix, LoopFlagsRepeatBetweenTheirBlocks)
{
    for (uint8_t middle : { 0x00, 0x02, 0x04 }) {
        block(0x0FF0, 0x00, 0x00, 0x44); // played once, before the loop point
        // Flags 6 set the loop point here and flags 3 at 0x1020 jump back to it. The middle values
        // must do neither.
        block(0x1000, 0x00, 0x06, 0x11);
        block(0x1010, 0x00, middle, 0x22);
        block(0x1020, 0x00, 0x03, 0x33);
        enable();
        // Key-on keeps the loop address, so the one found in the previous pass is cleared.
        spu->voices[6].loopAddr = 0;
        play(6, 0x0FF0, 0x1000);
        const int16_t levels[4] = { throughFullVolume(0x4000), throughFullVolume(0x1000), throughFullVolume(0x2000),
                                    throughFullVolume(0x3000) };
        for (int frame = 0; frame < 28 * 10; frame++) {
            int blockNumber = frame / 28;
            // Block 0 plays once, then blocks 1, 2, 3 repeat: block 4 gives 1 + 3 % 3 = 1 again.
            int expected = blockNumber == 0 ? 0 : 1 + (blockNumber - 1) % 3;
            ASSERT_EQ(tick().first, levels[expected]) << "middle " << int(middle) << " frame " << frame;
        }
        EXPECT_EQ(spu->voices[6].keyOn, 1);
        EXPECT_EQ(spu->voices[6].loopAddr, 0x1000u);
    }
}

TEST_F(SpuMix, KeyOffSilencesAtOnce)
{
    block(0x1000, 0x00, 0x00, 0x11);
    enable();
    play(9, 0x1000, 0x1000);
    EXPECT_NE(tick().first, 0);
    wr16(0x1F801D8C, 1u << 9);
    EXPECT_EQ(tick().first, 0);
}

TEST_F(SpuMix, VoicePastTheEndOfSoundRamWraps)
{
    block(0x7FFF0, 0x00, 0x00, 0x11);
    spu->soundRam[0] = 0x22;
    enable();
    // The start is a multiple of 8 but not of 16, so the first block has its last 8 bytes at the
    // start of sound RAM.
    play(0, 0x7FFF8, 0x1000);
    for (int i = 0; i < 28 * 3; i++)
        spuMix(nullptr);
    ps1SPUvoice& voice = spu->voices[0];
    EXPECT_LT(voice.blockAddr, SPU_RAM_SIZE);
    // 84 frames use three blocks: 0x7FFF8 + 0x30 = 0x80028, which wraps to 0x28.
    EXPECT_EQ(voice.blockAddr, 0x28u);
}

TEST_F(SpuMix, MainVolumeIsSignedAndTheOutputClamps)
{
    struct Case {
        // Read as a signed 16-bit factor where 0x4000 is one: 0xE000 is -8192 and turns 1000 into
        // -500. The CD level may exceed 16 bits, as clamping follows the multiplication.
        uint32_t mainVolume;
        int32_t cd;
        int16_t out;
    } cases[] = {
        { 0x3FFF, 1000, 999 },   { 0x4000, 40000, 32767 }, { 0xC000, 40000, -32768 },
        { 0xE000, 1000, -500 },  { 0x2000, -3, -1 },        { 0x0000, 30000, 0 },
    };
    // Static, because the source is a plain function pointer and its lambda cannot capture.
    static int32_t level;
    spu->cdAudio = [](int32_t& l, int32_t& r) { l = r = level; };
    for (const Case& c : cases) {
        level = c.cd;
        enable(c.mainVolume);
        EXPECT_EQ(tick(), std::make_pair(c.out, c.out)) << std::hex << c.mainVolume << " " << std::dec << c.cd;
    }
}

TEST_F(SpuMix, BlocksOf1764FramesGoToTheDump)
{
    spu->cdAudio = cdRamp;
    enable();
    for (uint32_t i = 0; i < SPU_OUT_BLOCK - 1; i++)
        spuMix(nullptr);
    EXPECT_EQ(spu->outPos, SPU_OUT_BLOCK - 1);
    spuMix(nullptr);
    EXPECT_EQ(spu->outPos, 0u);
    for (int i = 0; i < 10; i++)
        spuMix(nullptr);
    EXPECT_EQ(cdCalls, 1774) << "one CD frame per output frame";
    ASSERT_EQ(spuTerm(), 0);
    std::vector<char> dump = dataFile("pcm-voice.dat");
    // 1764 frames of 4 bytes. The ten frames mixed afterwards do not fill a block and are not
    // written.
    ASSERT_EQ(dump.size(), 7056u);
    for (int frame = 0; frame < 1764; frame++) {
        int16_t pair[2];
        memcpy(pair, dump.data() + 4 * frame, 4);
        // The first frame used CD call 1, so its left sample is 7 * 16383 / 16384 = 6.
        int cd = frame + 1;
        ASSERT_EQ(pair[0], static_cast<int16_t>(cd * 7 * 16383 / 16384)) << frame;
        ASSERT_EQ(pair[1], static_cast<int16_t>(-cd * 5 * 16383 / 16384)) << frame;
    }
}

TEST_F(SpuMix, TheSchedulerTicksAt44100Hz)
{
    enable();
    // One emulated tenth of a second, in run-loop sized portions.
    for (int i = 0; i < 3386880 / 72; i++)
        schedAdvance(cpu->sched, 72);
    // 3386880 cycles at 768 a frame are 4410 frames. 768 is not a multiple of 72, so the scheduler
    // must carry remainders between portions.
    EXPECT_EQ(spu->outPos, 4410u - 1764 * 2);
}

TEST_F(SpuMix, TheMachineTakesCdAudioFromTheDrive)
{
    EXPECT_EQ(machineSource, cduReadAudio);
}

TEST_F(SpuMix, HeadlessHasNoSoundDevice)
{
    EXPECT_EQ(dsxInit(), 1);
    EXPECT_EQ(dsxWrite(spu->outBuf, 7056), 1);
    EXPECT_EQ(dsxPending(), 0u);
    EXPECT_FALSE(contains(spuLog(), "samplerate"));
}

TEST_F(SpuMix, SoundDeviceHoldsAtMostHalfASecond)
{
    // SDL's dummy driver plays into nothing at the device's rate.
    const char* saved = getenv("SDL_AUDIODRIVER");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string previous = saved ? saved : "";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    settings.headless = false;
    ASSERT_EQ(dsxInit(), 0);
    EXPECT_EQ(countOf(spuLog(), "samplerate      : 44100-44100 Hz"), 1u);
    // 30 blocks are 1.2 seconds of sound, more than the buffer may hold, and the writes must still
    // report success.
    for (int i = 0; i < 30; i++) {
        EXPECT_EQ(dsxWrite(spu->outBuf, 7056), 0);
        ASSERT_LE(dsxPending(), DSX_BUFFER_BYTES);
    }
    EXPECT_GT(dsxPending(), 0u);
    EXPECT_EQ(dsxTerm(), 0);
    EXPECT_EQ(dsxPending(), 0u);
    if (saved)
        setenv("SDL_AUDIODRIVER", previous.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
}

}
