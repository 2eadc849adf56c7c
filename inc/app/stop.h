#pragma once

#include <cstdint>

// Stop codes with which a module ends the run. The run loops (app/api) catch
// MachineStop: that catch is the exception return point of the CPU record.
constexpr uint32_t STOP_ERROR = 1;
constexpr uint32_t STOP_ESCAPE = 0xDEADFEED;
// The run reached the number of displayed fields asked for with "--frames".
constexpr uint32_t STOP_FRAMES = 2;
// The program ended, through the kernel's exit or by returning from its entry
// point; the value it ended with is machineExitValue().
constexpr uint32_t STOP_EXIT = 3;
// The debugger attached with "--gdb" ended the run (its kill request).
constexpr uint32_t STOP_KILL = 0x6DB;

// The machine stop travels as a C++ exception from the module that meets the
// state it does not handle back to the run loop that armed the return point.
// Unwinding runs destructors, and the path that does not stop costs nothing.
struct MachineStop {
    uint32_t code;
    // A guest exception nobody handles, which CAUSE and EPC describe (not a
    // state some device does not handle): a debugger shows it as a signal.
    bool fault = false;
};

[[noreturn]] void machineStop(uint32_t code);
// Ends the run with STOP_ERROR for a guest exception nobody handles.
[[noreturn]] void machineFault();

// Ends the run with STOP_EXIT, keeping the program's value.
[[noreturn]] void machineExit(uint32_t value);
uint32_t machineExitValue();
