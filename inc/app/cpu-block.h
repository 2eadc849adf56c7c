#pragma once

// The block interpreter: guest code decoded once into blocks (a straight run
// of instructions up to a branch and its delay slot), kept by the physical
// address of their first word and dropped when that code is written. It runs
// exactly as the instruction-at-a-time interpreter (cpuStep), which stays the
// reference and the path for single steps.

#include <cstdint>

// No pc to stop at: blockRun then only stops for synchronisations.
constexpr uint32_t BLOCK_NO_TARGET = 0xFFFFFFFF;

// When set, the run loops step one instruction at a time (a debugger's
// exact single steps and breakpoints); checked once per block.
extern bool cpuStepwise;

int blockInit();
int blockTerm();

// Runs blocks from pc until the run loop must synchronise (slice past 23) or
// pc reaches target, leaving the same state as cpuStep called for each of
// those steps.
void blockRun(uint32_t target);

// After a stop thrown inside a block: sets slice to what the steps taken up
// to the stopping instruction count.
void blockStopped();

// Guest code was written by something other than a CPU store: a DMA transfer,
// the loader or a debugger. Drops the blocks built from those bytes.
void cpuCodeWritten(uint32_t address, uint32_t bytes);
// Drops every block. Safe while a block runs: its operations stay where they
// are until the next block is built.
void cpuCodeFlush();
