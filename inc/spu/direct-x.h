#pragma once

// The host sound output: 44100 Hz, 16-bit stereo, on SDL2's audio device
// (the name comes from another platform's sound interface). Blocks are queued
// when they are ready, never waited for; the queue is held between two and four
// fields' worth (see spu/queue.h) while the machine runs in real time.

#include <cstdint>

#include "spu/queue.h"

constexpr uint32_t DSX_RATE = 44100;
constexpr uint32_t DSX_BUFFER_BYTES = DSX_RATE * 4 / 2;

// 0 when a device plays, 1 when there is none: headless and unpaced runs use
// none, and a device that cannot be opened is logged with the call that
// failed and reported in one line on standard error.
int dsxInit();
// Queues one block of frames (left, right), stretched or dropped as the
// queue's level asks. 0 on success, 1 when the block could not be handed on.
int dsxWrite(const int16_t (*frames)[2], uint32_t bytes);
// Writes what the queue did over the run to the SPU's log and closes the device.
int dsxTerm();
// Bytes handed on and not played yet; 0 without a device.
uint32_t dsxPending();
// Once per field: samples the queue's level.
void dsxField();
// Holds the device while the machine stands still, so that what is queued
// is played when it runs again.
void dsxHold(bool held);
// What the queue did so far.
const SoundQueue& dsxQueue();
