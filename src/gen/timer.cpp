#include "gen/timer.h"

uint32_t cpuKHz = 0;

namespace {

// Both deliverables calibrate at start-up; 10 ms against a nanosecond clock
// still gives the rate to about one part in 10^5.
constexpr uint32_t CALIBRATION_MS = 10;

}

int timerCalibrate()
{
    uint64_t q0 = platformPerfCounter();
    uint64_t t0 = timerTicks();
    platformSleepMs(CALIBRATION_MS);
    uint64_t q1 = platformPerfCounter();
    uint64_t t1 = timerTicks();
    uint64_t frequency = platformPerfFrequency();
    uint64_t hz = ((t1 - t0) * frequency) / (q1 - q0);
    cpuKHz = static_cast<uint32_t>((hz + 500) / 1000);
    return 0;
}

void timerTerm() {}
