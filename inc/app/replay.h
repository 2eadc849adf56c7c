#pragma once

// Recording and replaying a run. A record file (the save-state container)
// holds the state the run started from, every change of a pad's buttons with
// the field and the cycle of the pad read that saw it, and how the run ended.
// A replay starts from that state, gives the pads the recorded buttons at the
// same reads, and reports where the run leaves the recording (the program or
// the machine changed).

#include <cstdint>
#include <string>

#include "gen/statefile.h"

// --record: from here on the pad reads are kept; the start is the machine now.
void replayRecordStart();
// --record: writes the file, with the run's stop code. Answers "" or why it failed.
std::string replayRecordFinish(uint32_t stopCode);

// --replay: reads and checks the file; start receives the state to begin from.
// Answers "" or why the file is refused.
std::string replayOpen(const char* path, StateImage& start);
// The run starts from the machine as it is now (the record's start, or a
// state saved during a replay of it): the changes before now are taken as
// already given.
void replaySeek();
// The fields the recorded run displayed when its stop was one the replay
// cannot meet on its own (the frame limit, Escape, a signal); 0 otherwise.
uint32_t replayFieldLimit();
// --replay: checks the end against the recording. Answers "" when the run
// followed it, or where it left it.
std::string replayFinish(uint32_t stopCode);

// At every pad read, after the host's keys and controllers were taken: kept
// while recording, replaced by the recorded buttons while replaying.
void replayPadRead();
