#pragma once

// The time the GPU's drawing takes: a simple cost model per primitive and per
// pixel, never slower than the console. While the drawing of the packets sent
// lasts, GPUSTAT says busy and the next packet or DMA transfer to the GPU
// waits for it, the CPU standing still meanwhile; so emulated time moves on
// whatever a program sends.

#include <cstdint>

#include "gen/field.h"

// GPUSTAT's ready bits, clear while the GPU is busy drawing: ready for a
// command word (26), ready for a DMA block (28).
constexpr uint32_t GPU_STAT_BUSY_CLEARS = (1u << 26) | (1u << 28);

// System cycles the drawing of one packet takes; 0 for the packets that draw
// nothing (settings, transfers).
uint32_t gpuDrawCycles(const uint32_t* packet);
// The packet just run keeps the GPU busy for its drawing, after what it
// was busy with before.
void gpuCharge(const uint32_t* packet);
// A polyline run from a list: its vertex words cost a fixed time each.
void gpuChargePolyline(uint32_t words);
bool gpuBusy();
// The cycle count starts again (a run after the boot): what was drawn is done.
void gpuTimeReset();
// The CPU waits until the drawing is done (a new packet, a DMA transfer).
void gpuWaitIdle();
