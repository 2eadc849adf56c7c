// The SPU under --accurate, driven through its registers and checked in the
// mixed output: envelopes, sweeps, interpolation, pitch modulation, noise,
// reverb, the interrupt, the capture buffers, the CD volumes and the loop
// flags. Expected values follow the console's documented rules, worked out
// here from the register fields.
#include "spu_fixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "app/cpu-cop0.h"

namespace {

constexpr uint32_t MAIN_VOL_L = 0x1F801D80, MAIN_VOL_R = 0x1F801D82, REVERB_OUT_L = 0x1F801D84;
constexpr uint32_t KEY_ON = 0x1F801D88, KEY_OFF = 0x1F801D8C, PMON = 0x1F801D90, NON = 0x1F801D94;
constexpr uint32_t EON = 0x1F801D98, MBASE = 0x1F801DA2, IRQ_ADDRESS = 0x1F801DA4;
constexpr uint32_t TRANSFER_ADDRESS = 0x1F801DA6, CONTROL = 0x1F801DAA, TRANSFER_CONTROL = 0x1F801DAC;
constexpr uint32_t STATUS = 0x1F801DAE, CD_VOL_L = 0x1F801DB0, CD_VOL_R = 0x1F801DB2, REVERB = 0x1F801DC0;
// SPUCNT: enabled and unmuted.
constexpr uint32_t ON = 0xC000, REVERB_ON = 0x80, IRQ_ON = 0x40, CD_REVERB = 0x04, CD_ON = 0x01;
constexpr int32_t TOP = 0x7FFF;
// Attack at once (shift 0, step +7) to the top; sustain level 15 so that the
// decay ends at once; sustain of rate all ones: the level holds at the top.
constexpr uint32_t HOLD_LOW = 0x000F, HOLD_HIGH = 0x1FC0;

// Products of the console's mixer: a 16-bit value times a volume, over 0x8000.
int32_t times(int32_t a, int32_t b) { return (a * b) >> 15; }
int16_t sat(int32_t v) { return static_cast<int16_t>(std::clamp(v, -0x8000, 0x7FFF)); }
// One voice's sample after its envelope level, at full voice and main volume
// (registers 0x3FFF: 0x7FFE).
int16_t heard(int32_t sample, int32_t level) { return sat(times(sat(times(times(sample, level), 0x7FFE)), 0x7FFE)); }

// The console's envelope rule, from its documentation: a level, its counter
// and the fields of one phase.
struct Envelope {
    int32_t level = 0;
    uint32_t counter = 0;
    // A negative phase (sweeps only) inverts the step and, decreasing,
    // holds the level at or below 0.
    void tick(bool exponential, bool decreasing, uint32_t shift, uint32_t stepField, bool negative = false)
    {
        if ((stepField | shift << 2) == 0x7F)
            return;
        int32_t step = 7 - int32_t(stepField);
        if (decreasing != negative)
            step = ~step;
        step *= 1 << std::max(0, 11 - int32_t(shift));
        uint32_t inc = 0x8000u >> std::max(0, int32_t(shift) - 11);
        if (exponential && !decreasing && level > 0x6000) {
            if (shift < 10)
                step >>= 2;
            else if (shift >= 11)
                inc >>= 2;
            else {
                step >>= 1;
                inc >>= 1;
            }
        } else if (exponential && decreasing) {
            step = (step * level) >> 15;
        }
        counter += std::max(inc, 1u);
        if (!(counter & 0x8000))
            return;
        counter &= 0x7FFF;
        level = std::clamp(level + step, decreasing && !negative ? 0 : -0x8000, decreasing && negative ? 0 : 0x7FFF);
    }
};

// A linear phase from 0 to the top: `inc` every `period` frames.
struct Linear {
    int32_t inc;
    int period;
    int32_t after(int frames) const { return std::min<int32_t>(TOP, (frames / period) * inc); }
};
Linear linear(uint32_t shift, uint32_t step) { return { (7 - int32_t(step)) << std::max(0, 11 - int(shift)), 1 << std::max(0, int(shift) - 11) }; }

struct SpuAccurate : SpuMachineTest {
    static inline std::function<void(int32_t&, int32_t&)> cdSource;
    static void cdAudio(int32_t& l, int32_t& r)
    {
        l = r = 0;
        if (cdSource)
            cdSource(l, r);
    }

    void SetUp() override
    {
        SpuMachineTest::SetUp();
        settings.accurate = true;
        cdSource = nullptr;
        spu->cdAudio = cdAudio;
        cpu->istat = 0;
    }
    void TearDown() override
    {
        cdSource = nullptr;
        SpuMachineTest::TearDown();
    }

