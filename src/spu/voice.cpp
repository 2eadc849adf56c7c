// The console's voices for --accurate: each of the 24 voices reads its ADPCM
// blocks at every frame whether keyed on or not (so even a silent voice can
// reach the interrupt address), interpolates four samples through the
// console's table, applies its ADSR envelope and swept volumes, and feeds the
// mix, the reverb input, the pitch of the next voice and the capture
// buffers. The CD audio joins through its volumes; the main volumes and the
// reverb output finish the frame.
#include "spu/voice.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <emmintrin.h>
#include <iterator>

#include "app/cpu-cop0.h"
#include "app/settings.h"
#include "spu/api.h"
#include "spu/mix.h"

constexpr const char* LOG_SOURCE = "src/spu/voice";

const int16_t spuGauss[512] = {
    -0x001, -0x001, -0x001, -0x001, -0x001, -0x001, -0x001, -0x001,
    -0x001, -0x001, -0x001, -0x001, -0x001, -0x001, -0x001, -0x001,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0001,
    0x0001, 0x0001, 0x0001, 0x0002, 0x0002, 0x0002, 0x0003, 0x0003,
    0x0003, 0x0004, 0x0004, 0x0005, 0x0005, 0x0006, 0x0007, 0x0007,
    0x0008, 0x0009, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E,
    0x000F, 0x0010, 0x0011, 0x0012, 0x0013, 0x0015, 0x0016, 0x0018,
    0x0019, 0x001B, 0x001C, 0x001E, 0x0020, 0x0021, 0x0023, 0x0025,
    0x0027, 0x0029, 0x002C, 0x002E, 0x0030, 0x0033, 0x0035, 0x0038,
    0x003A, 0x003D, 0x0040, 0x0043, 0x0046, 0x0049, 0x004D, 0x0050,
    0x0054, 0x0057, 0x005B, 0x005F, 0x0063, 0x0067, 0x006B, 0x006F,
    0x0074, 0x0078, 0x007D, 0x0082, 0x0087, 0x008C, 0x0091, 0x0096,
    0x009C, 0x00A1, 0x00A7, 0x00AD, 0x00B3, 0x00BA, 0x00C0, 0x00C7,
    0x00CD, 0x00D4, 0x00DB, 0x00E3, 0x00EA, 0x00F2, 0x00FA, 0x0101,
    0x010A, 0x0112, 0x011B, 0x0123, 0x012C, 0x0135, 0x013F, 0x0148,
    0x0152, 0x015C, 0x0166, 0x0171, 0x017B, 0x0186, 0x0191, 0x019C,
    0x01A8, 0x01B4, 0x01C0, 0x01CC, 0x01D9, 0x01E5, 0x01F2, 0x0200,
    0x020D, 0x021B, 0x0229, 0x0237, 0x0246, 0x0255, 0x0264, 0x0273,
    0x0283, 0x0293, 0x02A3, 0x02B4, 0x02C4, 0x02D6, 0x02E7, 0x02F9,
    0x030B, 0x031D, 0x0330, 0x0343, 0x0356, 0x036A, 0x037E, 0x0392,
    0x03A7, 0x03BC, 0x03D1, 0x03E7, 0x03FC, 0x0413, 0x042A, 0x0441,
    0x0458, 0x0470, 0x0488, 0x04A0, 0x04B9, 0x04D2, 0x04EC, 0x0506,
    0x0520, 0x053B, 0x0556, 0x0572, 0x058E, 0x05AA, 0x05C7, 0x05E4,
    0x0601, 0x061F, 0x063E, 0x065C, 0x067C, 0x069B, 0x06BB, 0x06DC,
    0x06FD, 0x071E, 0x0740, 0x0762, 0x0784, 0x07A7, 0x07CB, 0x07EF,
    0x0813, 0x0838, 0x085D, 0x0883, 0x08A9, 0x08D0, 0x08F7, 0x091E,
    0x0946, 0x096F, 0x0998, 0x09C1, 0x09EB, 0x0A16, 0x0A40, 0x0A6C,
    0x0A98, 0x0AC4, 0x0AF1, 0x0B1E, 0x0B4C, 0x0B7A, 0x0BA9, 0x0BD8,
    0x0C07, 0x0C38, 0x0C68, 0x0C99, 0x0CCB, 0x0CFD, 0x0D30, 0x0D63,
    0x0D97, 0x0DCB, 0x0E00, 0x0E35, 0x0E6B, 0x0EA1, 0x0ED7, 0x0F0F,
    0x0F46, 0x0F7F, 0x0FB7, 0x0FF1, 0x102A, 0x1065, 0x109F, 0x10DB,
    0x1116, 0x1153, 0x118F, 0x11CD, 0x120B, 0x1249, 0x1288, 0x12C7,
    0x1307, 0x1347, 0x1388, 0x13C9, 0x140B, 0x144D, 0x1490, 0x14D4,
    0x1517, 0x155C, 0x15A0, 0x15E6, 0x162C, 0x1672, 0x16B9, 0x1700,
    0x1747, 0x1790, 0x17D8, 0x1821, 0x186B, 0x18B5, 0x1900, 0x194B,
    0x1996, 0x19E2, 0x1A2E, 0x1A7B, 0x1AC8, 0x1B16, 0x1B64, 0x1BB3,
    0x1C02, 0x1C51, 0x1CA1, 0x1CF1, 0x1D42, 0x1D93, 0x1DE5, 0x1E37,
    0x1E89, 0x1EDC, 0x1F2F, 0x1F82, 0x1FD6, 0x202A, 0x207F, 0x20D4,
    0x2129, 0x217F, 0x21D5, 0x222C, 0x2282, 0x22DA, 0x2331, 0x2389,
    0x23E1, 0x2439, 0x2492, 0x24EB, 0x2545, 0x259E, 0x25F8, 0x2653,
    0x26AD, 0x2708, 0x2763, 0x27BE, 0x281A, 0x2876, 0x28D2, 0x292E,
    0x298B, 0x29E7, 0x2A44, 0x2AA1, 0x2AFF, 0x2B5C, 0x2BBA, 0x2C18,
    0x2C76, 0x2CD4, 0x2D33, 0x2D91, 0x2DF0, 0x2E4F, 0x2EAE, 0x2F0D,
    0x2F6C, 0x2FCC, 0x302B, 0x308B, 0x30EA, 0x314A, 0x31AA, 0x3209,
    0x3269, 0x32C9, 0x3329, 0x3389, 0x33E9, 0x3449, 0x34A9, 0x3509,
    0x3569, 0x35C9, 0x3629, 0x3689, 0x36E8, 0x3748, 0x37A8, 0x3807,
    0x3867, 0x38C6, 0x3926, 0x3985, 0x39E4, 0x3A43, 0x3AA2, 0x3B00,
    0x3B5F, 0x3BBD, 0x3C1B, 0x3C79, 0x3CD7, 0x3D35, 0x3D92, 0x3DEF,
    0x3E4C, 0x3EA9, 0x3F05, 0x3F62, 0x3FBD, 0x4019, 0x4074, 0x40D0,
    0x412A, 0x4185, 0x41DF, 0x4239, 0x4292, 0x42EB, 0x4344, 0x439C,
    0x43F4, 0x444C, 0x44A3, 0x44FA, 0x4550, 0x45A6, 0x45FC, 0x4651,
    0x46A6, 0x46FA, 0x474E, 0x47A1, 0x47F4, 0x4846, 0x4898, 0x48E9,
    0x493A, 0x498A, 0x49D9, 0x4A29, 0x4A77, 0x4AC5, 0x4B13, 0x4B5F,
    0x4BAC, 0x4BF7, 0x4C42, 0x4C8D, 0x4CD7, 0x4D20, 0x4D68, 0x4DB0,
    0x4DF7, 0x4E3E, 0x4E84, 0x4EC9, 0x4F0E, 0x4F52, 0x4F95, 0x4FD7,
    0x5019, 0x505A, 0x509A, 0x50DA, 0x5118, 0x5156, 0x5194, 0x51D0,
    0x520C, 0x5247, 0x5281, 0x52BA, 0x52F3, 0x532A, 0x5361, 0x5397,
    0x53CC, 0x5401, 0x5434, 0x5467, 0x5499, 0x54CA, 0x54FA, 0x5529,
    0x5558, 0x5585, 0x55B2, 0x55DE, 0x5609, 0x5632, 0x565B, 0x5684,
    0x56AB, 0x56D1, 0x56F6, 0x571B, 0x573E, 0x5761, 0x5782, 0x57A3,
    0x57C3, 0x57E2, 0x57FF, 0x581C, 0x5838, 0x5853, 0x586D, 0x5886,
    0x589E, 0x58B5, 0x58CB, 0x58E0, 0x58F4, 0x5907, 0x5919, 0x592A,
    0x593A, 0x5949, 0x5958, 0x5965, 0x5971, 0x597C, 0x5986, 0x598F,
    0x5997, 0x599E, 0x59A4, 0x59A9, 0x59AD, 0x59B0, 0x59B2, 0x59B3,
};

