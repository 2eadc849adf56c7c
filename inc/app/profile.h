#pragma once

// A profiler of the program's own functions (`--profile PROGRAM.elf`): the
// ELF's function symbols, read with libelf, and a call tree built from the
// call/return structure (JAL/JALR to a symbol's start, JR ra back to the
// caller), the kernel's services (jumps to 0xA0/0xB0/0xC0) and exceptions as
// frames of their own. Every instruction counts to the innermost frame; at
// the end profile.txt (the top functions) and profile.folded (one line per
// call stack, as flame-graph tools read it) are written.

#include <cstdint>
#include <string>

// Reads the ELF's symbols and checks that it is the program in memory (its
// first loadable segment's bytes at their address). A problem is said in
// one line on standard error and the run goes on without the profile.
bool profileOpen(const char* elfPath);
bool profileActive();
// One instruction, counted to the frame it runs in.
void profileStep();
// profile.txt and profile.folded in directory; the reason when they could not be written.
std::string profileWrite(const std::string& directory);
void profileClose();

// Instructions counted so far (all frames).
uint64_t profileInstructions();
