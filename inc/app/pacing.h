#pragma once

// Holds the machine to real time: each slice is due 20 ms of time-stamp ticks
// after the previous deadline. Slices that end late are tolerated up to five in
// a row; then the backlog is dropped, marked by one '#' on standard output.

#include <cstdint>

struct Pacer {
    uint64_t deadline;
    uint64_t sliceTicks;
    int lateCount;
};

using TickSource = uint64_t (*)();

constexpr int PACER_LATE_LIMIT = 5;
constexpr uint32_t PACER_SLICE_MS = 20;

void pacerStart(Pacer& pacer, uint64_t now, uint32_t ticksPerMs);
void pacerNextDeadline(Pacer& pacer);
// Called when a slice has run: spins until the deadline when early, counts a
// late slice otherwise. Returns true when it resynchronised (printed '#').
bool pacerWait(Pacer& pacer, TickSource ticks);