    // The SPU as after power on, between the cases of a table.
    static void reset()
    {
        memset(spu->regs, 0, sizeof spu->regs);
        memset(spu->soundRam, 0, SPU_RAM_SIZE);
        memset(&spu->exact, 0, sizeof spu->exact);
        spuExactInit();
        spu->outPos = 0;
        spu->irqAddr = 0;
        spu->transferAddr = 0;
        cpu->istat = 0;
    }
    static void enable(uint32_t control = ON)
    {
        wr16(MAIN_VOL_L, 0x3FFF);
        wr16(MAIN_VOL_R, 0x3FFF);
        wr16(CONTROL, control);
    }
    static void blockOf(uint32_t at, uint8_t header, uint8_t flags, const std::array<uint8_t, 28>& nibbles)
    {
        uint8_t* b = spu->soundRam + at;
        b[0] = header;
        b[1] = flags;
        for (int i = 0; i < 14; i++)
            b[2 + i] = static_cast<uint8_t>(nibbles[2 * i] | nibbles[2 * i + 1] << 4);
    }
    // A block of one nibble value (shift 0, filter 0: the nibble times 0x1000).
    static void dc(uint32_t at, uint8_t nibble, uint8_t flags)
    {
        std::array<uint8_t, 28> n;
        n.fill(nibble);
        blockOf(at, 0x00, flags, n);
    }
    static void setVoice(int v, uint32_t start, uint32_t pitch, uint32_t adsrLow = HOLD_LOW, uint32_t adsrHigh = HOLD_HIGH,
        uint32_t volL = 0x3FFF, uint32_t volR = 0x3FFF)
    {
        wr16(voiceReg(v, 0x0), volL);
        wr16(voiceReg(v, 0x2), volR);
        wr16(voiceReg(v, 0x4), pitch);
        wr16(voiceReg(v, 0x6), start / 8);
        wr16(voiceReg(v, 0x8), adsrLow);
        wr16(voiceReg(v, 0xA), adsrHigh);
        wr16(voiceReg(v, 0xE), start / 8);
    }
    static void bitOf(uint32_t reg, int v) { wr16(reg + (v >= 16 ? 2 : 0), 1u << (v & 15)); }
    static std::pair<int16_t, int16_t> tick()
    {
        uint32_t at = spu->outPos;
        spuMix(nullptr);
        return { spu->outBuf[at][0], spu->outBuf[at][1] };
    }
    static void ticks(int n)
    {
        for (int i = 0; i < n; i++)
            tick();
    }
    static int32_t level(int v) { return static_cast<int16_t>(rd16(voiceReg(v, 0xC))); }
    // ENDX as the SPU holds it for the CPU (0x1F801D9C is not served for reads on this branch).
    static uint32_t endx() { return spuRegister(0x19C) | spuRegister(0x19E) << 16; }
    static bool irq() { return (cpu->istat & IRQ_SPU) != 0; }

