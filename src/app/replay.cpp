// Record and replay: the pad reads of a run, kept in order with the field
// and cycle of each, and given back to the same reads of a run started from
// the same state.
#include "app/replay.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/cpu-core.h"
#include "app/machine.h"
#include "app/settings.h"
#include "app/state.h"
#include "app/stop.h"
#include "gpu/display.h"

namespace {

// One change of a pad's buttons, at the read that saw it.
struct PadChange {
    uint64_t cycle;
    uint32_t field;
    uint8_t slot;
    uint8_t buttons1;
    uint8_t buttons2;
    // Fills the struct to 16 bytes (8 + 4 + 4 x 1). The changes go to the file as raw memory, and
    // without this byte the struct would end in a padding byte of no set value.
    uint8_t unused;
};

// How and where the recorded run ended. It is stored as raw bytes, so a change to its fields
// changes the file format; replayOpen takes the section only at exactly this size.
struct RunEnd {
    uint64_t cycle;
    uint64_t ramCheck; // of the 2 MB of RAM
    uint32_t fields;
    uint32_t stopCode;
};

uint64_t ramCheck() { return stateChecksum(memBlock + MEM_RAM_OFFSET, MEM_BIOS_OFFSET - MEM_RAM_OFFSET); }

enum Mode { MODE_NONE, MODE_RECORD, MODE_REPLAY };

struct Replay {
    Mode mode = MODE_NONE;
    const char* path = nullptr;
    std::vector<uint8_t> start;     // the starting state's file bytes
    std::vector<PadChange> changes;
    size_t next = 0;                // replay: the next change to give
    uint8_t held[PAD_SLOTS][2];     // the buttons as last recorded or given
    RunEnd end {};
    std::string departure;          // replay: where the run first left the recording
};

Replay replay;

// A pad reports a pressed button as a 0 bit, so 0xFF in both bytes means nothing is pressed.
// Recording and replay both begin from this, so a pad left alone needs no entry.
void resetHeld()
{
    memset(replay.held, 0xFF, sizeof replay.held);
}

// A text already set stays, because what differs after the first departure may only follow from
// it.
void depart(const std::string& why)
{
    if (replay.departure.empty())
        replay.departure = why;
}

std::string at(uint32_t field, uint64_t cycle)
{
    return "field " + std::to_string(field) + ", cycle " + std::to_string(cycle);
}

// The other three codes come from outside the program, so for them replayFieldLimit has to supply
// the end of the replay.
bool stopsByItself(uint32_t code) { return code != STOP_FRAMES && code != STOP_ESCAPE && code != STOP_SIGNAL; }

// A stop from the host's side falls at a host time: the replay cannot meet
// it where it came, only at the end of its field.
bool hostStop(uint32_t code) { return code == STOP_ESCAPE || code == STOP_SIGNAL; }

}

void replayRecordStart()
{
    replay = Replay {};
    replay.mode = MODE_RECORD;
    replay.start = stateBytes();
    resetHeld();
}

std::string replayRecordFinish(uint32_t stopCode)
{
    if (replay.mode != MODE_RECORD)
        return "";
    replay.end = { cpuCycleNow(), ramCheck(), displayFieldCount(), stopCode };
    // replayOpen wants exactly these three sections in this order. They point into replay, which
    // must not change before the file is written.
    std::vector<StateSection> sections = {
        { "start", replay.start.data(), static_cast<uint32_t>(replay.start.size()) },
        { "pads", reinterpret_cast<const uint8_t*>(replay.changes.data()),
          static_cast<uint32_t>(replay.changes.size() * sizeof(PadChange)) },
        { "end", reinterpret_cast<const uint8_t*>(&replay.end), sizeof replay.end },
    };
    std::string problem = stateFileWrite(settings.record, stateBiosCheck(), sections);
    replay.mode = MODE_NONE;
    return problem;
}

// The mode is set only after every check has passed, so a refused file leaves the mode at
// MODE_NONE and the other replay functions do nothing.
std::string replayOpen(const char* path, StateImage& start)
{
    replay = Replay {};
    StateImage file;
    std::string problem = stateFileRead(path, file);
    if (!problem.empty())
        return problem;
    if (file.sections.size() != 3 || file.sections[0].name != "start" || file.sections[1].name != "pads" ||
        file.sections[2].name != "end" || file.sections[1].length % sizeof(PadChange) != 0 ||
        file.sections[2].length != sizeof(RunEnd))
        return "not a vantrel record (a save state?)";
    // start needs its own copy, since file ends with this function.
    start.bytes.assign(file.sections[0].data, file.sections[0].data + file.sections[0].length);
    problem = stateImageParse(start);
    if (problem.empty())
        problem = stateCheck(start);
    if (!problem.empty())
        return "its starting state: " + problem;
    // The division leaves no remainder, as the length was checked above: 48 bytes are 3 changes.
    replay.changes.resize(file.sections[1].length / sizeof(PadChange));
    if (!replay.changes.empty())
        memcpy(replay.changes.data(), file.sections[1].data, file.sections[1].length);
    memcpy(&replay.end, file.sections[2].data, sizeof replay.end);
    // The slot later indexes held and the pads with no further check.
    for (const PadChange& change : replay.changes)
        if (change.slot >= PAD_SLOTS)
            return "the file is damaged (a pad slot out of range)";
    replay.mode = MODE_REPLAY;
    replay.path = path;
    resetHeld();
    return "";
}

