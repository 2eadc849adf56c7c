// The event scheduler: periods from each event's frequency, advanced by the
// cycles the CPU spends, callbacks when an event falls due.
#include "gen/sched.h"

#include <cstdio>

#include "gen/console.h"

namespace {

constexpr int32_t NO_STEP = 0x7FFFFFFF;
// The longest period a slot holds: a counter at or below 0 plus a period plus
// the carried cycle must stay inside 32 bits.
constexpr int32_t MAX_PERIOD = 0x3FFFFFFF;

// Truncation toward zero into [low, high]; out-of-range values and NaN take the
// nearest bound instead of an undefined conversion.
int32_t clampToInt(double value, int32_t low, int32_t high)
{
    if (!(value >= low))
        return low;
    if (value >= high)
        return high;
    return static_cast<int32_t>(value);
}

// Period values from the single-precision frequency, in double precision,
// each truncated toward zero. A frequency too low or too high for the slot
// gets the longest or the shortest period it can hold (one cycle), so a step
// always makes progress.
void setPeriod(Scheduler* sched, SchedEvent& event, float frequency)
{
    double f = frequency;
    double clock = sched->clock;
    event.frq = clampToInt(f, 0, sched->clock);
    event.div = clampToInt(clock / f, 1, MAX_PERIOD);
    event.rem = clampToInt(clock - f * event.div, 0, sched->clock);
}

void printEvent(int index, const SchedEvent& event)
{
    consolePrint("evt:%02d(%s) frq:%06d div:%08d rem:%06d\n", index, event.name, event.frq, event.div, event.rem);
}

void reload(SchedEvent& event)
{
    event.counter += event.div;
    if (event.rem == 0)
        return;
    event.accum += event.rem;
    if (event.accum >= event.frq) {
        event.counter += 1;
        event.accum -= event.frq;
    }
}

}

void schedInit(Scheduler* sched, int32_t clock)
{
    sched->clock = clock;
    sched->count = 0;
    sched->countdown = 0;
    sched->step = 0;
    sched->visiting = -1;
    for (SchedEvent& event : sched->events)
        event.callback = nullptr;
}

void schedTerm(Scheduler*) {}

int schedAdd(Scheduler* sched, const char* name, float frequency, uint8_t repeat, SchedCallback callback)
{
    int index = 0;
    while (index < SCHED_SLOTS && sched->events[index].callback)
        index++;
    if (index == SCHED_SLOTS)
        return -1;
    SchedEvent& event = sched->events[index];
    event.name = name;
    event.active = 1;
    event.repeat = repeat;
    setPeriod(sched, event, frequency);
    event.callback = callback;
    event.counter = event.div;
    event.accum = 0;
    printEvent(index, event);
    schedUpdateStep(sched);
    sched->count += 1;
    return index;
}

void schedSetFreq(Scheduler* sched, int index, float frequency, uint8_t repeat)
{
    SchedEvent& event = sched->events[index];
    int32_t oldFrq = event.frq;
    event.active = 1;
    event.repeat = repeat;
    setPeriod(sched, event, frequency);
    event.accum = 0;
    if (event.frq != oldFrq)
        printEvent(index, event);
}

void schedArm(Scheduler* sched, int index)
{
    sched->events[index].active = 1;
    sched->events[index].accum = 0;
}

void schedReset(Scheduler* sched)
{
    for (SchedEvent& event : sched->events) {
        if (!event.callback)
            continue;
        event.counter = event.div;
        event.accum = 0;
    }
    schedUpdateStep(sched);
    sched->countdown = sched->step;
    consolePrint("#reset cnt:%06d div:%08d\n", sched->countdown, sched->step);
}

void schedUpdateStep(Scheduler* sched)
{
    sched->step = NO_STEP;
    for (int i = sched->count - 1; i >= 0; i--) {
        const SchedEvent& event = sched->events[i];
        if (event.callback && event.counter < sched->step)
            sched->step = event.counter;
    }
    // An overdue counter (one registered after the last step was computed and
    // then left behind by it) would give a step of no length, and the advance
    // would never end: it is due in the next cycle instead.
    if (sched->step < 1)
        sched->step = 1;
}

void schedStepEnd(Scheduler* sched)
{
    // A step computed while no event was registered has no length: taking the
    // sentinel off the events registered since would wrap their counters.
    if (sched->step == NO_STEP) {
        schedUpdateStep(sched);
        sched->countdown += sched->step;
        return;
    }
    for (int i = sched->count - 1; i >= 0; i--) {
        sched->visiting = i;
        SchedEvent& event = sched->events[i];
        if (!event.active)
            continue;
        event.counter -= sched->step;
        if (event.counter > 0)
            continue;
        event.active = event.repeat;
        event.callback(&event);
        reload(event);
    }
    sched->visiting = -1;
    schedUpdateStep(sched);
    sched->countdown += sched->step;
}

void schedFireIn(Scheduler* sched, int index, int32_t cycles)
{
    SchedEvent& event = sched->events[index];
    if (cycles < 1)
        cycles = 1;
    // No period: the reload after its firing adds nothing.
    event.active = 1;
    event.repeat = 0;
    event.div = 0;
    event.rem = 0;
    event.accum = 0;
    if (sched->visiting >= 0) {
        // Counters already counted off are relative to the end of the step;
        // the others still lose the step. The step is chosen after the loop.
        int32_t fromEnd = cycles - sched->countdown;
        event.counter = index < sched->visiting ? fromEnd + sched->step : fromEnd;
        return;
    }
    int64_t fromStart = int64_t { sched->step } - sched->countdown + cycles;
    event.counter = fromStart > MAX_PERIOD ? MAX_PERIOD : static_cast<int32_t>(fromStart);
    if (event.counter < sched->step) {
        sched->step = event.counter;
        sched->countdown = cycles;
    }
}

int32_t schedDueIn(const Scheduler* sched, int index)
{
    const SchedEvent& event = sched->events[index];
    if (sched->visiting >= 0)
        return (index < sched->visiting ? event.counter - sched->step : event.counter) + sched->countdown;
    return event.counter - (sched->step - sched->countdown);
}

void schedDisarm(Scheduler* sched, int index)
{
    SchedEvent& event = sched->events[index];
    event.active = 0;
    event.counter = MAX_PERIOD;
}