namespace {

// Register offsets into `regs`: the voice's, from its 16-byte block.
constexpr uint32_t VOICE_VOLUME = 0x0; // left, right at +2
constexpr uint32_t VOICE_PITCH = 0x4;
constexpr uint32_t VOICE_START = 0x6;
constexpr uint32_t VOICE_ADSR_LOW = 0x8;
constexpr uint32_t VOICE_ADSR_HIGH = 0xA;
constexpr uint32_t VOICE_LEVEL = 0xC;
constexpr uint32_t VOICE_REPEAT = 0xE;
// Control registers, low halves (voices 0-15) first.
constexpr uint32_t REG_PMON = 0x190;
constexpr uint32_t REG_NON = 0x194;
constexpr uint32_t REG_EON = 0x198;
constexpr uint32_t REG_ENDX = 0x19C;
constexpr uint32_t REG_TRANSFER_CONTROL = 0x1AC;
constexpr uint32_t REG_CD_VOLUME_L = 0x1B0;
constexpr uint32_t REG_CD_VOLUME_R = 0x1B2;
constexpr uint32_t ADDRESS_UNIT = 8;

// ADSR fields, of the 32-bit pair (high register in bits 16-31).
constexpr RegField ATTACK_EXPONENTIAL { 15 };
constexpr RegField ATTACK_SHIFT { 10, 5 };
constexpr RegField ATTACK_STEP { 8, 2 };
constexpr RegField DECAY_SHIFT { 4, 4 };
constexpr RegField SUSTAIN_LEVEL { 0, 4 };
constexpr RegField SUSTAIN_EXPONENTIAL { 31 };
constexpr RegField SUSTAIN_DECREASE { 30 };
constexpr RegField SUSTAIN_SHIFT { 24, 5 };
constexpr RegField SUSTAIN_STEP { 22, 2 };
constexpr RegField RELEASE_EXPONENTIAL { 21 };
constexpr RegField RELEASE_SHIFT { 16, 5 };
// Volume registers: a fixed level (volume / 2) or a sweep.
constexpr RegField VOLUME_SWEEP { 15 };
constexpr RegField SWEEP_EXPONENTIAL { 14 };
constexpr RegField SWEEP_DECREASE { 13 };
constexpr RegField SWEEP_NEGATIVE { 12 };
constexpr RegField SWEEP_SHIFT { 2, 5 };
constexpr RegField SWEEP_STEP { 0, 2 };
// SPUCNT.
constexpr RegField CONTROL_UNMUTE { 14 };
constexpr RegField CONTROL_NOISE_SHIFT { 10, 4 };
constexpr RegField CONTROL_NOISE_STEP { 8, 2 };
constexpr RegField CONTROL_IRQ_ENABLE { 6 };
constexpr RegField CONTROL_CD_REVERB { 2 };
constexpr RegField CONTROL_CD_ENABLE { 0 };
// Capture interrupts need one of the transfer control's bits 2-3.
constexpr RegField TRANSFER_TYPE_CAPTURE { 2, 2 };
// SPUSTAT.
constexpr uint32_t STATUS_IRQ = 1u << 6;
constexpr uint32_t STATUS_CAPTURE_HALF = 1u << 11;
// Block flags.
constexpr uint8_t FLAG_LOOP_END = 1;
constexpr uint8_t FLAG_REPEAT = 2;
constexpr uint8_t FLAG_LOOP_START = 4;
constexpr uint32_t PITCH_LIMIT = 0x4000;
constexpr int32_t LEVEL_TOP = 0x7FFF;
constexpr uint32_t CAPTURE_CD_LEFT = 0x000, CAPTURE_CD_RIGHT = 0x400, CAPTURE_VOICE1 = 0x800, CAPTURE_VOICE3 = 0xC00;

inline int32_t bounded(int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; }
inline int16_t clamp16(int32_t value) { return static_cast<int16_t>(bounded(value, -0x8000, 0x7FFF)); }
inline int32_t product(int32_t a, int32_t b) { return (a * b) >> 15; }
int32_t sustainLevel(uint32_t adsr) { return static_cast<int32_t>((SUSTAIN_LEVEL.get(adsr) + 1) * 0x800); }
// The register file holds little-endian halfwords, as the host does.
static_assert(std::endian::native == std::endian::little);
inline uint32_t reg16(uint32_t index)
{
    uint16_t value;
    memcpy(&value, spu->regs + index, 2);
    return value;
}
inline uint32_t reg32(uint32_t index)
{
    uint32_t value;
    memcpy(&value, spu->regs + index, 4);
    return value;
}
inline void putReg(uint32_t index, uint32_t value)
{
    uint16_t half = static_cast<uint16_t>(value);
    memcpy(spu->regs + index, &half, 2);
}

// The console's envelope rule for one phase or sweep, worked out once from
// its fields: the step and the counter's increment, for an exponential
// increase the slower pair used above 0x6000, and the bounds of the level.
SpuEnvelopeRate rateOf(bool exponential, bool decreasing, bool negative, uint32_t shift, uint32_t stepField)
{
    SpuEnvelopeRate rate {};
    if ((stepField | shift << 2) == 0x7F)
        return rate; // all ones: the level never moves

    int32_t step = 7 - static_cast<int32_t>(stepField);
    if (decreasing != negative)
        step = ~step;
    step *= 1 << std::max(0, 11 - static_cast<int32_t>(shift));
    uint32_t increment = 0x8000u >> std::max(0, static_cast<int32_t>(shift) - 11);
    rate.step = rate.slowStep = step;
    rate.increment = std::max(increment, 1u);
    rate.slowIncrement = rate.increment;
    if (exponential && !decreasing) {
        if (shift < 10) {
            rate.slowStep = step >> 2;
        } else if (shift >= 11) {
            rate.slowIncrement = std::max(increment >> 2, 1u);
        } else {
            rate.slowStep = step >> 1;
            rate.slowIncrement = std::max(increment >> 1, 1u);
        }
    }
    rate.scaled = exponential && decreasing;
    rate.low = !decreasing || negative ? -0x8000 : 0;
    rate.high = decreasing && negative ? 0 : LEVEL_TOP;
    return rate;
}

// One frame of the rule on a level and its counter. A still rate has no
// increment: its counter never reaches a step.
inline void envelopeTick(int16_t& level, uint32_t& counter, const SpuEnvelopeRate& rate)
{
    bool slow = level > 0x6000;
    counter += slow ? rate.slowIncrement : rate.increment;
    if (!(counter & 0x8000))
        return;
    counter &= 0x7FFF;
    int32_t step = slow ? rate.slowStep : rate.step;
    if (rate.scaled)
        step = (step * level) >> 15;
    level = static_cast<int16_t>(bounded(level + step, rate.low, rate.high));
}

// The rate of the voice's phase from its ADSR pair. The release's step is
// fixed: only a shift of all ones holds it.
SpuEnvelopeRate phaseRate(SpuAdsrPhase phase, uint32_t adsr)
{
    switch (phase) {
    case ADSR_ATTACK:
        return rateOf(ATTACK_EXPONENTIAL.in(adsr), false, false, ATTACK_SHIFT.get(adsr), ATTACK_STEP.get(adsr));
    case ADSR_DECAY:
        return rateOf(true, true, false, DECAY_SHIFT.get(adsr), 0);
    case ADSR_SUSTAIN:
        return rateOf(SUSTAIN_EXPONENTIAL.in(adsr), SUSTAIN_DECREASE.in(adsr), false, SUSTAIN_SHIFT.get(adsr),
            SUSTAIN_STEP.get(adsr));
    case ADSR_RELEASE:
        break;
    }
    SpuEnvelopeRate rate = rateOf(RELEASE_EXPONENTIAL.in(adsr), true, false, RELEASE_SHIFT.get(adsr), 0);
    if (RELEASE_SHIFT.get(adsr) == 0x1F)
        rate = SpuEnvelopeRate {};
    return rate;
}

// The phase's rate is worked out here and when the ADSR pair is written.
void enterPhase(SpuExactVoice& voice, SpuAdsrPhase phase)
{
    voice.phase = phase;
    voice.levelCounter = 0;
    voice.rate = phaseRate(phase, voice.adsr);
    voice.sustain = sustainLevel(voice.adsr);
}

// The envelope of one voice for one frame. The attack ends at the top level,
// the decay at the sustain level (at once when the top is below it); the
// sustain lasts until key off.
inline void adsrTick(SpuExactVoice& voice)
{
    envelopeTick(voice.level, voice.levelCounter, voice.rate);
    if (voice.phase >= ADSR_SUSTAIN)
        return;
    if (voice.phase == ADSR_ATTACK && voice.level >= LEVEL_TOP) {
        enterPhase(voice, ADSR_DECAY);
        if (voice.level <= voice.sustain)
            enterPhase(voice, ADSR_SUSTAIN);
    } else if (voice.phase == ADSR_DECAY && voice.level <= voice.sustain) {
        enterPhase(voice, ADSR_SUSTAIN);
    }
}

// A volume register for one frame: a fixed level is the register's 15 bits
// doubled; a sweep moves the current level by the envelope rule.
inline void volumeTick(SpuVolume& volume, uint32_t reg)
{
    if (!VOLUME_SWEEP.in(reg)) {
        volume.level = static_cast<int16_t>(reg << 1);
        return;
    }
    if (reg != volume.rateReg) {
        volume.rate = rateOf(SWEEP_EXPONENTIAL.in(reg), SWEEP_DECREASE.in(reg), SWEEP_NEGATIVE.in(reg),
            SWEEP_SHIFT.get(reg), SWEEP_STEP.get(reg));
        volume.rateReg = reg;
    }
    envelopeTick(volume.level, volume.counter, volume.rate);
}

void raiseIrq(uint32_t address)
{
    spu->exact.irqFlag = true;
    irqRaise(IRQ_SPU);
    LOG_PRINT(logSPU, "irq at [%05X] (access at [%05X])", spu->irqAddr, address);
}

// Decodes the block at the voice's address, keeping the last three samples
// of the block before for the interpolation. Shifts 13-15 act as 9; every
// sample saturates to 16 bits.
void decodeBlock(SpuExactVoice& voice, int number)
{
    const uint8_t* ram = spu->soundRam;
    uint32_t at = voice.address & SPU_RAM_MASK & ~(SPU_BLOCK_BYTES - 1);
    spuIrqAccess(at, SPU_BLOCK_BYTES);
    uint8_t header = ram[at];
    voice.flags = ram[at + 1];
    if (voice.flags & FLAG_LOOP_START)
        putReg(static_cast<uint32_t>(number) * 16 + VOICE_REPEAT, at / ADDRESS_UNIT);
    // The decoder's table holds each data byte's two nibbles shifted.
    const AdpcmPair* pairs = adpcmTable[(header & 0x0F) > 12 ? 9 : header & 0x0F];
    int32_t f0 = adpcmFilter[header >> 4].f0, f1 = adpcmFilter[header >> 4].f1;
    int16_t* out = voice.samples;
    for (int i = 0; i < SPU_GAUSS_HISTORY; i++)
        out[i] = out[SPU_EXACT_SAMPLES + i];
    out += SPU_GAUSS_HISTORY;
    int32_t old = voice.hist1, older = voice.hist2;
    for (int i = 0; i < SPU_EXACT_SAMPLES / 2; i++) {
        const AdpcmPair& pair = pairs[ram[at + 2 + i]];
        int32_t first = clamp16(pair.low + ((old * f0 + older * f1 + 32) >> 6));
        int32_t second = clamp16(pair.high + ((first * f0 + old * f1 + 32) >> 6));
        out[2 * i] = static_cast<int16_t>(first);
        out[2 * i + 1] = static_cast<int16_t>(second);
        older = first;
        old = second;
    }
    voice.hist1 = static_cast<int16_t>(old);
    voice.hist2 = static_cast<int16_t>(older);
}

// Leaves the block that has played: a loop end jumps to the repeat address
// and sets ENDX, and without the repeat flag also releases the voice at
// level 0; otherwise the next block follows.
void nextBlock(SpuExactVoice& voice, int number)
{
    if (voice.flags & FLAG_LOOP_END) {
        voice.address = reg16(static_cast<uint32_t>(number) * 16 + VOICE_REPEAT) * ADDRESS_UNIT;
        spu->exact.endx |= 1u << number;
        if (!(voice.flags & FLAG_REPEAT)) {
            enterPhase(voice, ADSR_RELEASE);
            voice.level = 0;
        }
    } else {
        voice.address = (voice.address + SPU_BLOCK_BYTES) & SPU_RAM_MASK;
    }
    decodeBlock(voice, number);
}

// The table's four entries of each interpolation index side by side, for
// the oldest, older, old and new sample.
struct GaussRows {
    int16_t row[256][4];
    GaussRows()
    {
        for (int i = 0; i < 256; i++) {
            row[i][0] = spuGauss[0x0FF - i];
            row[i][1] = spuGauss[0x1FF - i];
            row[i][2] = spuGauss[0x100 + i];
            row[i][3] = spuGauss[0x000 + i];
        }
    }
};
const GaussRows GAUSS_ROWS;

// The sum of the four products, each floored by 0x8000: the products'
// halves from one multiply pair, widened, shifted and added across.
inline int32_t interpolate(const SpuExactVoice& voice)
{
    __m128i g = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(GAUSS_ROWS.row[(voice.counter >> 4) & 0xFF]));
    __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(voice.samples + (voice.counter >> 12)));
    __m128i products = _mm_unpacklo_epi16(_mm_mullo_epi16(g, s), _mm_mulhi_epi16(g, s));
    products = _mm_srai_epi32(products, 15);
    products = _mm_add_epi32(products, _mm_shuffle_epi32(products, _MM_SHUFFLE(1, 0, 3, 2)));
    products = _mm_add_epi32(products, _mm_shuffle_epi32(products, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(products);
}

// The pitch step of a frame: the register, modulated by the previous voice's
// output when PMON says so (the register taken as signed, as the console
// does), then held at 0x4000.
inline uint32_t pitchStep(const SpuExactVoice& voice, int number, uint32_t pmon)
{
    if (!(pmon >> number & 1))
        return voice.pitch;
    uint32_t step = reg16(static_cast<uint32_t>(number) * 16 + VOICE_PITCH);
    int32_t factor = spu->exact.voices[number - 1].output + 0x8000;
    step = static_cast<uint32_t>((static_cast<int16_t>(step) * factor) >> 15) & 0xFFFF;
    return std::min(step, PITCH_LIMIT);
}

void noiseTick(uint32_t control)
{
    SpuExact& e = spu->exact;
    int32_t reload = 0x20000 >> CONTROL_NOISE_SHIFT.get(control);
    e.noiseTimer -= static_cast<int32_t>(CONTROL_NOISE_STEP.get(control) + 4);
    uint32_t level = e.noiseLevel;
    uint32_t parity = ((level >> 15) ^ (level >> 12) ^ (level >> 11) ^ (level >> 10) ^ 1) & 1;
    if (e.noiseTimer < 0)
        e.noiseLevel = static_cast<uint16_t>(level * 2 + parity);
    if (e.noiseTimer < 0)
        e.noiseTimer += reload;
    if (e.noiseTimer < 0)
        e.noiseTimer += reload;
}

void capture(uint32_t buffer, int32_t sample, bool irqs)
{
    uint32_t at = buffer + spu->exact.capturePosition * 2;
    spu->soundRam[at] = static_cast<uint8_t>(sample);
    spu->soundRam[at + 1] = static_cast<uint8_t>(sample >> 8);
    if (irqs)
        spuIrqAccess(at, 2);
}

// ENDX as the program reads it.
void publishEndx()
{
    putReg(REG_ENDX, spu->exact.endx & 0xFFFF);
    putReg(REG_ENDX + 2, spu->exact.endx >> 16);
}

uint32_t bitsOf(uint32_t index) { return reg32(index) & ((1u << SPU_EXACT_VOICES) - 1); }

struct Sums {
    int32_t mix[2] = { 0, 0 };
    int32_t reverb[2] = { 0, 0 };
};

void voicesTick(Sums& sums)
{
    SpuExact& e = spu->exact;
    // Voice 0 has no voice before it to modulate its pitch.
    uint32_t pmon = bitsOf(REG_PMON) & ~1u, non = bitsOf(REG_NON), eon = bitsOf(REG_EON);
    for (int n = 0; n < SPU_EXACT_VOICES; n++) {
        SpuExactVoice& voice = e.voices[n];
        uint32_t base = static_cast<uint32_t>(n) * 16;
        if (voice.fetch) {
            voice.fetch = false;
            decodeBlock(voice, n);
        }
        // Fixed volumes were set when written; sweeps step before the frame
        // uses them. The envelope plays its level, then steps.
        if (voice.swept) {
            volumeTick(voice.volume[0], reg16(base + VOICE_VOLUME));
            volumeTick(voice.volume[1], reg16(base + VOICE_VOLUME + 2));
        }
        // A released voice at level 0 stays silent until a key on or a level
        // write, but goes on reading its blocks.
        if (voice.level == 0 && voice.phase == ADSR_RELEASE) {
            voice.output = 0;
        } else {
            int32_t sample = (non >> n & 1) ? static_cast<int16_t>(e.noiseLevel) : interpolate(voice);
            int32_t out = product(sample, voice.level);
            voice.output = static_cast<int16_t>(out);
            int32_t left = product(out, voice.volume[0].level), right = product(out, voice.volume[1].level);
            sums.mix[0] += left;
            sums.mix[1] += right;
            if (eon >> n & 1) {
                sums.reverb[0] += left;
                sums.reverb[1] += right;
            }
            adsrTick(voice);
        }
        putReg(base + VOICE_LEVEL, static_cast<uint16_t>(voice.level));
        voice.counter += pitchStep(voice, n, pmon);
        if ((voice.counter >> 12) >= SPU_EXACT_SAMPLES) {
            voice.counter -= SPU_EXACT_SAMPLES << 12;
            nextBlock(voice, n);
        }
    }
}

}

