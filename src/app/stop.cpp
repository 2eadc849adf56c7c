// The machine stop: the exception that carries a stop code to the run loop,
// and the value a program ended with.
#include "app/stop.h"

namespace {

uint32_t exitValue = 0;

}

void machineStop(uint32_t code) { throw MachineStop { code }; }

void machineFault() { throw MachineStop { STOP_ERROR, true }; }

void machineExit(uint32_t value)
{
    exitValue = value;
    throw MachineStop { STOP_EXIT };
}

uint32_t machineExitValue() { return exitValue; }
