// The host end of the sound path. Each 40 ms block from the mixer goes to the
// device as soon as it is ready; the device holds at most half a second, so
// the output follows the emulation's speed and never holds it up: a block
// that finds the device full is dropped, as a looping buffer written at its
// write cursor overwrites what it has not played yet.
#include "spu/direct-x.h"

#include "app/settings.h"
#include "platform/audio.h"
#include "spu/api.h"

constexpr const char* LOG_SOURCE = "src/spu/direct-x";

namespace {

PlatformAudio* device = nullptr;

}

int dsxInit()
{
    if (settings.headless)
        return 1;
    device = platformAudioOpen(DSX_RATE);
    if (!device)
        return 1;
    int rate = platformAudioRate(device);
    LOG_PRINT(logSPU, "%-16s: %d-%d Hz", "samplerate", rate, rate);
    return 0;
}

int dsxWrite(const int16_t (*frames)[2], uint32_t bytes)
{
    if (!device)
        return 1;
    if (platformAudioQueued(device) + bytes > DSX_BUFFER_BYTES)
        return 0;
    if (!platformAudioQueue(device, frames, bytes)) {
        LOG_PRINT(logSPU, "dsxLock(SECONDARY)");
        return 1;
    }
    return 0;
}

int dsxTerm()
{
    platformAudioClose(device);
    device = nullptr;
    return 0;
}

uint32_t dsxPending() { return device ? platformAudioQueued(device) : 0; }
