#pragma once

// How much mixed sound waits for the device. The machine hands on blocks
// when it has made them; the device plays at its own pace. The queue is kept
// between two and four fields' worth so that what is heard stays close to
// what the machine does: a block that would lift it above four fields is
// dropped, and further ones until one fits below three fields; a block that
// finds less than two fields waiting is stretched by what is missing (up to
// its own length), so that a device a little faster than the machine is
// followed by small stretches and a late block is heard as a short drop in
// pitch instead of a gap.

#include <cstdint>

constexpr uint32_t QUEUE_FIELD_FRAMES = 735; // 44100 Hz / 60 fields
constexpr uint32_t QUEUE_LOW_FRAMES = 2 * QUEUE_FIELD_FRAMES;
constexpr uint32_t QUEUE_HIGH_FRAMES = 4 * QUEUE_FIELD_FRAMES;
constexpr uint32_t QUEUE_SETTLE_FRAMES = 3 * QUEUE_FIELD_FRAMES;

struct SoundQueue {
    uint32_t settle;        // draining stops when a block fits below this level
    bool draining;          // dropping blocks until one fits below settle
    uint64_t blocks;        // blocks offered
    uint64_t framesIn;      // frames offered
    uint64_t droppedBlocks;
    uint64_t droppedFrames;
    uint64_t stretchedBlocks;
    uint64_t addedFrames;   // frames added by stretching
    uint64_t samples;       // fields at which the queue was sampled
    uint64_t sampleSum;     // frames queued, summed over the samples
    uint32_t sampleMin;
    uint32_t sampleMax;
    uint64_t samplesAbove;  // samples above QUEUE_HIGH_FRAMES
};

// Starts the counters for blocks of blockFrames frames.
void queueStart(SoundQueue& queue, uint32_t blockFrames);
// The number of frames to queue for a block of blockFrames frames when
// queuedFrames are waiting: 0 drops it, blockFrames takes it as it is, more
// stretches it to that length.
uint32_t queuePlan(SoundQueue& queue, uint32_t queuedFrames, uint32_t blockFrames);
// Resamples count frames (left, right) into length frames by linear
// interpolation between neighbours; the first and last frames stay.
void queueStretch(const int16_t (*in)[2], uint32_t count, int16_t (*out)[2], uint32_t length);
// Records the frames waiting at one field.
void queueSample(SoundQueue& queue, uint32_t queuedFrames);
