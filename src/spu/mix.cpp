// Voice synthesis: every tick advances the sounding voices through their
// ADPCM blocks, mixes them with the CD audio into one frame (under
// --accurate the console's engine of voice.cpp makes the frame) and hands
// the frames on in 10 ms pieces to the sound output and in 40 ms blocks to the
// PCM dump.
#include "spu/mix.h"

#include "app/settings.h"
#include "gen/timer.h"
#include "spu/direct-x.h"

AdpcmPair adpcmTable[16][256];

const AdpcmFilter adpcmFilter[16] = {
    { 0, 0 }, { 60, 0 }, { 115, -52 }, { 98, -55 }, { 122, -60 }, { 0, 0 }, { 0, 0 }, { 0, 0 },
    { 0, 0 }, { 0, 0 },  { 0, 0 },     { 0, 0 },    { 0, 0 },     { 0, 0 }, { 0, 0 }, { 0, 0 },
};

namespace {

constexpr uint8_t FLAG_LOOP_START = 6;
constexpr uint8_t FLAG_LOOP_JUMP = 3;
constexpr uint8_t FLAG_END = 1;
constexpr uint8_t FLAG_END_LOOPED = 7;
constexpr int32_t PHASE_ONE = 4096;

// Prediction term of one coefficient: the product floored by 64. Wide so that
// no guest data overflows it.
inline int32_t predict(int32_t coefficient, int32_t sample)
{
    return static_cast<int32_t>((static_cast<int64_t>(coefficient) * sample) >> 6);
}

inline int32_t scale(int64_t sample, int32_t volume) { return static_cast<int32_t>(sample * volume / 16384); }

inline int16_t clamp16(int64_t value)
{
    return static_cast<int16_t>(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
}

// Steps the voice by one output frame; false when it has gone silent.
bool stepVoice(ps1SPUvoice& voice)
{
    voice.phase += static_cast<int32_t>(voice.pitchStep);
    if (voice.phase >= PHASE_ONE) {
        voice.sampleIndex += 1;
        voice.phase -= PHASE_ONE;
        // Above one sample a frame the rate stays at one: hold the phase
        // there instead of letting it grow.
        if (voice.phase >= PHASE_ONE)
            voice.phase = PHASE_ONE - 1;
    }
    if (voice.sampleIndex < SPU_BLOCK_SAMPLES)
        return true;
    voice.sampleIndex = 0;
    adpcmDecode(voice);
    switch (voice.blockFlags) {
    case FLAG_LOOP_START:
        voice.loopAddr = (voice.blockAddr - SPU_BLOCK_BYTES) & SPU_RAM_MASK;
        break;
    case FLAG_LOOP_JUMP:
        voice.blockAddr = voice.loopAddr;
        voice.ended = 1;
        break;
    case FLAG_END:
    case FLAG_END_LOOPED:
        voice.ended = 1;
        voice.keyOn = 0;
        return false;
    default:
        break;
    }
    return true;
}

void handOn()
{
    uint32_t bytes = spu->outPos * 4;
    if (spu->pcmDump)
        fwrite(spu->outBuf, 1, bytes, spu->pcmDump);
    spu->outPos = 0;
}

int32_t mainVolume(uint32_t index) { return static_cast<int16_t>(spuRegister(index)); }

}

int adpcmBuild()
{
    for (int s = 0; s < 16; s++) {
        for (int b = 0; b < 256; b++) {
            int32_t low = static_cast<int16_t>((b & 0x0F) << 12);
            int32_t high = static_cast<int16_t>((b & 0xF0) << 8);
            adpcmTable[s][b] = { low >> s, high >> s };
        }
    }
    return 0;
}

void adpcmDecode(ps1SPUvoice& voice)
{
    const uint8_t* ram = spu->soundRam;
    uint32_t at = voice.blockAddr & SPU_RAM_MASK;
    uint8_t header = ram[at];
    const AdpcmPair* shifted = adpcmTable[header & 0x0F];
    const AdpcmFilter& filter = adpcmFilter[header >> 4];
    voice.blockFlags = ram[(at + 1) & SPU_RAM_MASK];
    int32_t hist1 = voice.hist1, hist2 = voice.hist2;
    for (int i = 0; i < 14; i++) {
        const AdpcmPair& pair = shifted[ram[(at + 2 + i) & SPU_RAM_MASK]];
        int32_t a = predict(filter.f0, hist1) + predict(filter.f1, hist2) + pair.low;
        int32_t b = predict(filter.f0, a) + predict(filter.f1, hist1) + pair.high;
        voice.decoded[2 * i] = a;
        voice.decoded[2 * i + 1] = b;
        hist2 = a;
        hist1 = b;
    }
    voice.hist1 = hist1;
    voice.hist2 = hist2;
    voice.blockAddr = (at + SPU_BLOCK_BYTES) & SPU_RAM_MASK;
}

namespace {

// One frame of the default voices: each keyed-on voice's decoded sample at
// its volumes, the CD audio added, the main volumes.
void mixFrame(int16_t frame[2])
{
    int64_t sumL = 0, sumR = 0;
    for (ps1SPUvoice& voice : spu->voices) {
        if (!voice.keyOn || !stepVoice(voice))
            continue;
        int32_t s = voice.decoded[voice.sampleIndex];
        sumL += scale(s, voice.volL);
        sumR += scale(s, voice.volR);
    }
    int32_t cdL = 0, cdR = 0;
    spu->cdAudio(cdL, cdR);
    sumL += cdL;
    sumR += cdR;
    frame[0] = clamp16(mainVolume(SPU_REG_MAIN_VOL_L) * sumL / 16384);
    frame[1] = clamp16(mainVolume(SPU_REG_MAIN_VOL_R) * sumR / 16384);
}

}

void spuMix(SchedEvent*)
{
    TickScope timed(spu->ticks);
    if (!SPU_CONTROL_ENABLE.in(spuRegister(SPU_REG_CONTROL)))
        return;
    int16_t* frame = spu->outBuf[spu->outPos];
    if (settings.accurate)
        spuExactFrame(frame);
    else
        mixFrame(frame);
    spu->outPos += 1;
    if (spu->outPos % SPU_OUT_PIECE == 0)
        dsxWrite(spu->outBuf + spu->outPos - SPU_OUT_PIECE, SPU_OUT_PIECE * 4);
    if (spu->outPos >= SPU_OUT_BLOCK)
        handOn();
}
