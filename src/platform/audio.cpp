// The sound device on SDL2: a queue the device drains by itself at its rate.
// The sound libraries below SDL (ALSA above all) write their own complaints
// to standard error when there is no device; while the device is opened and
// closed standard error goes to a scratch file whose text is handed back.
#include "platform/audio.h"

#include <SDL.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>

struct PlatformAudio {
    SDL_AudioDeviceID id;
    int rate;
};

namespace {

// The frames the device takes from the queue at a time: short, so that the
// queue is what waits and the device adds little of its own.
constexpr Uint16 DEVICE_FRAMES = 256;

// Standard error diverted into a scratch file for as long as it lives.
struct QuietStderr {
    FILE* scratch = tmpfile();
    int saved = -1;

    QuietStderr()
    {
        if (!scratch)
            return;
        fflush(stderr);
        saved = dup(STDERR_FILENO);
        if (saved < 0 || dup2(fileno(scratch), STDERR_FILENO) < 0) {
            if (saved >= 0)
                close(saved);
            saved = -1;
        }
    }

    // Puts standard error back and copies what was written into text.
    void restore(char* text, size_t size)
    {
        if (saved >= 0) {
            fflush(stderr);
            dup2(saved, STDERR_FILENO);
            close(saved);
            saved = -1;
        }
        if (!scratch)
            return;
        if (text) {
            size_t used = strlen(text);
            rewind(scratch);
            size_t got = fread(text + used, 1, size - used - 1, scratch);
            text[used + got] = '\0';
        }
        fclose(scratch);
        scratch = nullptr;
    }

    ~QuietStderr() { restore(nullptr, 0); }
};

void fail(PlatformAudioReport* report, const char* call)
{
    report->call = call;
    snprintf(report->error, sizeof report->error, "%s", SDL_GetError());
}

}

PlatformAudio* platformAudioOpen(int rate, PlatformAudioReport* report)
{
    *report = PlatformAudioReport {};
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        fail(report, "SDL_InitSubSystem(SDL_INIT_AUDIO)");
        quiet.restore(report->chatter, sizeof report->chatter);
        return nullptr;
    }
    SDL_AudioSpec wanted {};
    wanted.freq = rate;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = 2;
    wanted.samples = DEVICE_FRAMES;
    SDL_AudioSpec obtained {};
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (id == 0) {
        fail(report, "SDL_OpenAudioDevice(44100/STEREO/16)");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        quiet.restore(report->chatter, sizeof report->chatter);
        return nullptr;
    }
    SDL_PauseAudioDevice(id, 0);
    if (SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_PLAYING) {
        fail(report, "SDL_PauseAudioDevice(0)");
        SDL_CloseAudioDevice(id);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        quiet.restore(report->chatter, sizeof report->chatter);
        return nullptr;
    }
    quiet.restore(report->chatter, sizeof report->chatter);
    return new PlatformAudio { id, obtained.freq };
}

void platformAudioClose(PlatformAudio* audio)
{
    if (!audio)
        return;
    QuietStderr quiet;
    SDL_CloseAudioDevice(audio->id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    delete audio;
}

int platformAudioRate(const PlatformAudio* audio) { return audio->rate; }

uint32_t platformAudioQueued(const PlatformAudio* audio) { return SDL_GetQueuedAudioSize(audio->id); }

bool platformAudioQueue(PlatformAudio* audio, const void* data, uint32_t bytes)
{
    return SDL_QueueAudio(audio->id, data, bytes) == 0;
}

void platformAudioHold(PlatformAudio* audio, bool held)
{
    if (audio)
        SDL_PauseAudioDevice(audio->id, held ? 1 : 0);
}
