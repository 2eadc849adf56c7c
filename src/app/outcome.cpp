// The outcome of a run: the summary line on standard error and the exit
// status the launcher ends with.
#include "app/outcome.h"

#include <signal.h>

#include <cstdio>
#include <cstring>

#include "app/cpu-core.h"
#include "app/memmap.h"
#include "app/settings.h"
#include "app/stop.h"
#include "gen/log.h"
#include "platform/signals.h"

namespace {

constexpr int STATUS_DONE = 0;
constexpr int STATUS_FAULT = 1;
constexpr int STATUS_LOAD = 2;
// A run ended by a signal returns this base plus the signal number, as shells report it: SIGINT,
// number 2, gives 130.
constexpr int STATUS_SIGNAL_BASE = 128;
constexpr size_t TEXT_SIZE = 256;

struct RunOutcome {
    bool stopped;
    bool duringBoot;
    bool loadFailed;
    const char* notStarted; // why the run could not start, when it could not
    uint32_t code;
    int signal;
};

// Filled in by the outcome calls while the run goes on and read once it is over. The code and
// duringBoot fields mean something only when stopped is set, and signal only when the code is
// STOP_SIGNAL.
RunOutcome outcome;

const char* signalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

// "pc PC: instruction" with the disassembler's column padding folded to one
// space, or only the PC where no memory backs it.
void describePosition(char* out, size_t size)
{
    // A null pointer means the PC itself may be what went wrong, so there is no instruction word
    // to read and the text ends after the address.
    const uint8_t* code = mapPointer(cpu->pc);
    if (!code) {
        snprintf(out, size, "pc %08X", cpu->pc);
        return;
    }
    uint32_t word;
    // Copying the bytes avoids reading a word through a byte pointer, which need not be aligned
    // for it.
    memcpy(&word, code, sizeof word);
    char text[64];
    cpuDisasm(cpu->pc, word, text);
    char folded[64];
    size_t length = 0;
    // A space is kept only after a character that is not a space, so leading spaces vanish and "lw
    // t0" becomes "lw t0". The bound leaves room for the terminator.
    for (const char* c = text; *c && length + 1 < sizeof folded; c++)
        if (*c != ' ' || (length > 0 && folded[length - 1] != ' '))
            folded[length++] = *c;
    while (length > 0 && folded[length - 1] == ' ')
        length--;
    folded[length] = '\0';
    snprintf(out, size, "pc %08X: %s", cpu->pc, folded);
}

// The reason for an unhandled state wins over a guest fault cause. Without either, the text points
// to the device logs, and the address is printed only when machineFaultCause set hasAddress.
void describeFault(char* out, size_t size)
{
    char position[96];
    describePosition(position, sizeof position);
    bool hasAddress = false;
    uint32_t address = 0;
    const char* cause = machineFaultCause(&hasAddress, &address);
    if (const char* reason = machineUnhandledReason())
        snprintf(out, size, "the machine met a state it does not handle: %s (%s)", reason, position);
    else if (!cause)
        snprintf(out, size, "the machine met a state it does not handle, the device logs say which (%s)", position);
    else if (hasAddress)
        snprintf(out, size, "guest fault: %s, address %08X (%s)", cause, address, position);
    else
        snprintf(out, size, "guest fault: %s (%s)", cause, position);
}

// Why the run ended, and the status that goes with it.
int describeStop(char* out, size_t size)
{
    switch (outcome.code) {
    case STOP_FRAMES:
        snprintf(out, size, "the frame limit of %u fields was reached", settings.frames);
        return STATUS_DONE;
    case STOP_ESCAPE:
        snprintf(out, size, "Escape was pressed");
        return STATUS_DONE;
    case STOP_EXIT:
        snprintf(out, size, "the program ended with value %d", static_cast<int32_t>(machineExitValue()));
        // Only the low byte fits an exit status, while the text shows the full signed value: -1 is
        // printed as -1 and returned as 255, and 256 is returned as 0.
        return static_cast<int>(machineExitValue() & 0xFF);
    case STOP_SIGNAL:
        snprintf(out, size, "%s was received", signalName(outcome.signal));
        return STATUS_SIGNAL_BASE + outcome.signal;
    case STOP_KILL:
        snprintf(out, size, "the debugger killed it");
        return STATUS_DONE;
    case STOP_ERROR:
        describeFault(out, size);
        return STATUS_FAULT;
    default: {
        char position[96];
        describePosition(position, sizeof position);
        snprintf(out, size, "stop code %X (%s)", outcome.code, position);
        return STATUS_FAULT;
    }
    }
}

// The logs that stopped for want of space, as the summary line's last part.
const char* stoppedPart()
{
    // The buffer is static so that the pointer stays valid after the return; the next call
    // overwrites it. With no stopped logs the text is empty and adds nothing to the line.
    static char text[TEXT_SIZE * 4];
    const char* names = logStoppedNames();
    snprintf(text, sizeof text, "%s%s", names[0] ? "; logs stopped, no space left: " : "", names);
    return text;
}

void writeSummary(const char* how, const char* why)
{
    if (!settings.quiet)
        fprintf(stderr, "launcher: %s: %s; report in %s/ps1/app-plugin.log%s\n", how, why, logDirectory(),
                stoppedPart());
}

}

void outcomeReset() { outcome = {}; }

void outcomeStopped(uint32_t code, bool duringBoot)
{
    outcome.stopped = true;
    outcome.duringBoot = duringBoot;
    outcome.code = code;
    if (code == STOP_SIGNAL)
        outcome.signal = platformSignalCaught();
}

void outcomeLoadFailed() { outcome.loadFailed = true; }

// Only the pointer is kept, so the string must live until outcomeFinish has printed it.
void outcomeNotStarted(const char* why) { outcome.notStarted = why; }

// A recorded stop takes precedence over the load and start failures. Among those, a failed load
// decides the reason even when notStarted is set too, and both give STATUS_LOAD.
int outcomeFinish(bool screenshotFailed)
{
    char why[TEXT_SIZE];
    int status = STATUS_DONE;
    if (outcome.stopped) {
        status = describeStop(why, sizeof why);
        writeSummary(outcome.duringBoot ? "the boot stopped" : "run ended", why);
    } else {
        status = outcome.loadFailed || outcome.notStarted ? STATUS_LOAD : STATUS_DONE;
        const char* why = outcome.notStarted ? outcome.notStarted : "nothing was run";
        writeSummary("run not started", outcome.loadFailed ? "a file could not be loaded" : why);
    }
    // A failed screenshot only replaces a status of 0, so a fault, signal or nonzero program value
    // still reaches the caller.
    if (screenshotFailed && status == STATUS_DONE)
        status = STATUS_FAULT;
    return status;
}

void outcomeWindowClosed()
{
    if (!settings.quiet)
        fprintf(stderr, "launcher: run ended: the window was closed; no stop report, the logs are in %s/ps1/%s\n",
                logDirectory(), stoppedPart());
}
