// The policy of the sound queue: which blocks are queued as they are, which
// are stretched and which are dropped, and the record of what it did.
#include "spu/queue.h"

void queueStart(SoundQueue& queue, uint32_t blockFrames)
{
    queue = SoundQueue {};
    queue.settle = QUEUE_SETTLE_FRAMES;
    if (queue.settle < QUEUE_LOW_FRAMES + blockFrames)
        queue.settle = QUEUE_LOW_FRAMES + blockFrames;
    queue.sampleMin = UINT32_MAX;
}

uint32_t queuePlan(SoundQueue& queue, uint32_t queuedFrames, uint32_t blockFrames)
{
    queue.blocks++;
    queue.framesIn += blockFrames;
    uint64_t after = static_cast<uint64_t>(queuedFrames) + blockFrames;
    if (after > QUEUE_HIGH_FRAMES)
        queue.draining = true;
    if (queue.draining && after > queue.settle) {
        queue.droppedBlocks++;
        queue.droppedFrames += blockFrames;
        return 0;
    }
    queue.draining = false;
    if (queuedFrames >= QUEUE_LOW_FRAMES)
        return blockFrames;
    // Just what is missing, at most twice the block's length: the pitch
    // drops by an octave at worst, and for a blink when the device is only
    // a little faster than the machine.
    uint32_t missing = QUEUE_LOW_FRAMES - queuedFrames;
    uint32_t added = missing < blockFrames ? missing : blockFrames;
    queue.stretchedBlocks++;
    queue.addedFrames += added;
    return blockFrames + added;
}

void queueStretch(const int16_t (*in)[2], uint32_t count, int16_t (*out)[2], uint32_t length)
{
    if (count == 0 || length == 0)
        return;
    if (count == 1 || length == 1) {
        for (uint32_t i = 0; i < length; i++) {
            out[i][0] = in[0][0];
            out[i][1] = in[0][1];
        }
        return;
    }
    // Position of output frame i in the input, in 1/65536 frames.
    uint64_t step = (static_cast<uint64_t>(count - 1) << 16) / (length - 1);
    for (uint32_t i = 0; i < length; i++) {
        uint64_t at = i == length - 1 ? static_cast<uint64_t>(count - 1) << 16 : step * i;
        uint32_t index = static_cast<uint32_t>(at >> 16);
        int64_t fraction = static_cast<int64_t>(at & 0xFFFF);
        uint32_t next = index + 1 < count ? index + 1 : index;
        for (int channel = 0; channel < 2; channel++) {
            int64_t a = in[index][channel];
            int64_t b = in[next][channel];
            out[i][channel] = static_cast<int16_t>(a + (((b - a) * fraction) >> 16));
        }
    }
}

void queueSample(SoundQueue& queue, uint32_t queuedFrames)
{
    queue.samples++;
    queue.sampleSum += queuedFrames;
    if (queuedFrames < queue.sampleMin)
        queue.sampleMin = queuedFrames;
    if (queuedFrames > queue.sampleMax)
        queue.sampleMax = queuedFrames;
    if (queuedFrames > QUEUE_HIGH_FRAMES)
        queue.samplesAbove++;
}
