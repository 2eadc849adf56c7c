#pragma once

// Pause and single-field steps for watching a program closely. While the
// machine is paused it does not advance (no instruction, no event, no
// emulated time), the sound device holds, and the window keeps answering:
// its keys, its buttons, repaints and screenshots all work.

#include <cstdint>

// P or Pause in the window: pause at the next vertical blank, or run on.
void pauseToggle();
// Period in the window while paused: let the machine run one more field.
void pauseStep();
bool pausePaused();

// Called at every vertical blank: while paused, and until a step is asked
// for, serves the host (pauseService) and returns when the machine may run
// on, or when Escape is waiting to end the run.
void pauseAtField();

// One round of host service while the machine stands still, for any caller
// that holds the machine (a pause, a debugger at a breakpoint): handles the
// window's events (keys, buttons, F11, F12, repaints with the last picture)
// and waits a few milliseconds. True when Escape is waiting (on the console
// or in the window); it stays waiting for the vertical blank to take. The
// time spent here is counted for pauseTakeHeldTicks.
bool pauseService();

// Host ticks spent in pauseService since the last call: the run loop moves
// the pacer's deadline by them so that the machine does not race to catch up.
uint64_t pauseTakeHeldTicks();

// The run's own steps of every field, in the vertical blank's list: a pause
// or a single-field step holds there, and Escape typed in the terminal ends
// the run (STOP_ESCAPE).
int pauseStepsInit();
int pauseStepsTerm();
