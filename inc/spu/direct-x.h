#pragma once

#include <cstdint>

// The host sound output: 44100 Hz, 16-bit stereo, at most half a second
// waiting to be played. Blocks are written when they are ready, never waited for.
constexpr uint32_t DSX_RATE = 44100;
constexpr uint32_t DSX_BUFFER_BYTES = DSX_RATE * 4 / 2;

// 0 when a device plays, 1 when there is none (headless runs included).
int dsxInit();
// Places one block of frames (left, right) at the current write position.
// 0 on success, 1 when the block could not be handed on.
int dsxWrite(const int16_t (*frames)[2], uint32_t bytes);
int dsxTerm();
// Bytes handed on and not played yet; 0 without a device.
uint32_t dsxPending();
