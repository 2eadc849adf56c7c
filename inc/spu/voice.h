#pragma once

// The console's voice rules for --accurate: ADSR envelopes, volume sweeps,
// Gaussian interpolation, pitch modulation, noise, the loop flags, the
// capture buffers, the CD volumes and the SPU interrupt. The mixer selects
// this engine frame by frame; the default voices stay in mix.cpp.
#include <cstdint>

#include "spu/reverb.h"

constexpr int SPU_EXACT_VOICES = 24;
constexpr int SPU_EXACT_SAMPLES = 28;
// Samples kept in front of a block for the interpolation: the last three of
// the block before.
constexpr int SPU_GAUSS_HISTORY = 3;
// Capture buffers: 0x200 samples each, in the first 4 KiB of sound RAM.
constexpr uint32_t SPU_CAPTURE_SAMPLES = 0x200;

enum SpuAdsrPhase : uint8_t { ADSR_ATTACK, ADSR_DECAY, ADSR_SUSTAIN, ADSR_RELEASE };

// An envelope phase's or a sweep's rate, worked out from its fields. The
// slow pair applies above 0x6000; it differs from the other only for an
// exponential increase, so the frame's rule needs no branch on the kind.
struct SpuEnvelopeRate {
    int32_t step;
    int32_t slowStep;
    uint32_t increment;
    uint32_t slowIncrement;
    int32_t low, high; // the level's bounds after a step
    bool scaled;       // exponential decrease: the step scales with the level
};

// A voice's or the main volume of one side.
struct SpuVolume {
    int16_t level; // current volume, fixed or swept
    uint32_t counter;
    uint32_t rateReg; // the sweep register `rate` was worked out from
    SpuEnvelopeRate rate;
};

struct SpuExactVoice {
    uint32_t counter; // pitch counter: bits 12 and up the sample in the block, 4-11 the interpolation index
    uint32_t address; // current block, bytes into sound RAM
    uint8_t flags;    // flag byte of the current block
    bool fetch;       // read the block at address at the next frame (key on)
    int16_t hist1, hist2; // the decoder's last two samples
    int16_t samples[SPU_GAUSS_HISTORY + SPU_EXACT_SAMPLES];
    SpuAdsrPhase phase;
    int16_t level; // ADSR level, 0-0x7FFF
    uint32_t levelCounter;
    uint32_t adsr;        // the ADSR pair as last written
    SpuEnvelopeRate rate; // the phase's
    int32_t sustain;      // the sustain level
    SpuVolume volume[2];  // left, right
    bool swept;           // a volume register in sweep mode
    uint32_t pitch;       // the pitch register, held at 0x4000
    int16_t output; // this frame's sample after the envelope: pitch modulation and capture
};

struct SpuExact {
    SpuExactVoice voices[SPU_EXACT_VOICES];
    SpuVolume mainVolume[2];
    uint16_t noiseLevel;
    int32_t noiseTimer;
    uint32_t capturePosition; // sample index into the four capture buffers
    uint32_t endx;            // the voices' ENDX bits
    bool irqFlag;             // SPUSTAT bit 6
    SpuReverb reverb;
};

// The console's interpolation table, as listed in its documentation.
extern const int16_t spuGauss[512];

// Sets the voices up as the console starts them: released, silent, reading
// from address 0.
void spuExactInit();
// Key on: the envelope's attack from level 0 and the start address; ENDX cleared.
void spuExactKeyOn(int voice);
// Key off: the envelope's release from its level.
void spuExactKeyOff(int voice);
// A voice register written (offset 0x0-0xE, already stored): volumes,
// pitch and ADSR take effect; a write to 0xC makes the envelope jump there.
void spuExactVoiceWritten(int voice, uint32_t offset);
// One output frame by the console's rules.
void spuExactFrame(int16_t frame[2]);

// An access to sound RAM of `bytes` bytes from `address`: with SPUCNT bits 15
// and 6 set and the interrupt address inside, SPUSTAT bit 6 and interrupt 9.
// Only under --accurate.
void spuIrqAccess(uint32_t address, uint32_t bytes);
// A write to SPUCNT: bit 6 clear acknowledges the interrupt.
void spuIrqControl(uint32_t control);
// The SPUSTAT bits this engine owns: 6 (interrupt) and 11 (capture half).
uint32_t spuExactStatus();
