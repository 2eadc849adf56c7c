// Pause and frame step: the machine stands still inside the vertical blank
// while the host is served, so that the step between two pauses is exactly
// one field.
#include "app/pause.h"

#include "app/stop.h"
#include "gen/fieldwork.h"
#include "gen/timer.h"
#include "gpu/gui/window.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "spu/direct-x.h"

namespace {

constexpr uint32_t SERVICE_WAIT_MS = 10;

struct PauseState {
    bool paused;
    bool stepDue;      // one field may run before the next hold
    uint64_t heldTicks; // ticks spent in pauseService since pauseTakeHeldTicks last ran
};

PauseState state;

}

namespace {

// Escape typed in the terminal ends the run, seen once a field.
void escapeFromTerminal()
{
    if (keyboardWaiting() && keyboardRead() == KEY_ESCAPE)
        machineStop(STOP_ESCAPE);
}

}

int pauseStepsInit()
{
    fieldStepSet(FIELD_PAUSE, pauseAtField);
    fieldStepSet(FIELD_KEYBOARD, escapeFromTerminal);
    return 0;
}

int pauseStepsTerm()
{
    fieldStepSet(FIELD_PAUSE, nullptr);
    fieldStepSet(FIELD_KEYBOARD, nullptr);
    return 0;
}

void pauseToggle()
{
    state.paused = !state.paused;
    state.stepDue = false;
}

void pauseStep()
{
    if (state.paused)
        state.stepDue = true;
}

bool pausePaused() { return state.paused; }

bool pauseService()
{
    uint64_t start = timerTicks();
    windowPump();
    bool escape = false;
    // Keys other than Escape mean nothing to a machine that stands still.
    if (keyboardWaiting() && keyboardRead() == KEY_ESCAPE) {
        keyboardPostEscape();
        escape = true;
    } else {
        platformSleepMs(SERVICE_WAIT_MS);
    }
    state.heldTicks += timerTicks() - start;
    return escape;
}

void pauseAtField()
{
    if (!state.paused)
        return;
    // A step asked for before this blank has had its field.
    state.stepDue = false;
    dsxHold(true);
    while (state.paused && !state.stepDue && !pauseService()) {
    }
    dsxHold(false);
}

uint64_t pauseTakeHeldTicks()
{
    uint64_t ticks = state.heldTicks;
    state.heldTicks = 0;
    return ticks;
}
