// What the fuzz targets share: the whole machine created and destroyed around
// one input, a scratch file in the run root, and a MIPS program written from
// input bytes.
#pragma once

#include <cstdint>
#include <string>

#include "fuzz_target.h"

// The machine as genSYSinit builds it, under the current run root; the run
// is headless and unpaced. Building and destroying it (genSYSterm, report
// and dumps included) costs more than most inputs, so with fuzzReuseMachine
// one machine serves many inputs and is reset between them as a program
// could reset it (RAM and scratchpad cleared, CPU reset, GPU and DMA reset
// through their registers), and is built anew every FUZZ_MACHINE_REUSE
// inputs. Without it every input gets a machine of its own.
constexpr int FUZZ_MACHINE_REUSE = 1000;
extern bool fuzzReuseMachine;

struct FuzzMachine {
    FuzzMachine();
    ~FuzzMachine();
    FuzzMachine(const FuzzMachine&) = delete;
    FuzzMachine& operator=(const FuzzMachine&) = delete;
};

// Destroys a machine kept for reuse, so that its logs are closed.
void fuzzMachineRelease();

// Sends the linked list at the RAM offset to the GPU through DMA channel 2,
// all channels enabled first; a machine stop on the way ends the walk.
void fuzzSendList(uint32_t offset);

// Writes bytes to a file of that name in the run root and returns its path.
std::string fuzzWriteFile(const char* name, const uint8_t* data, size_t size);

// Runs the CPU from pc for at most the given number of system cycles; a
// machine stop ends the run early and is the expected outcome of many inputs.
uint32_t fuzzRun(uint32_t pc, int cycles);

// Gives the process a run root of its own when none was set (libFuzzer runs).
void fuzzPrepareRoot();
