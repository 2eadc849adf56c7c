#pragma once

// The debugger link ("--gdb PORT"): gdb's remote serial protocol served on a
// loopback port. While a debugger is attached the machine runs one
// instruction at a time with breakpoint and watchpoint checks; once it has
// detached the run loop's own path runs again. Everything happens on the
// machine's thread; nothing waits on the debugger except a paused machine.

#include <cstdint>

#include "gen/log.h"

// "ps1/gdb.log": connections, stops and refused requests.
extern LogChannel logGDB;

enum GdbAction : int {
    GDB_ACTION_NONE,   // nothing for the machine to do
    GDB_ACTION_RESUME, // continue or step
    GDB_ACTION_STOP,   // the interrupt byte stopped a running machine
    GDB_ACTION_KILL,   // end the run
    GDB_ACTION_DETACH, // the debugger detached or its connection closed
};

// Creates the link's record; 0 on success.
int gdbCreate();
// Closes every connection (telling a debugger that waits for the machine how
// the run ended) and releases the record.
void gdbDestroy(uint32_t code);
// Creates the record and listens, telling the user on standard error; false
// (and nothing left open) when the port cannot be taken.
bool gdbOpen(uint16_t port);
// Listens on 127.0.0.1:port; the machine stays paused until a debugger
// attaches. False when the port cannot be taken.
bool gdbListen(uint16_t port);
// Takes an open connection as the attached debugger; the machine is paused.
void gdbAttach(int connection);
// One paced slice under the link: serves a paused machine, runs an attached
// one checked instruction by instruction, a detached one as runSlice does.
// 0 or the stop code that ends the run.
uint32_t gdbRunSlice(int budget);
// True once after the machine was paused: the pacing starts afresh instead of
// catching up the time it stood still.
bool gdbTakeResynchronise();
// Handles what the debugger has sent so far without waiting and applies it
// to the link's state (the next gdbRunSlice acts on it); tells the first
// action taken.
GdbAction gdbPoll();
