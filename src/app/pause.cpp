// Pause and frame step: the machine stands still inside the vertical blank
// while the host is served, so that the step between two pauses is exactly
// one field.
#include "app/pause.h"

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
    uint64_t heldTicks; // ticks held since pauseTakeHeldTicks last ran
};

PauseState state;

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
    windowPump();
    if (keyboardWaiting()) {
        // Keys other than Escape mean nothing to a paused machine.
        if (keyboardRead() == KEY_ESCAPE) {
            keyboardPostEscape();
            return true;
        }
    }
    platformSleepMs(SERVICE_WAIT_MS);
    return false;
}

void pauseAtField()
{
    if (!state.paused)
        return;
    // A step asked for before this blank has had its field.
    state.stepDue = false;
    uint64_t start = timerTicks();
    dsxHold(true);
    while (state.paused && !state.stepDue) {
        if (pauseService())
            break;
    }
    dsxHold(false);
    state.heldTicks += timerTicks() - start;
}

uint64_t pauseTakeHeldTicks()
{
    uint64_t ticks = state.heldTicks;
    state.heldTicks = 0;
    return ticks;
}