void spuExactInit()
{
    for (SpuExactVoice& voice : spu->exact.voices) {
        voice.fetch = true;
        enterPhase(voice, ADSR_RELEASE);
    }
}

void spuExactKeyOn(int number)
{
    SpuExactVoice& voice = spu->exact.voices[number];
    voice.address = reg16(static_cast<uint32_t>(number) * 16 + VOICE_START) * ADDRESS_UNIT;
    voice.fetch = true;
    voice.counter = 0;
    voice.hist1 = voice.hist2 = 0;
    std::fill(std::begin(voice.samples), std::end(voice.samples), int16_t { 0 });
    voice.level = 0;
    enterPhase(voice, ADSR_ATTACK);
    spu->exact.endx &= ~(1u << number);
    publishEndx();
}

void spuExactKeyOff(int number)
{
    enterPhase(spu->exact.voices[number], ADSR_RELEASE);
}

void spuExactVoiceWritten(int number, uint32_t offset)
{
    SpuExactVoice& voice = spu->exact.voices[number];
    uint32_t base = static_cast<uint32_t>(number) * 16;
    switch (offset) {
    case VOICE_VOLUME:
    case VOICE_VOLUME + 2: {
        uint32_t left = reg16(base + VOICE_VOLUME), right = reg16(base + VOICE_VOLUME + 2);
        // A fixed level holds from the next frame; sweeps step frame by frame.
        voice.swept = VOLUME_SWEEP.in(left) || VOLUME_SWEEP.in(right);
        uint32_t reg = reg16(base + offset);
        if (!VOLUME_SWEEP.in(reg))
            voice.volume[offset / 2].level = static_cast<int16_t>(reg << 1);
        break;
    }
    case VOICE_PITCH:
        voice.pitch = std::min(reg16(base + VOICE_PITCH), PITCH_LIMIT);
        break;
    case VOICE_ADSR_LOW:
    case VOICE_ADSR_HIGH:
        voice.adsr = reg32(base + VOICE_ADSR_LOW);
        voice.rate = phaseRate(voice.phase, voice.adsr);
        voice.sustain = sustainLevel(voice.adsr);
        break;
    case VOICE_LEVEL:
        voice.level = static_cast<int16_t>(reg16(base + VOICE_LEVEL));
        break;
    default:
        break;
    }
}

