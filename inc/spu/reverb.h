#pragma once

// The console's reverb for --accurate: the 44100 Hz input resampled to the
// 22050 Hz the unit works at (left and right on alternate frames), the
// reflections, combs and all-pass filters over the work area in sound RAM,
// and the output resampled back to 44100 Hz.
#include <cstdint>

// The resampling filter's taps that meet samples of one side's own frames
// (20), in a window padded to whole vectors.
constexpr uint32_t SPU_REVERB_WINDOW = 24;
constexpr uint32_t SPU_REVERB_STREAM = 128;
// Sound RAM accesses of one side: reflections, their sources, combs, all-pass filters.
constexpr uint32_t SPU_REVERB_TAPS = 14;

// Samples of one side at every other frame, the newest last; the last
// SPU_REVERB_WINDOW of them are always in a row.
struct SpuReverbStream {
    int16_t data[SPU_REVERB_STREAM];
    uint32_t next;
};

struct SpuReverb {
    uint32_t address; // current buffer address, halfwords into sound RAM
    uint32_t frame;   // frames run: the left side on even ones, the right on odd ones
    // Per side the input at its own frames and at the other side's frames.
    SpuReverbStream input[2][2];
    SpuReverbStream output[2]; // the unit's output per side
    // The work area's taps, worked out again when a register or mBASE changes.
    bool layoutValid;
    uint16_t layoutRegs[32];
    uint32_t layoutBase;
    uint32_t taps[2][SPU_REVERB_TAPS]; // halfwords from the buffer address, inside the area
};

// The resampling filter, in units of 1/0x8000.
extern const int16_t spuReverbFilter[39];

// A write to mBASE: the buffer address starts over at the base.
void spuReverbBaseWritten();
// One 44100 Hz frame: takes the reverb input of both sides and gives the
// reverb output, after the output volumes.
void spuReverbFrame(int32_t inputLeft, int32_t inputRight, int32_t& outputLeft, int32_t& outputRight);
