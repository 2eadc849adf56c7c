#pragma once

#include <cstdint>

// A sound device of the host (SDL2) that plays signed 16-bit little-endian
// stereo frames queued to it. Everything SDL stays behind this interface.
struct PlatformAudio;

// Opens and starts the default device at the rate; none when there is no device.
PlatformAudio* platformAudioOpen(int rate);
void platformAudioClose(PlatformAudio* audio);
// The rate the device plays at (the device converts from the rate asked for).
int platformAudioRate(const PlatformAudio* audio);
// Bytes queued and not played yet.
uint32_t platformAudioQueued(const PlatformAudio* audio);
// Appends bytes to the queue; false when the device refuses them.
bool platformAudioQueue(PlatformAudio* audio, const void* data, uint32_t bytes);
