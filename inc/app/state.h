#pragma once

// Save states of the whole machine: every record of the machine root, saved
// as its bytes, section by section, and restored with the few host-side
// fields of each record (open files, function pointers, the schedulers'
// callbacks, the serial port's devices) kept as they are.

#include <string>

#include "gen/statefile.h"

// Writes the machine to the path. Answers "" or why it failed.
std::string stateSave(const char* path);

// The machine as a state file's bytes.
std::vector<uint8_t> stateBytes();
// The boot ROM's check value, as a state file holds it.
uint32_t stateBiosCheck();

// Checks a read image against this machine: the boot ROM in memory and the
// sections' names and lengths. Answers "" or why it is refused.
std::string stateCheck(const StateImage& image);

// Puts the machine in the checked image's state; the block interpreter's
// decoded code is dropped.
void stateApply(StateImage& image);

// Reads, checks and applies; nothing changes unless every check passes.
std::string stateLoad(const char* path);

// The window's slot keys: F5 saves to states/slot-N.state in the run root,
// F7 loads it, F6 / F8 choose the slot 1-9 below / above. The key only asks:
// the run loop serves the request between two slices (stateServeRequest).
void stateKey(int key);
void stateServeRequest();
int stateSlot();
