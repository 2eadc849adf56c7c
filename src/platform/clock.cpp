// The host clock over POSIX: CLOCK_MONOTONIC, the time-stamp counter and
// nanosleep.
#include "platform/clock.h"

uint64_t platformPerfCounter()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t platformPerfFrequency() { return 1000000000ull; }

void platformSleepMs(uint32_t milliseconds)
{
    timespec wait { static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L };
    while (nanosleep(&wait, &wait) != 0) {
    }
}
