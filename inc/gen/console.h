#pragma once

// The emulator's own progress lines for the terminal (the start-up summary,
// the scheduler's table, the loader's and the drive's lines). They go to
// standard error, so that standard output carries only the program's text,
// and `--quiet` drops them.

extern bool consoleQuiet;

void consolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