    // The four taps of a steady level through the table at index 0.
    static int32_t steady(int32_t s)
    {
        return times(spuGauss[0xFF], s) + times(spuGauss[0x1FF], s) + times(spuGauss[0x100], s) + times(spuGauss[0], s);
    }
};

TEST_F(SpuAccurate, GaussTableIsTheConsolesList)
{
    struct Entry {
        int index;
        int16_t value;
    } entries[] = { { 0x000, -1 }, { 0x00F, -1 }, { 0x010, 0 }, { 0x017, 1 }, { 0x080, 0x01A8 }, { 0x0FF, 0x12C7 },
        { 0x100, 0x1307 }, { 0x17F, 0x3DEF }, { 0x180, 0x3E4C }, { 0x1C7, 0x5397 }, { 0x1FF, 0x59B3 } };
    for (const Entry& e : entries)
        EXPECT_EQ(spuGauss[e.index], e.value) << e.index;
    // The four taps of every index sum to 0x7F80 give or take one.
    for (int i = 0; i < 256; i++) {
        int sum = spuGauss[i] + spuGauss[0xFF - i] + spuGauss[0x100 + i] + spuGauss[0x1FF - i];
        EXPECT_LE(std::abs(sum - 0x7F80), 1) << i;
    }
    for (int i = 0x10; i < 0x1FF; i++)
        EXPECT_LE(spuGauss[i], spuGauss[i + 1]) << i;
}

TEST_F(SpuAccurate, EnvelopePhasesFollowTheirFields)
{
    // Each case: the ADSR pair, key off after `keyOffAt` frames (0: never),
    // and the level frame by frame worked out from the fields.
    struct Case {
        const char* name;
        uint32_t low, high;
        int keyOffAt;
        int frames;
        std::function<int32_t(int)> expect;
        int duration; // frames until the phase under test ends, -1: not checked
    };
    auto attackThenHold = [](uint32_t shift, uint32_t step) {
        return [shift, step](int t) { return linear(shift, step).after(t); };
    };
    auto expTimeline = [](uint32_t low, uint32_t high, int keyOffAt) {
        // The phases by their rules, the phase ends taken from the fields.
        return [low, high, keyOffAt](int t) {
            Envelope e;
            int phase = 0;
            int32_t sustain = int32_t(((low & 15) + 1) * 0x800);
            for (int i = 0; i < t; i++) {
                if (keyOffAt && i == keyOffAt && phase != 3) {
                    phase = 3;
                    e.counter = 0;
                }
                if (phase == 0) {
                    e.tick(low >> 15 & 1, false, low >> 10 & 31, low >> 8 & 3);
                    if (e.level >= TOP) {
                        phase = e.level <= sustain ? 2 : 1;
                        e.counter = 0;
                    }
                } else if (phase == 1) {
                    e.tick(true, true, low >> 4 & 15, 0);
                    if (e.level <= sustain) {
                        phase = 2;
                        e.counter = 0;
                    }
                } else if (phase == 2) {
                    e.tick(high >> 15 & 1, high >> 14 & 1, high >> 8 & 31, high >> 6 & 3);
                } else if ((high & 31) != 31) {
                    e.tick(high >> 5 & 1, true, high & 31, 0);
                }
            }
            return e.level;
        };
    };
    const Case cases[] = {
        { "linear attack, shift 0 step +7", 0x000F, 0x1FC0, 0, 8, attackThenHold(0, 0), 3 },
        { "linear attack, shift 5 step +5", 0x160F, 0x1FC0, 0, 150, attackThenHold(5, 2), 103 },
        { "linear attack, shift 11 step +4", 0x2F0F, 0x1FC0, 0, 8300, attackThenHold(11, 3), 8192 },
        { "linear attack, shift 13 step +6 every 4 frames", 0x350F, 0x1FC0, 0, 22000, attackThenHold(13, 1), 21848 },
        { "exponential attack slows above 0x6000", 0xA00F, 0x1FC0, 0, 200, expTimeline(0xA00F, 0x1FC0, 0), -1 },
        { "exponential attack, shift 12", 0xB00F, 0x1FC0, 0, 3000, expTimeline(0xB00F, 0x1FC0, 0), -1 },
        { "decay shift 6 to sustain level 7", 0x0067, 0x1FC0, 0, 3000, expTimeline(0x0067, 0x1FC0, 0), -1 },
        { "decay shift 11 to sustain level 0", 0x00B0, 0x1FC0, 0, 20000, expTimeline(0x00B0, 0x1FC0, 0), -1 },
        { "sustain linear decrease shift 10", 0x000F, 0x4A00, 0, 2200,
            [](int t) { return t < 3 ? linear(0, 0).after(t) : std::max(0, TOP - (t - 3) * 16); }, -1 },
        { "sustain exponential decrease shift 8", 0x000F, 0xC800, 0, 4000, expTimeline(0x000F, 0xC800, 0), -1 },
        { "sustain linear increase after the decay", 0x0047, 0x0900, 0, 2000, expTimeline(0x0047, 0x0900, 0), -1 },
        { "linear release shift 5 after key off", 0x000F, 0x1FC5, 10, 90,
            [](int t) { return t < 3 ? linear(0, 0).after(t) : t < 10 ? TOP : std::max(0, TOP - (t - 10) * 512); }, -1 },
        { "exponential release shift 9", 0x000F, 0x1FE9, 10, 3000, expTimeline(0x000F, 0x1FE9, 10), -1 },
        { "key off during the attack", 0x2C0F, 0x1FC8, 100, 600, expTimeline(0x2C0F, 0x1FC8, 100), -1 },
        { "release of shift 31 holds", 0x000F, 0x1FDF, 10, 200,
            [](int t) { return linear(0, 0).after(t); }, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        enable();
        dc(0x1000, 4, 7);
        setVoice(0, 0x1000, 0x1000, c.low, c.high);
        bitOf(KEY_ON, 0);
        int firstWrong = -1;
        for (int t = 0; t < c.frames; t++) {
            if (c.keyOffAt && t == c.keyOffAt)
                bitOf(KEY_OFF, 0);
            // The frame plays the level reached so far, then the envelope steps.
            int32_t expected = c.expect(t);
            auto [l, r] = tick();
            if (firstWrong < 0 && level(0) != c.expect(t + 1))
                firstWrong = t;
            if (t >= 3 && firstWrong < 0 && l != heard(steady(0x4000), expected)) {
                ADD_FAILURE() << "frame " << t << " plays " << l << ", level " << expected;
                break;
            }
        }
        EXPECT_EQ(firstWrong, -1) << "level differs after frame " << firstWrong;
        if (c.duration > 0) {
            EXPECT_LT(c.expect(c.duration - 1), TOP);
            EXPECT_EQ(c.expect(c.duration), TOP);
        }
    }
}

TEST_F(SpuAccurate, VolumeSweepsMoveByTheEnvelopeRule)
{
    struct Case {
        const char* name;
        uint32_t reg;
        uint32_t start; // fixed level written first
        uint32_t sweep;
        bool exponential, decreasing;
        bool negative = false;
    } cases[] = {
        { "voice left linear increase shift 4 step +7", 0x0, 0x0000, 0x8010, false, false },
        { "voice left linear increase shift 12 step +4", 0x0, 0x1000, 0x8033, false, false },
        { "voice right exponential increase shift 8", 0x2, 0x0000, 0xC020, true, false },
        { "voice right linear decrease shift 6", 0x2, 0x3FFF, 0xA018, false, true },
        { "voice left exponential decrease shift 9", 0x0, 0x3FFF, 0xE024, true, true },
        { "main left linear increase shift 6", 0xD80, 0x0000, 0x8018, false, false },
        { "main right exponential decrease shift 7", 0xD82, 0x3FFF, 0xE01C, true, true },
        { "voice left linear increase negative shift 4", 0x0, 0x0000, 0x9010, false, false, true },
        { "voice right linear decrease negative shift 6", 0x2, 0x3FFF, 0xB018, false, true, true },
        { "main left exponential decrease negative shift 7", 0xD80, 0x3FFF, 0xF01C, true, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        enable();
        dc(0x1000, 4, 7);
        setVoice(0, 0x1000, 0x1000);
        bitOf(KEY_ON, 0);
        bool main = c.reg >= 0xD80;
        uint32_t address = main ? 0x1F801000 + c.reg : voiceReg(0, c.reg);
        int side = (c.reg & 2) ? 1 : 0;
        wr16(address, c.start);
        ticks(8);
        wr16(address, c.sweep);
        Envelope e;
        e.level = static_cast<int16_t>(c.start << 1);
        uint32_t shift = c.sweep >> 2 & 31, step = c.sweep & 3;
        int32_t voiceOut = times(steady(0x4000), TOP);
        int32_t end = c.decreasing ? 0 : c.negative ? -0x8000 : TOP;
        for (int t = 0, after = 0; t < 40000 && after < 10; t++) {
            // A sweep steps before the frame uses it.
            e.tick(c.exponential, c.decreasing, shift, step, c.negative);
            after += e.level == end;
            auto frame = tick();
            int16_t got = side ? frame.second : frame.first;
            int16_t expected = main ? sat(times(sat(times(voiceOut, 0x7FFE)), e.level)) : sat(times(sat(times(voiceOut, e.level)), 0x7FFE));
            if (got != expected) {
                ADD_FAILURE() << "frame " << t << ": " << got << " instead of " << expected << " (volume " << e.level << ")";
                break;
            }
        }
        EXPECT_EQ(e.level, end) << "the sweep should have ended within the frames checked";
    }
}

TEST_F(SpuAccurate, FourPointGaussianInterpolationOfAKnownBlock)
{
    const std::array<uint8_t, 28> nibbles = { 7, 1, 0xC, 3, 0x8, 7, 7, 0, 0xF, 2, 5, 0xA, 6, 9,
        4, 0xB, 1, 7, 0xE, 3, 0, 6, 0xD, 7, 7, 2, 0x9, 1 };
    for (uint32_t pitch : { 0x1000u, 0x0733u, 0x0400u, 0x1C00u }) {
        // Headers: shift and filter; shifts 13-15 act as 9, filters round
        // by +32 and every sample saturates.
        for (uint8_t header : { 0x00, 0x02, 0x0D, 0x21, 0x40, 0x30 }) {
            SCOPED_TRACE(testing::Message() << "pitch " << std::hex << pitch << " header " << int(header));
            reset();
            enable();
            blockOf(0x1000, header, 0, nibbles);
            setVoice(0, 0x1000, pitch);
            bitOf(KEY_ON, 0);
            wr16(voiceReg(0, 0xC), TOP);
            // The samples of the block behind three zeros (nothing played before key on).
            const int32_t f0s[] = { 0, 60, 115, 98, 122 }, f1s[] = { 0, 0, -52, -55, -60 };
            int shift = (header & 15) > 12 ? 9 : header & 15, f0 = f0s[header >> 4], f1 = f1s[header >> 4];
            int32_t s[31] = {};
            for (int i = 0; i < 28; i++) {
                int32_t predicted = (s[2 + i] * f0 + s[1 + i] * f1 + 32) >> 6;
                s[3 + i] = sat((static_cast<int16_t>(nibbles[i] << 12) >> shift) + predicted);
            }
            for (uint32_t t = 0; (t * pitch) >> 12 < 28; t++) {
                uint32_t counter = t * pitch, i = (counter >> 4) & 0xFF, n = counter >> 12;
                int32_t out = times(spuGauss[0xFF - i], s[n]) + times(spuGauss[0x1FF - i], s[n + 1]) +
                    times(spuGauss[0x100 + i], s[n + 2]) + times(spuGauss[i], s[n + 3]);
                auto [l, r] = tick();
                ASSERT_EQ(l, heard(out, TOP)) << "frame " << t;
                ASSERT_EQ(r, l);
            }
        }
    }
}

TEST_F(SpuAccurate, PitchModulationAndTheLimitSetTheSampleRate)
{
    // Voice 0 plays a steady level, silent on both sides; voice 1 one looped
    // block: ENDX tells when its 28 samples have played.
    struct Case {
        uint32_t pitch;
        bool modulated;
        uint8_t modulatorNibble; // voice 0's level: the nibble times 0x1000
    } cases[] = {
        { 0x1000, false, 0 }, { 0x0800, false, 0 }, { 0x5000, false, 0 }, { 0x3FFF, false, 0 },
        { 0x1000, true, 4 }, { 0x1000, true, 0xC }, { 0x2000, true, 7 }, { 0x6000, true, 0xA },
        { 0x6000, true, 3 }, { 0x9000, true, 0x9 }, { 0x0400, true, 0xC },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pitch " << std::hex << c.pitch << " modulated " << c.modulated << " by nibble " << int(c.modulatorNibble));
        reset();
        enable();
        dc(0x1000, c.modulatorNibble, 7);
        dc(0x2000, 1, 3);
        setVoice(0, 0x1000, 0x1000, HOLD_LOW, HOLD_HIGH, 0, 0);
        setVoice(1, 0x2000, c.pitch);
        wr16(PMON, c.modulated ? 2 : 0);
        bitOf(KEY_ON, 0);
        ticks(8);
        bitOf(KEY_ON, 1);
        int32_t modulator = times(steady(static_cast<int16_t>(c.modulatorNibble << 12)), TOP);
        int32_t step = c.pitch;
        if (c.modulated)
            step = ((static_cast<int16_t>(c.pitch) * (modulator + 0x8000)) >> 15) & 0xFFFF;
        step = std::min(step, 0x4000);
        int expected = (28 * 4096 + step - 1) / step;
        int frames = 0;
        while (!(endx() & 2) && frames < 2000) {
            tick();
            frames++;
        }
        EXPECT_EQ(frames, expected) << "step " << step;
    }
}

TEST_F(SpuAccurate, NoiseFollowsItsClockFromSpucnt)
{
    struct Case {
        uint32_t shift, step;
    } cases[] = { { 15, 3 }, { 12, 0 }, { 10, 1 }, { 8, 2 }, { 13, 3 }, { 4, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shift " << c.shift << " step " << c.step);
        reset();
        enable(ON | c.shift << 10 | c.step << 8);
        dc(0x1000, 0, 7);
        setVoice(0, 0x1000, 0x1000);
        wr16(NON, 1);
        bitOf(KEY_ON, 0);
        wr16(voiceReg(0, 0xC), TOP);
        // The generator by its documented rule.
        uint32_t noise = 0;
        int32_t timer = 0, reload = 0x20000 >> c.shift;
        int changes = 0;
        const int frames = 4000;
        for (int t = 0; t < frames; t++) {
            timer -= int32_t(c.step + 4);
            uint32_t parity = ((noise >> 15) ^ (noise >> 12) ^ (noise >> 11) ^ (noise >> 10) ^ 1) & 1;
            if (timer < 0) {
                noise = (noise * 2 + parity) & 0xFFFF;
                changes++;
                timer += reload;
                if (timer < 0)
                    timer += reload;
            }
            auto [l, r] = tick();
            ASSERT_EQ(l, heard(static_cast<int16_t>(noise), TOP)) << "frame " << t;
        }
        // One new level every reload / step frames.
        double expected = std::min(1.0, double(c.step + 4) / reload) * frames;
        EXPECT_NEAR(changes, expected, 1.0);
    }
}

// The reverb of an impulse from the CD input: two comb taps read what the
// same-side reflection wrote, through the two all-pass delays and the
// resampling filters (19 frames in, 19 out).
struct ReverbCase {
    uint32_t sameAt, comb1At, comb2At; // in 8-byte units, relative to the buffer address
    uint32_t apf1, apf2;               // all-pass displacements
    int16_t comb1, comb2;
    bool writes;
};

TEST_F(SpuAccurate, ReverbOfAnImpulseReflectsAtTheProgrammedOffsets)
{
    const ReverbCase cases[] = {
        { 0x100, 0x100 - 16, 0x100 - 40, 2, 3, 0x4000, 0x2000, true },
        { 0x300, 0x300 - 100, 0x300 - 7, 1, 1, 0x7000, -0x3000, true },
        { 0x200, 0x200 - 20, 0x200 - 50, 4, 2, 0x4000, 0x4000, false },
    };
    for (const ReverbCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "same " << std::hex << c.sameAt << " combs " << c.comb1At << " " << c.comb2At);
        reset();
        const int impulseAt = 41; // odd: the input filter's centre tap meets it on a left frame
        const int32_t impulse = 0x4000;
        int frame = 0;
        cdSource = [&](int32_t& l, int32_t& r) {
            l = frame == impulseAt ? impulse : 0;
            r = 0;
        };
        enable(ON | CD_ON | CD_REVERB | (c.writes ? REVERB_ON : 0));
        wr16(CD_VOL_L, TOP);
        wr16(CD_VOL_R, TOP);
        wr16(REVERB_OUT_L, TOP);
        wr16(REVERB_OUT_L + 2, TOP);
        wr16(MBASE, (0x80000 - 0x10000) / 8);
        uint16_t regs[32] = {};
        regs[0] = static_cast<uint16_t>(c.apf1);
        regs[1] = static_cast<uint16_t>(c.apf2);
        regs[2] = TOP; // vIIR
        regs[3] = static_cast<uint16_t>(c.comb1);
        regs[4] = static_cast<uint16_t>(c.comb2);
        regs[10] = static_cast<uint16_t>(c.sameAt); // mLSAME
        regs[12] = static_cast<uint16_t>(c.comb1At);
        regs[14] = static_cast<uint16_t>(c.comb2At);
        regs[18] = 0x800; // mLDIFF, away from everything read
        regs[26] = 0x900; // mLAPF1
        regs[28] = 0xA00; // mLAPF2
        // The right side: its own corner of the work area.
        for (int r : { 11, 13, 15, 17, 19, 21, 23, 25, 27, 29 })
            regs[r] = 0x1400;
        regs[30] = TOP; // vLIN
        regs[31] = TOP; // vRIN
        for (int r = 0; r < 32; r++)
            wr16(REVERB + 2 * r, regs[r]);

        std::vector<int16_t> left;
        for (frame = 0; frame < 1200; frame++)
            left.push_back(tick().first);
        // The input is the CD after its volume; the filter's centre is one half.
        int32_t in = times(impulse, TOP) >> 1;
        int32_t written = times(times(in, TOP), TOP);
        for (auto [at, gain] : { std::pair { c.comb1At, c.comb1 }, std::pair { c.comb2At, c.comb2 } }) {
            int peak = impulseAt + 38 + 8 * int(c.sameAt - at + c.apf1 + c.apf2);
            int16_t wet = c.writes ? sat(times(times(written, gain), TOP)) : 0;
            ASSERT_LT(peak + 30, int(left.size()));
            EXPECT_EQ(left[peak], sat(times(wet, 0x7FFE))) << "reflection at frame " << peak;
            if (!c.writes)
                continue;
            for (int f = peak - 30; f <= peak + 30; f++) {
                if (f != peak) {
                    EXPECT_LT(std::abs(left[f]), std::abs(left[peak])) << "frame " << f;
                }
            }
        }
        // Before the first reflection only the dry impulse sounds.
        for (int f = 0; f < impulseAt + 38; f++) {
            if (f != impulseAt) {
                EXPECT_EQ(left[f], 0) << "frame " << f;
            }
        }
        EXPECT_EQ(left[impulseAt], sat(times(times(impulse, TOP), 0x7FFE)));
    }
}

TEST_F(SpuAccurate, VoicesReachTheReverbOnlyThroughEon)
{
    for (bool eon : { false, true }) {
        SCOPED_TRACE(eon);
        reset();
        enable(ON | REVERB_ON);
        wr16(REVERB_OUT_L, TOP);
        wr16(MBASE, (0x80000 - 0x8000) / 8);
        wr16(REVERB + 2 * 2, TOP);    // vIIR
        wr16(REVERB + 2 * 3, 0x4000); // vCOMB1
        wr16(REVERB + 2 * 10, 0x40);  // mLSAME
        wr16(REVERB + 2 * 12, 0x20);  // mLCOMB1
        wr16(REVERB + 2 * 30, TOP);   // vLIN
        dc(0x1000, 2, 7);
        setVoice(0, 0x1000, 0x1000, HOLD_LOW, HOLD_HIGH, 0x3FFF, 0);
        wr16(EON, eon ? 1 : 0);
        bitOf(KEY_ON, 0);
        ticks(400);
        int32_t dry = heard(steady(0x2000), TOP);
        int16_t l = tick().first;
        if (eon)
            EXPECT_GT(l, dry + 1000);
        else
            EXPECT_EQ(l, dry);
    }
}

TEST_F(SpuAccurate, InterruptAtAnAddressAPlayingVoiceReaches)
{
    // A voice of four blocks at 0x1000: block n is read after 28 n frames.
    struct Case {
        const char* name;
        uint32_t irqAt;
        uint32_t control;
        bool keyOff; // released at once: silent, but still reading
        int expected; // frame count that sets the flag, -1: never
    } cases[] = {
        { "first block at key on", 0x1000, ON | IRQ_ON, false, 1 },
        { "second block", 0x1010, ON | IRQ_ON, false, 28 },
        { "third block", 0x1020, ON | IRQ_ON, false, 56 },
        { "inside the fourth block", 0x1038, ON | IRQ_ON, false, 84 },
        { "a released voice still reads", 0x1030, ON | IRQ_ON, true, 84 },
        { "interrupt not enabled", 0x1020, ON, false, -1 },
        { "never reached", 0x2000, ON | IRQ_ON, false, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        enable(c.control);
        dc(0x1000, 1, 0);
        dc(0x1010, 1, 4);
        dc(0x1020, 1, 0);
        dc(0x1030, 1, 3);
        setVoice(0, 0x1000, 0x1000);
        wr16(IRQ_ADDRESS, c.irqAt / 8);
        bitOf(KEY_ON, 0);
        if (c.keyOff)
            bitOf(KEY_OFF, 0);
        int frames = 0;
        while (!irq() && frames < 200) {
            tick();
            frames++;
        }
        if (c.expected < 0) {
            EXPECT_FALSE(irq());
            EXPECT_EQ(rd16(STATUS) & 0x40, 0u);
            continue;
        }
        EXPECT_EQ(frames, c.expected);
        EXPECT_EQ(rd16(STATUS) & 0x40, 0x40u);
        // Clearing SPUCNT bit 6 acknowledges.
        wr16(CONTROL, ON);
        EXPECT_EQ(rd16(STATUS) & 0x40, 0u);
    }
}

TEST_F(SpuAccurate, InterruptAtAnAddressATransferWrites)
{
    struct Case {
        uint32_t transferAt, words, irqAt;
        bool expected;
    } cases[] = {
        { 0x2000, 4, 0x2000, true }, { 0x2000, 4, 0x2008, true }, { 0x2000, 4, 0x2010, false },
        { 0x1FF8, 8, 0x2010, true }, { 0x7FFF8, 4, 0x0000, true }, { 0x3000, 16, 0x2FF8, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.transferAt << " +" << c.words * 4 << " irq " << c.irqAt);
        cpu->istat = 0;
        wr16(CONTROL, ON);
        wr16(CONTROL, ON | IRQ_ON);
        wr16(IRQ_ADDRESS, c.irqAt / 8);
        wr16(TRANSFER_ADDRESS, c.transferAt / 8);
        put(0x80010000, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 });
        spuWriteDataStream(0x00010000, 0x00010000 | c.words);
        EXPECT_EQ(irq(), c.expected);
        EXPECT_EQ((rd16(STATUS) & 0x40) != 0, c.expected);
    }
    // Without --accurate transfers raise nothing.
    settings.accurate = false;
    cpu->istat = 0;
    wr16(CONTROL, ON);
    wr16(CONTROL, ON | IRQ_ON);
    wr16(IRQ_ADDRESS, 0x2000 / 8);
    wr16(TRANSFER_ADDRESS, 0x2000 / 8);
    spuWriteDataStream(0x00010000, 0x00010004);
    EXPECT_FALSE(irq());
}

TEST_F(SpuAccurate, CaptureBuffersHoldCdAudioAndVoicesOneAndThree)
{
    int frame = 0;
    cdSource = [&](int32_t& l, int32_t& r) {
        l = 100 * frame - 3000;
        r = -7 * frame;
    };
    enable(ON);
    dc(0x1000, 3, 7);
    dc(0x1010, 0xD, 7);
    setVoice(1, 0x1000, 0x1000, HOLD_LOW, HOLD_HIGH, 0, 0);
    setVoice(3, 0x1010, 0x1000, HOLD_LOW, HOLD_HIGH, 0, 0);
    wr16(TRANSFER_CONTROL, 4);
    bitOf(KEY_ON, 1);
    bitOf(KEY_ON, 3);
    auto half = [](uint32_t buffer, uint32_t i) { return static_cast<int16_t>(spu->soundRam[buffer + 2 * i] | spu->soundRam[buffer + 2 * i + 1] << 8); };
    std::vector<bool> halves;
    for (frame = 0; frame < 0x200 + 10; frame++) {
        tick();
        halves.push_back(rd16(STATUS) & 0x800);
    }
    // From the fourth frame on the attack has reached the top and all four
    // taps hold the block's level.
    auto voice = [&](int16_t s) { return times(steady(s), TOP); };
    for (uint32_t i = 0; i < 0x200; i++) {
        // Samples 0-9 have been written twice: the second round holds.
        int f = i < 10 ? int(i) + 0x200 : int(i);
        ASSERT_EQ(half(0x000, i), sat(100 * f - 3000)) << i;
        ASSERT_EQ(half(0x400, i), sat(-7 * f)) << i;
        if (f >= 3) {
            ASSERT_EQ(half(0x800, i), voice(0x3000)) << i;
            ASSERT_EQ(half(0xC00, i), voice(static_cast<int16_t>(0xD000))) << i;
        }
    }
    // SPUSTAT bit 11: the second half being written.
    EXPECT_FALSE(halves[0]);
    EXPECT_FALSE(halves[0xFE]);
    EXPECT_TRUE(halves[0xFF]);
    EXPECT_TRUE(halves[0x1FE]);
    EXPECT_FALSE(halves[0x1FF]);
}

TEST_F(SpuAccurate, CaptureWritesReachTheInterruptAddress)
{
    for (uint32_t transferControl : { 4u, 0u }) {
        SCOPED_TRACE(transferControl);
        reset();
        enable(ON | IRQ_ON);
        wr16(TRANSFER_CONTROL, transferControl);
        wr16(IRQ_ADDRESS, (0x400 + 0x10) / 8); // CD right, sample 8
        ticks(8);
        EXPECT_FALSE(irq());
        tick();
        EXPECT_EQ(irq(), transferControl != 0);
    }
}

TEST_F(SpuAccurate, CdAudioPlaysThroughItsVolumes)
{
    struct Case {
        uint32_t control;
        uint16_t volL, volR;
    } cases[] = { { ON | CD_ON, 0x7FFF, 0x7FFF }, { ON | CD_ON, 0x4000, 0x8000 }, { ON | CD_ON, 0x1000, 0x0000 },
        { ON, 0x7FFF, 0x7FFF }, { 0x8000 | CD_ON, 0x2000, 0x6000 } };
    cdSource = [](int32_t& l, int32_t& r) {
        l = 12000;
        r = -20000;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.control << " " << c.volL << " " << c.volR);
        enable(c.control);
        wr16(CD_VOL_L, c.volL);
        wr16(CD_VOL_R, c.volR);
        auto [l, r] = tick();
        bool on = c.control & CD_ON;
        EXPECT_EQ(l, on ? sat(times(times(12000, static_cast<int16_t>(c.volL)), 0x7FFE)) : 0);
        EXPECT_EQ(r, on ? sat(times(times(-20000, static_cast<int16_t>(c.volR)), 0x7FFE)) : 0);
    }
}

TEST_F(SpuAccurate, LoopFlagsAsTheConsoleHonoursThem)
{
    enable();
    // Levels by block: A 1, B 2 (loop end with repeat), C 3 (loop start).
    dc(0x1000, 1, 0);
    dc(0x1010, 2, 3);
    dc(0x1020, 3, 7);
    dc(0x1030, 5, 1); // loop end without repeat: released at level 0
    setVoice(0, 0x1000, 0x1000);
    bitOf(KEY_ON, 0);
    auto steadyOf = [&](uint8_t nibble) { return heard(steady(nibble << 12), TOP); };
    ticks(20);
    EXPECT_EQ(tick().first, steadyOf(1));
    // The program points the repeat address at C while A plays.
    wr16(voiceReg(0, 0xE), 0x1020 / 8);
    ticks(28);
    EXPECT_EQ(tick().first, steadyOf(2));
    EXPECT_EQ(endx() & 1, 0u);
    ticks(28);
    EXPECT_EQ(endx() & 1, 1u);
    EXPECT_EQ(tick().first, steadyOf(3));
    // C's loop start flag set the repeat address to C; it repeats.
    EXPECT_EQ(rd16(voiceReg(0, 0xE)), 0x1020u / 8);
    ticks(28 * 3);
    EXPECT_EQ(tick().first, steadyOf(3));
    // Redirected to the end-and-mute block: ENDX, release, level 0; the
    // voice goes on reading that block.
    wr16(voiceReg(0, 0xE), 0x1030 / 8);
    ticks(28 * 2 + 2);
    EXPECT_EQ(level(0), 0);
    EXPECT_EQ(tick().first, 0);
    // Key on clears ENDX.
    EXPECT_EQ(endx() & 1, 1u);
    bitOf(KEY_ON, 0);
    EXPECT_EQ(endx() & 1, 0u);
}

TEST_F(SpuAccurate, VoicesNeverKeyedOnStaySilent)
{
    enable();
    dc(0x0000, 7, 0);
    for (int t = 0; t < 100; t++) {
        auto [l, r] = tick();
        ASSERT_EQ(l, 0);
        ASSERT_EQ(r, 0);
    }
}

}
