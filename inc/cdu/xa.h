#pragma once

// XA audio: the ADPCM sound groups of Mode 2 Form 2 sectors marked audio and
// real time, decoded as the drive reads them (4-bit and 8-bit, mono and
// stereo, 37800 and 18900 Hz), resampled to 44100 Hz and queued for the SPU,
// which mixes them as CD audio.

#include <cstdint>

constexpr int XA_QUEUE_FRAMES = 16384;  // about 370 ms of 44100 Hz stereo
constexpr int XA_SOURCE_SAMPLES = 4032; // a mono 4-bit sector's samples

// Subheader bytes of a Mode 2 sector (after the 12 sync and 4 header bytes).
constexpr int XA_SUBHEADER = 16;
constexpr uint8_t XA_SUBMODE_AUDIO = 0x04;
constexpr uint8_t XA_SUBMODE_REAL_TIME = 0x40;
constexpr uint8_t XA_CODING_STEREO = 0x01;
constexpr uint8_t XA_CODING_HALF_RATE = 0x04;
constexpr uint8_t XA_CODING_8BIT = 0x10;

struct ps1XA {
    int32_t old[2];                 // the decoder's last two samples, per channel
    int32_t older[2];
    int16_t previous[2];            // the last source sample of the sector before, per channel
    uint32_t phase;                 // the resampler's position past `previous`, in 1/44100 of a source sample
    int16_t queue[XA_QUEUE_FRAMES][2];
    uint32_t queueRead;
    uint32_t queueCount;
    uint64_t sectors;               // sectors decoded
    uint64_t dropped;               // frames that found the queue full
};

extern ps1XA* xa;

int xaInit();
int xaTerm();

// The sector (2352 bytes from its sync) is a Mode 2 sector marked audio and real time.
bool xaIsAudioSector(const uint8_t* sector);
// Decodes the sector's 18 sound groups into the queue.
void xaDecodeSector(const uint8_t* sector);
// Forgets the decoder's history and the queued sound (a new read position).
void xaReset();
// The next queued 44100 Hz frame, or silence.
void xaReadAudio(int32_t& left, int32_t& right);
