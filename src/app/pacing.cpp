// Real-time pacing of the run slices (see app/pacing.h).
#include "app/pacing.h"

#include <cstdio>

#include "gen/console.h"

void pacerStart(Pacer& pacer, uint64_t now, uint32_t ticksPerMs)
{
    pacer.deadline = now;
    pacer.sliceTicks = static_cast<uint64_t>(PACER_SLICE_MS) * ticksPerMs;
    pacer.lateCount = PACER_LATE_LIMIT;
}

void pacerNextDeadline(Pacer& pacer) { pacer.deadline += pacer.sliceTicks; }

// Returns true only when the schedule was given up: after PACER_LATE_LIMIT late calls in a row,
// since one call in time refills the count.
bool pacerWait(Pacer& pacer, TickSource ticks)
{
    uint64_t now = ticks();
    if (now < pacer.deadline) {
        pacer.lateCount = PACER_LATE_LIMIT;
        while (ticks() < pacer.deadline) {
        }
        return false;
    }
    pacer.lateCount -= 1;
    if (pacer.lateCount > 0)
        return false;
    consolePrint("#");
    // Restarting from the present drops the lost time; until then the old deadline stands, so
    // quick slices can catch up.
    pacer.deadline = ticks();
    pacer.lateCount = PACER_LATE_LIMIT;
    return true;
}
