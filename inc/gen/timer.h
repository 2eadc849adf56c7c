#pragma once

// Time-stamp ticks for host-time accounting, and their rate measured at start-up.

#include <cstdint>

#include "platform/clock.h"

// Time-stamp counter ticks per millisecond, measured by timerCalibrate.
extern uint32_t cpuKHz;

inline uint64_t timerTicks() { return platformTicks(); }
int timerCalibrate();
void timerTerm();
