// The end-of-run signals over POSIX sigaction. The handler only stores the
// signal number (async-signal-safe); a second signal leaves through _exit.
#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

namespace {

constexpr int END_SIGNALS[] = { SIGINT, SIGTERM, SIGHUP };
constexpr int END_COUNT = sizeof END_SIGNALS / sizeof END_SIGNALS[0];

struct SignalCatch {
    bool installed;
    struct sigaction previous[END_COUNT];
};

SignalCatch signalCatch;
volatile sig_atomic_t caught = 0;

void onEndSignal(int signal)
{
    if (caught != 0)
        _exit(128 + signal);
    caught = signal;
}

}

void platformSignalsCatch()
{
    if (signalCatch.installed)
        return;
    caught = 0;
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < END_COUNT; i++) {
        sigaction(END_SIGNALS[i], &action, &signalCatch.previous[i]);
        // A signal ignored by whoever started us (nohup, a background job)
        // stays ignored.
        if (signalCatch.previous[i].sa_handler == SIG_IGN)
            sigaction(END_SIGNALS[i], &signalCatch.previous[i], nullptr);
    }
    signalCatch.installed = true;
}

void platformSignalsRelease()
{
    if (!signalCatch.installed)
        return;
    for (int i = 0; i < END_COUNT; i++)
        sigaction(END_SIGNALS[i], &signalCatch.previous[i], nullptr);
    signalCatch.installed = false;
    int signal = caught;
    caught = 0;
    if (signal != 0)
        raise(signal);
}

int platformSignalCaught() { return caught; }
