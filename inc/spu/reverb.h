#pragma once

// The console's reverb for --accurate: the 44100 Hz input resampled to the
// 22050 Hz the unit works at (left and right on alternate frames), the
// reflections, combs and all-pass filters over the work area in sound RAM,
// and the output resampled back to 44100 Hz.
#include <cstdint>

// Taps of the resampling filter kept per side: the filter's 39 and a margin
// so that the history wraps by a mask.
constexpr uint32_t SPU_REVERB_HISTORY = 64;

struct SpuReverb {
    uint32_t address; // current buffer address, halfwords into sound RAM
    uint32_t frame;   // frames run: the left side on even ones, the right on odd ones
    int16_t input[2][SPU_REVERB_HISTORY];  // the reverb input at 44100 Hz
    int16_t output[2][SPU_REVERB_HISTORY]; // the unit's output, one in two frames, zeros between
};

// The resampling filter, in units of 1/0x8000.
extern const int16_t spuReverbFilter[39];

// A write to mBASE: the buffer address starts over at the base.
void spuReverbBaseWritten();
// One 44100 Hz frame: takes the reverb input of both sides and gives the
// reverb output, before the output volumes.
void spuReverbFrame(int32_t inputLeft, int32_t inputRight, int32_t& outputLeft, int32_t& outputRight);
