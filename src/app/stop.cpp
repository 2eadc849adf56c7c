// The machine stop: the exception that carries a stop code to the run loop,
// and the value a program ended with.
#include "app/stop.h"

namespace {

uint32_t exitValue = 0;

struct FaultCause {
    const char* text = nullptr;
    bool hasAddress = false;
    uint32_t address = 0;
    int exception = -1;
};

FaultCause fault;

}

void machineStop(uint32_t code)
{
    fault = {};
    throw MachineStop { code };
}

void machineFault(const char* cause, int exception)
{
    fault = { cause, false, 0, exception };
    throw MachineStop { STOP_ERROR };
}

void machineFaultAt(const char* cause, uint32_t address, int exception)
{
    fault = { cause, true, address, exception };
    throw MachineStop { STOP_ERROR };
}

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
    exitValue = value;
    throw MachineStop { STOP_EXIT };
}

uint32_t machineExitValue() { return exitValue; }
