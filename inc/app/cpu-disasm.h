#pragma once

// The R3000A disassembler and the register names it shares with the stop
// report.
#include <cstdint>

// One line for an instruction word at an address, into out
// (at least 64 bytes).
int cpuDisasm(uint32_t pc, uint32_t word, char* out);

// Register names shared by the disassembler and the stop report.
extern const char* const cpuGprNames[32];
extern const char* const cpuCp0Names[32];
extern const char* const gteDataNames[32];
extern const char* const gteCtrlNames[32];
