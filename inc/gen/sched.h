#pragma once

// The event scheduler: device events at fixed frequencies, advanced by the
// cycles the CPU spends, each calling its device back when it falls due.

#include <cstdint>

struct SchedEvent;
using SchedCallback = void (*)(SchedEvent* event);

struct SchedEvent {
    const char* name;
    int32_t counter;
    int32_t accum;
    int32_t repeat;
    int32_t active;
    int32_t frq;
    int32_t div;
    int32_t rem;
    SchedCallback callback;
};

constexpr int SCHED_SLOTS = 32;

struct Scheduler {
    int32_t clock;
    int32_t countdown;
    int32_t step;
    int32_t count;
    // While a step ends: the slot being counted off (slots above it are
    // already); -1 otherwise.
    int32_t visiting;
    SchedEvent events[SCHED_SLOTS];
};

void schedInit(Scheduler* sched, int32_t clock);
void schedTerm(Scheduler* sched);
int schedAdd(Scheduler* sched, const char* name, float frequency, uint8_t repeat, SchedCallback callback);
void schedSetFreq(Scheduler* sched, int index, float frequency, uint8_t repeat);
void schedArm(Scheduler* sched, int index);
void schedReset(Scheduler* sched);
void schedUpdateStep(Scheduler* sched);

// Events at a given time rather than a frequency. The position is what the
// scheduler has been advanced by; inside a callback, where the step ended
// plus the cycles the advance went past it. schedFireIn arms the event for
// one firing that many cycles after the position (at least one), ending the
// current step early when it comes first; schedDueIn answers the cycles from
// the position to an armed event's firing; schedDisarm takes an event out of
// the steps until it is armed again.
void schedFireIn(Scheduler* sched, int index, int32_t cycles);
int32_t schedDueIn(const Scheduler* sched, int index);
void schedDisarm(Scheduler* sched, int index);

// Ends the current step: counts it off every armed event and fires those due.
void schedStepEnd(Scheduler* sched);

// Counts elapsed cycles. Outside a step boundary this is one subtraction and
// one comparison; otherwise it ends every step that falls inside the advance,
// in order, so any portion of cycles gives the same events as single cycles.
inline void schedAdvance(Scheduler* sched, int32_t cycles)
{
    sched->countdown -= cycles;
    while (sched->countdown <= 0)
        schedStepEnd(sched);
}
