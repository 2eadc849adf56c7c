#pragma once

// The block interpreter: guest code decoded once into blocks (a straight run
// of instructions up to a branch and its delay slot), kept by the physical
// address of their first word and dropped when that code is written. It runs
// exactly as the instruction-at-a-time interpreter (cpuStep), which stays the
// reference and the path for single steps.

#include <cstdint>

// No pc to stop at: blockRun then only stops for synchronisations.
constexpr uint32_t BLOCK_NO_TARGET = 0xFFFFFFFF;

int blockInit();
int blockTerm();

// Runs blocks from pc until the run loop must synchronise (slice past 23) or
// pc reaches target, leaving the same state as cpuStep called for each of
// those steps. With a budget (the run loop's cycles left) and no target, a
// synchronisation that only counts (no interrupt pending, no scheduler step
// ending, budget left after it) is done in place, taking its cycles from the
// budget, and the run goes on.
void blockRun(uint32_t target, int64_t* budget = nullptr);

// Exact idle skipping. blockRun ends early when an iteration of a polling
// loop (a branch back onto a block that only reads RAM and computes) changed
// no register: blockIdle then holds, and the loop repeats exactly until an
// event changes something. blockSkipIdle goes through the run loop's
// synchronisations of those iterations without running them, up to budget
// cycles: where no scheduler step ends only the cycle count and the
// countdown move; where one does, it calls synchronise with the machine as
// the loop leaves it there, and goes on only while no interrupt is due and
// an iteration still changes nothing. It leaves pc, slice and the registers
// where the real run would be and answers the cycles synchronised.
bool blockIdle();
int64_t blockSkipIdle(int64_t budget, uint32_t (*synchronise)());
// System cycles skipped so far, for tests and statistics.
uint64_t blockIdleSkipped();

// Steps of the running block up to and including the instruction at pc
// that slice does not count yet (it counts a block's steps when it lands);
// 0 between blocks.
uint32_t blockStepsUncounted();

// After a stop thrown inside a block: sets slice to what the steps taken up
// to the stopping instruction count.
void blockStopped();

// Guest code was written by something other than a CPU store: a DMA transfer,
// the loader or a debugger. Drops the blocks built from those bytes.
void cpuCodeWritten(uint32_t address, uint32_t bytes);
// Drops every block. Safe while a block runs: its operations stay where they
// are until the next block is built.
void cpuCodeFlush();
