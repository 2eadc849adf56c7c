#pragma once

// The host clock: a monotonic counter, its frequency, the time-stamp
// ticks and a sleep.

#include <cstdint>
#include <ctime>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

// A monotonic performance counter and its frequency in counts per second.
uint64_t platformPerfCounter();
uint64_t platformPerfFrequency();
void platformSleepMs(uint32_t milliseconds);

// The processor's time-stamp counter; a monotonic nanosecond clock where the
// processor has none. Read on hot paths, so it stays inline.
inline uint64_t platformTicks()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return platformPerfCounter();
#endif
}