// Passes over the changes up to the present cycle without calling them missed, leaving each slot's
// latest buttons in held. With changes at cycles 100, 200 and 300 and the machine at 200, the next
// one to give is that at 300.
void replaySeek()
{
    if (replay.mode != MODE_REPLAY)
        return;
    uint64_t now = cpuCycleNow();
    for (; replay.next < replay.changes.size() && replay.changes[replay.next].cycle <= now; replay.next++) {
        const PadChange& change = replay.changes[replay.next];
        replay.held[change.slot][0] = change.buttons1;
        replay.held[change.slot][1] = change.buttons2;
    }
}

// For a run ended by its frame limit or from the host, this is the field at which it stopped.
// Otherwise it is 0, and the replay is expected to reach the same stop by itself.
uint32_t replayFieldLimit()
{
    return replay.mode == MODE_REPLAY && !stopsByItself(replay.end.stopCode) ? replay.end.fields : 0;
}

std::string replayFinish(uint32_t stopCode)
{
    if (replay.mode != MODE_REPLAY)
        return "";
    uint64_t cycle = cpuCycleNow();
    uint32_t fields = displayFieldCount();
    if (replay.next < replay.changes.size()) {
        const PadChange& missed = replay.changes[replay.next];
        depart("the pad read of " + at(missed.field, missed.cycle) + " never came");
    }
    // After a host stop the end cycle and the memory cannot be expected to agree, so neither is
    // compared. The memory is looked at only when code and cycle agree, as it would surely differ
    // otherwise.
    if (!hostStop(replay.end.stopCode)) {
        if (stopCode != replay.end.stopCode || cycle != replay.end.cycle)
            depart("the recorded run stopped with code " + std::to_string(replay.end.stopCode) + " at " +
                   at(replay.end.fields, replay.end.cycle) + ", this one with code " + std::to_string(stopCode) +
                   " at " + at(fields, cycle));
        else if (ramCheck() != replay.end.ramCheck)
            depart("the memory at the end differs from the recorded run's");
    }
    replay.mode = MODE_NONE;
    return replay.departure;
}

void replayPadRead()
{
    if (replay.mode == MODE_NONE || !sio || !sio->pads[0])
        return;
    uint64_t cycle = cpuCycleNow();
    uint32_t field = displayFieldCount();
    if (replay.mode == MODE_RECORD) {
        for (int slot = 0; slot < PAD_SLOTS; slot++) {
            ps1PAD* pad = sio->pads[slot];
            // Only differences are kept: a button held over 50 reads costs one entry, and its
            // release another.
            if (pad->buttons1 == replay.held[slot][0] && pad->buttons2 == replay.held[slot][1])
                continue;
            replay.changes.push_back({ cycle, field, static_cast<uint8_t>(slot), pad->buttons1, pad->buttons2, 0 });
            replay.held[slot][0] = pad->buttons1;
            replay.held[slot][1] = pad->buttons2;
        }
        return;
    }
    // One read can take several changes, since more than one slot may change at the same cycle.
    // For a read at cycle 700, a change at 600 is late: it is noted as a departure but still
    // given, so the run goes on with the recorded buttons. A change at 800 waits for a later read.
    while (replay.next < replay.changes.size()) {
        const PadChange& change = replay.changes[replay.next];
        if (change.cycle > cycle)
            break;
        if (change.cycle < cycle)
            depart("no pad read at " + at(change.field, change.cycle) + " (the next one came at " + at(field, cycle) +
                   ")");
        replay.held[change.slot][0] = change.buttons1;
        replay.held[change.slot][1] = change.buttons2;
        replay.next++;
    }
    // Written at every read, changed or not, so that buttons set on the pads from elsewhere since
    // the last read do not reach the program.
    for (int slot = 0; slot < PAD_SLOTS; slot++) {
        sio->pads[slot]->buttons1 = replay.held[slot][0];
        sio->pads[slot]->buttons2 = replay.held[slot][1];
    }
}
