#pragma once

// A sound device of the host (SDL2) that plays signed 16-bit little-endian
// stereo frames queued to it. Everything SDL stays behind this interface.

#include <cstddef>
#include <cstdint>

struct PlatformAudio;

constexpr size_t PLATFORM_AUDIO_TEXT = 256;
constexpr size_t PLATFORM_AUDIO_CHATTER = 2048;

// Why a device could not be opened, and what the sound libraries wrote on
// standard error meanwhile (kept off the terminal).
struct PlatformAudioReport {
    const char* call;                     // the call that failed, none on success
    char error[PLATFORM_AUDIO_TEXT];      // the library's error text
    char chatter[PLATFORM_AUDIO_CHATTER]; // the libraries' own messages, lines ending in '\n'
};

// Opens and starts the default device at the rate; none when there is no
// device, with report telling why.
PlatformAudio* platformAudioOpen(int rate, PlatformAudioReport* report);
void platformAudioClose(PlatformAudio* audio);
// The rate the device plays at (the device converts from the rate asked for).
int platformAudioRate(const PlatformAudio* audio);
// Bytes queued and not played yet.
uint32_t platformAudioQueued(const PlatformAudio* audio);
// Appends bytes to the queue; false when the device refuses them.
bool platformAudioQueue(PlatformAudio* audio, const void* data, uint32_t bytes);
// Holds the device (what is queued stays queued) or lets it play again.
void platformAudioHold(PlatformAudio* audio, bool held);