void spuExactFrame(int16_t frame[2])
{
    SpuExact& e = spu->exact;
    uint32_t control = reg16(SPU_REG_CONTROL);
    noiseTick(control);
    Sums sums;
    voicesTick(sums);
    publishEndx();

    // CD audio: captured as it comes, mixed through its volumes when enabled.
    int32_t cd[2] = { 0, 0 };
    spu->cdAudio(cd[0], cd[1]);
    bool captureIrqs = TRANSFER_TYPE_CAPTURE.in(reg16(REG_TRANSFER_CONTROL));
    capture(CAPTURE_CD_LEFT, clamp16(cd[0]), captureIrqs);
    capture(CAPTURE_CD_RIGHT, clamp16(cd[1]), captureIrqs);
    capture(CAPTURE_VOICE1, e.voices[1].output, captureIrqs);
    capture(CAPTURE_VOICE3, e.voices[3].output, captureIrqs);
    e.capturePosition = (e.capturePosition + 1) % SPU_CAPTURE_SAMPLES;
    if (CONTROL_CD_ENABLE.in(control)) {
        int32_t left = product(clamp16(cd[0]), static_cast<int16_t>(reg16(REG_CD_VOLUME_L)));
        int32_t right = product(clamp16(cd[1]), static_cast<int16_t>(reg16(REG_CD_VOLUME_R)));
        cd[0] = left;
        cd[1] = right;
        if (CONTROL_CD_REVERB.in(control)) {
            sums.reverb[0] += left;
            sums.reverb[1] += right;
        }
    } else {
        cd[0] = cd[1] = 0;
    }

    int32_t wet[2];
    spuReverbFrame(clamp16(sums.reverb[0]), clamp16(sums.reverb[1]), wet[0], wet[1]);
    bool unmuted = CONTROL_UNMUTE.in(control);
    for (int side = 0; side < 2; side++) {
        int32_t spuSide = unmuted ? clamp16(sums.mix[side]) + wet[side] : 0;
        int32_t sum = clamp16(spuSide + cd[side]);
        volumeTick(e.mainVolume[side], reg16(SPU_REG_MAIN_VOL_L + 2 * side));
        frame[side] = clamp16(product(sum, e.mainVolume[side].level));
    }
}

void spuIrqAccess(uint32_t address, uint32_t bytes)
{
    if (!settings.accurate || spu->exact.irqFlag)
        return;
    uint32_t control = reg16(SPU_REG_CONTROL);
    if (!SPU_CONTROL_ENABLE.in(control) || !CONTROL_IRQ_ENABLE.in(control))
        return;
    if (((spu->irqAddr - address) & SPU_RAM_MASK) < bytes)
        raiseIrq(address);
}

void spuIrqControl(uint32_t control)
{
    if (!CONTROL_IRQ_ENABLE.in(control))
        spu->exact.irqFlag = false;
}

uint32_t spuExactStatus()
{
    if (!settings.accurate)
        return 0;
    uint32_t status = spu->exact.irqFlag ? STATUS_IRQ : 0;
    if (spu->exact.capturePosition >= SPU_CAPTURE_SAMPLES / 2)
        status |= STATUS_CAPTURE_HALF;
    return status;
}
