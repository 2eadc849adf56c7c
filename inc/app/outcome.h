#pragma once

// How the run ended, as the user sees it: one summary line on standard error
// (unless "--quiet") and the launcher's exit status.
//
// Exit status: 0 for a run that ended as asked (frame limit, Escape, window
// closed); the program's value, low 8 bits, when it ended through exit or by
// returning; 1 for a guest fault or a state the machine does not handle (and
// for a screenshot that could not be written); 2 when a file named could not
// be loaded; 128 + the signal number when a signal ended it.

#include <cstdint>

// A new machine: nothing has happened yet.
void outcomeReset();
// The boot (genSYSreset) or the run (genSYSstart) ended with this stop code.
void outcomeStopped(uint32_t code, bool duringBoot);
// A file named on the command line could not be loaded.
void outcomeLoadFailed();
// The run could not start (ends with status 2); why is a static text.
void outcomeNotStarted(const char* why);
// Writes the summary line and answers the exit status; called once the stop
// report is written, while the machine still exists.
int outcomeFinish(bool screenshotFailed);
// The display window was closed: the process ends without a stop report.
void outcomeWindowClosed();
