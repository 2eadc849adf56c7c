#pragma once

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
    SchedEvent events[SCHED_SLOTS];
};

void schedInit(Scheduler* sched, int32_t clock);
void schedTerm(Scheduler* sched);
int schedAdd(Scheduler* sched, const char* name, float frequency, uint8_t repeat, SchedCallback callback);
void schedSetFreq(Scheduler* sched, int index, float frequency, uint8_t repeat);
void schedArm(Scheduler* sched, int index);
void schedReset(Scheduler* sched);
void schedUpdateStep(Scheduler* sched);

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
