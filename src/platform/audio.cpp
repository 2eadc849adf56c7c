// The sound device on SDL2: a queue the device drains by itself at its rate.
#include "platform/audio.h"

#include <SDL.h>

struct PlatformAudio {
    SDL_AudioDeviceID id;
    int rate;
};

PlatformAudio* platformAudioOpen(int rate)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return nullptr;
    SDL_AudioSpec wanted {};
    wanted.freq = rate;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = 2;
    wanted.samples = 1024;
    SDL_AudioSpec obtained {};
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    SDL_PauseAudioDevice(id, 0);
    return new PlatformAudio { id, obtained.freq };
}

void platformAudioClose(PlatformAudio* audio)
{
    if (!audio)
        return;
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
