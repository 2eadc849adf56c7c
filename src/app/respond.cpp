// Answering the host inside long work; see app/respond.h.
#include "app/respond.h"

#include "app/stop.h"
#include "gen/timer.h"
#include "gpu/gui/window.h"
#include "platform/keyboard.h"
#include "platform/signals.h"

namespace {

uint64_t nextCheck = 0;

}

void respondCheck()
{
    uint64_t now = timerTicks();
    if (now < nextCheck)
        return;
    nextCheck = now + uint64_t { cpuKHz } * RESPOND_INTERVAL_MS;
    if (platformSignalCaught())
        machineStop(STOP_SIGNAL);
    windowPump();
    // As at the vertical blank, a console key other than Escape means nothing.
    if (keyboardWaiting() && keyboardRead() == KEY_ESCAPE)
        machineStop(STOP_ESCAPE);
}
