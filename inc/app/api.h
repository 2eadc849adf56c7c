#pragma once

#include <cstdint>

#include "gen/log.h"

#define VANTREL_EXPORT extern "C" __attribute__((visibility("default")))

VANTREL_EXPORT int enter(int count, char** texts);
VANTREL_EXPORT int leave();
VANTREL_EXPORT int genSYSinit();
VANTREL_EXPORT int genSYSterm();
VANTREL_EXPORT int genSYSreset();
VANTREL_EXPORT int genSYSstart();
VANTREL_EXPORT int genSYSload(char* text);

extern LogChannel logPlugin;
extern uint64_t nativeCycles;

// The run loops: 0 when the target or the budget was reached, otherwise the
// stop code that ended the run.
uint32_t runUntilPc(uint32_t target);
uint32_t runSlice(int budget);
// One step of runSlice's loop (an instruction, a branch with its delay slot)
// and the synchronisation that may follow it: the system cycles synchronised,
// 0 between synchronisations. Stops propagate as MachineStop.
uint32_t runStep();
// The run statistics and stop report, written first thing in genSYSterm.
void statsReport();
// Decimal digits of the value and a terminator; returns the end of the digits.
char* u64ToDec(uint64_t value, char* buffer);
