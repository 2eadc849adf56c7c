// The machine stop: the exception that carries a stop code to the run loop,
// and the value a program ended with.
#include "app/stop.h"

#include <cstdarg>
#include <cstdio>

namespace {

uint32_t exitValue = 0;

// The text pointer is kept, not copied, so a cause must outlive the throw that reports it; a
// string literal does.
struct FaultCause {
    const char* text = nullptr;
    bool hasAddress = false;
    uint32_t address = 0;
    int exception = -1;
};

FaultCause fault;
// An empty string means no message; text beyond 255 characters is cut.
char unhandled[256];

}

// Both records are cleared before the throw, so a handler can't take an earlier stop's reason for
// this one's.
void machineStop(uint32_t code)
{
    fault = {};
    unhandled[0] = '\0';
    throw MachineStop { code };
}

void machineUnhandled(const char* format, ...)
{
    fault = {};
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(unhandled, sizeof unhandled, format, arguments);
    // Must come before the throw, which leaves the function.
    va_end(arguments);
    throw MachineStop { STOP_ERROR };
}

const char* machineUnhandledReason() { return unhandled[0] ? unhandled : nullptr; }

void machineFault(const char* cause, int exception)
{
    unhandled[0] = '\0';
    fault = { cause, false, 0, exception };
    throw MachineStop { STOP_ERROR };
}

void machineFaultAt(const char* cause, uint32_t address, int exception)
{
    unhandled[0] = '\0';
    fault = { cause, true, address, exception };
    throw MachineStop { STOP_ERROR };
}

// Returns null, with false and 0 stored, unless the latest stop was a fault.
const char* machineFaultCause(bool* hasAddress, uint32_t* address)
{
    *hasAddress = fault.hasAddress;
    *address = fault.address;
    return fault.text;
}

int machineFaultException() { return fault.exception; }

void machineExit(uint32_t value)
{
    fault = {};
    unhandled[0] = '\0';
    // Other stops leave this value as it was.
    exitValue = value;
    throw MachineStop { STOP_EXIT };
}

uint32_t machineExitValue() { return exitValue; }
