#pragma once

// Time-stamp ticks for host-time accounting, and their rate measured at start-up.

#include <cstdint>

#include "platform/clock.h"

// Time-stamp counter ticks per millisecond, measured by timerCalibrate.
extern uint32_t cpuKHz;

inline uint64_t timerTicks() { return platformTicks(); }

// Adds the ticks from its creation to the end of its scope to a total, also
// when the scope is left by a machine stop: the host-time accounting of the
// devices' entry points and of the GPU's packet handlers.
struct TickScope {
    uint64_t& total;
    uint64_t start = timerTicks();
    explicit TickScope(uint64_t& into) : total(into) {}
    TickScope(const TickScope&) = delete;
    TickScope& operator=(const TickScope&) = delete;
    ~TickScope() { total += timerTicks() - start; }
};
int timerCalibrate();
void timerTerm();
