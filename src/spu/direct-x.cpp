// The host end of the sound path. The name comes from another platform's
// sound interface; here the device is SDL2's audio output, reached through platform/audio. Each block from the mixer goes to the
// device as soon as it is ready. The queue's level decides whether it is
// queued as it is, stretched (the device is about to run dry) or dropped (the
// machine ran ahead), so that the sound stays within a few fields of the
// machine and never holds it up.
#include "spu/direct-x.h"

#include <cstdio>
#include <cstring>

#include "app/settings.h"
#include "platform/audio.h"
#include "spu/api.h"

constexpr const char* LOG_SOURCE = "src/spu/direct-x";

namespace {

constexpr uint32_t FRAME_BYTES = 4;

PlatformAudio* device = nullptr;
SoundQueue queue;
// A stretched piece is at most twice as long.
int16_t stretched[2 * SPU_OUT_PIECE][2];

void logChatter(const char* chatter)
{
    const char* line = chatter;
    while (*line) {
        const char* end = strchr(line, '\n');
        int length = end ? static_cast<int>(end - line) : static_cast<int>(strlen(line));
        if (length > 0)
            LOG_PRINT(logSPU, "sound library: %.*s", length, line);
        line += length + (end ? 1 : 0);
    }
}

double framesToMs(uint64_t frames) { return static_cast<double>(frames) * 1000.0 / DSX_RATE; }

void logQueue()
{
    LOG_PRINT(logSPU, "sound queue     : %llu blocks, %llu dropped (%llu frames), %llu stretched (+%llu frames)",
        static_cast<unsigned long long>(queue.blocks), static_cast<unsigned long long>(queue.droppedBlocks),
        static_cast<unsigned long long>(queue.droppedFrames), static_cast<unsigned long long>(queue.stretchedBlocks),
        static_cast<unsigned long long>(queue.addedFrames));
    if (queue.samples == 0)
        return;
    LOG_PRINT(logSPU, "sound delay     : %.1f-%.1f ms, mean %.1f ms over %llu fields, %llu above %.1f ms",
        framesToMs(queue.sampleMin), framesToMs(queue.sampleMax), framesToMs(queue.sampleSum) / queue.samples,
        static_cast<unsigned long long>(queue.samples), static_cast<unsigned long long>(queue.samplesAbove),
        framesToMs(QUEUE_HIGH_FRAMES));
}

// False when the device refused the piece.
bool writePiece(const int16_t (*frames)[2], uint32_t count)
{
    uint32_t length = queuePlan(queue, platformAudioQueued(device) / FRAME_BYTES, count);
    if (length == 0)
        return true;
    const void* data = frames;
    if (length != count) {
        queueStretch(frames, count, stretched, length);
        data = stretched;
    }
    if (!platformAudioQueue(device, data, length * FRAME_BYTES)) {
        LOG_PRINT(logSPU, "dsxLock(SECONDARY)");
        return false;
    }
    return true;
}

}

int dsxInit()
{
    queueStart(queue, SPU_OUT_PIECE);
    if (settings.headless || settings.unpaced)
        return 1;
    PlatformAudioReport report;
    device = platformAudioOpen(DSX_RATE, &report);
    logChatter(report.chatter);
    if (!device) {
        LOG_PRINT(logSPU, "%s: %s", report.call, report.error);
        fprintf(stderr, "sound is off: no sound device could be opened (%s: %s)\n", report.call, report.error);
        return 1;
    }
    int rate = platformAudioRate(device);
    LOG_PRINT(logSPU, "%-16s: %d-%d Hz", "samplerate", rate, rate);
    return 0;
}

int dsxWrite(const int16_t (*frames)[2], uint32_t bytes)
{
    if (!device)
        return 1;
    // The queue moves in pieces no longer than the mixer's: a longer block
    // is planned piece by piece.
    for (uint32_t done = 0, count = bytes / FRAME_BYTES; done < count; done += SPU_OUT_PIECE) {
        if (!writePiece(frames + done, count - done < SPU_OUT_PIECE ? count - done : SPU_OUT_PIECE))
            return 1;
    }
    return 0;
}

int dsxTerm()
{
    if (device)
        logQueue();
    platformAudioClose(device);
    device = nullptr;
    return 0;
}

uint32_t dsxPending() { return device ? platformAudioQueued(device) : 0; }

void dsxField()
{
    if (device)
        queueSample(queue, platformAudioQueued(device) / FRAME_BYTES);
}

void dsxHold(bool held) { platformAudioHold(device, held); }

const SoundQueue& dsxQueue() { return queue; }
