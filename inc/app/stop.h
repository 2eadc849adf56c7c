#pragma once

// Stop codes with which a module ends the run. The run loops (app/api) catch
// MachineStop: that catch is the exception return point of the CPU record.

#include <cstdint>

constexpr uint32_t STOP_ERROR = 1;
constexpr uint32_t STOP_ESCAPE = 0xDEADFEED;
// The run reached the number of displayed fields asked for with "--frames".
constexpr uint32_t STOP_FRAMES = 2;
// The program ended, through the kernel's exit or by returning from its entry
// point; the value it ended with is machineExitValue().
constexpr uint32_t STOP_EXIT = 3;
// SIGINT, SIGTERM or SIGHUP asked the run to end; it ends as Escape ends it.
constexpr uint32_t STOP_SIGNAL = 4;
// The debugger attached with "--gdb" ended the run (its kill request).
constexpr uint32_t STOP_KILL = 0x6DB;

// The machine stop travels as a C++ exception from the module that meets the
// state it does not handle back to the run loop that armed the return point.
// Unwinding runs destructors, and the path that does not stop costs nothing.
struct MachineStop {
    uint32_t code;
};

[[noreturn]] void machineStop(uint32_t code);

// Ends the run with STOP_EXIT, keeping the program's value.
[[noreturn]] void machineExit(uint32_t value);
uint32_t machineExitValue();

// A STOP_ERROR stop whose cause the run's summary line names in plain words;
// the At form also names the address an access touched (bus and address
// errors). A plain machineStop leaves no cause. exception is the code (CAUSE
// bits 2-6) of the guest exception nobody handled behind the stop; none (-1)
// for anything else.
[[noreturn]] void machineFault(const char* cause, int exception = -1);
[[noreturn]] void machineFaultAt(const char* cause, uint32_t address, int exception = -1);
// A STOP_ERROR stop for a state of a device the machine does not handle:
// the reason (device, register, value) goes into the stop report and the
// run's summary line.
[[noreturn]] void machineUnhandled(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The reason of the last machineUnhandled stop, none for any other stop.
const char* machineUnhandledReason();
// The cause of the last stop, none when it named none; address is set only
// for the At form.
const char* machineFaultCause(bool* hasAddress, uint32_t* address);
// The guest exception behind the last stop, -1 when none: a debugger shows it
// as a signal.
int machineFaultException();
