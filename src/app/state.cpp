// Save states: the machine root's records as sections, the host-side fields
// each keeps across a restore, and the window's slot keys.
#include "app/state.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/cpu-block.h"
#include "app/machine.h"
#include "gen/console.h"
#include "gen/path.h"
#include "gpu/gui/window.h"
#include "platform/keys.h"

namespace {

// Bytes of a record that a restore leaves as they are in the running machine.
struct KeptField {
    size_t offset;
    size_t size;
};

struct RecordSection {
    const char* name;
    size_t offset; // of the record in the machine root
    size_t size;
    std::vector<KeptField> kept;
};

#define KEEP(type, member) KeptField { offsetof(type, member), sizeof(type::member) }
#define RECORD(name, member) name, offsetof(ps1Machine, member), sizeof(ps1Machine::member)

// A scheduler's event names and callbacks are the build's own addresses.
std::vector<KeptField> schedulerKept()
{
    std::vector<KeptField> kept;
    for (int slot = 0; slot < SCHED_SLOTS; slot++) {
        size_t event = offsetof(Scheduler, events) + slot * sizeof(SchedEvent);
        kept.push_back({ event + offsetof(SchedEvent, name), sizeof(SchedEvent::name) });
        kept.push_back({ event + offsetof(SchedEvent, callback), sizeof(SchedEvent::callback) });
    }
    return kept;
}

// Every record of the machine root, in its order. A record added to the root
// needs its line here; a field added to a record is saved as it is.
const std::vector<RecordSection>& recordSections()
{
    static const std::vector<RecordSection> sections = {
        { RECORD("cpu", cpu), { KEEP(ps1CPU, sched), KEEP(ps1CPU, stepwise) } },
        { RECORD("cpu-sched", cpuSched), schedulerKept() },
        { RECORD("rtc", rtc), { KEEP(ps1RTC, sched) } },
        { RECORD("rtc-sched", rtcSched), schedulerKept() },
        { RECORD("dma", dma), { KEEP(ps1DMA, devices) } },
        { RECORD("mdec", mdec), {} },
        { RECORD("gpu", gpu), {} },
        { RECORD("gte", gte), {} },
        { RECORD("cdu", cdu), {} },
        { RECORD("cdu-iso", iso), { KEEP(ps1CDUiso, hdlFile), KEEP(ps1CDUiso, hdlSub) } },
        { RECORD("cdu-xa", xa), {} },
        { RECORD("sio", sio),
          { KEEP(ps1SIO, selected), KEEP(ps1SIO, pads), KEEP(ps1SIO, cards), KEEP(ps1SIO, keyMap) } },
        { RECORD("sio-pads", pads), {} },
        { RECORD("sio2", sio2), {} },
        { RECORD("spu", spu), { KEEP(ps1SPU, pcmDump), KEEP(ps1SPU, cdAudio) } },
        { RECORD("tty", tty), {} },
        { RECORD("memory", memory), {} },
    };
    return sections;
}

uint8_t* recordAt(const RecordSection& section) { return reinterpret_cast<uint8_t*>(machineRoot()) + section.offset; }

// The boot ROM as it is in memory: what a state must be restored onto.
uint32_t biosCheck()
{
    uint64_t sum = stateChecksum(memBlock + MEM_BIOS_OFFSET, MEM_IO_OFFSET - MEM_BIOS_OFFSET);
    return static_cast<uint32_t>(sum ^ sum >> 32);
}

// The device the serial port had selected, as an index of its pads (-1 none),
// taken from the saved record, whose pointers are of the run that saved it.
int savedSelection(const uint8_t* saved)
{
    ps1SIO record;
    memcpy(&record, saved, sizeof record);
    for (int slot = 0; slot < PAD_SLOTS; slot++)
        if (record.selected && record.selected == record.pads[slot])
            return slot;
    return -1;
}

int slot = 1;
enum Request { REQUEST_NONE, REQUEST_SAVE, REQUEST_LOAD };
Request request = REQUEST_NONE;

std::string slotPath()
{
    std::string directory = std::string(workdir) + "/states";
    mkdir(directory.c_str(), 0777);
    return directory + "/slot-" + std::to_string(slot) + ".state";
}

std::vector<StateSection> machineSections()
{
    std::vector<StateSection> sections;
    for (const RecordSection& section : recordSections())
        sections.push_back({ section.name, recordAt(section), static_cast<uint32_t>(section.size) });
    return sections;
}

}

std::string stateSave(const char* path) { return stateFileWrite(path, biosCheck(), machineSections()); }

std::vector<uint8_t> stateBytes() { return stateFileBytes(biosCheck(), machineSections()); }

uint32_t stateBiosCheck() { return biosCheck(); }

std::string stateCheck(const StateImage& image)
{
    if (image.biosCheck != biosCheck())
        return "it was saved with another boot ROM";
    const std::vector<RecordSection>& expected = recordSections();
    if (image.sections.size() != expected.size())
        return "its sections do not match this machine";
    for (size_t n = 0; n < expected.size(); n++)
        if (image.sections[n].name != expected[n].name || image.sections[n].length != expected[n].size)
            return "its section '" + image.sections[n].name + "' does not match this machine";
    return "";
}

void stateApply(StateImage& image)
{
    const std::vector<RecordSection>& expected = recordSections();
    int selection = -1;
    for (size_t n = 0; n < expected.size(); n++) {
        const RecordSection& section = expected[n];
        uint8_t* saved = image.bytes.data() + (image.sections[n].data - image.bytes.data());
        uint8_t* live = recordAt(section);
        if (live == reinterpret_cast<uint8_t*>(sio))
            selection = savedSelection(saved);
        for (const KeptField& field : section.kept)
            memcpy(saved + field.offset, live + field.offset, field.size);
        memcpy(live, saved, section.size);
    }
    sio->selected = selection >= 0 ? sio->pads[selection] : nullptr;
    cpuCodeFlush();
}

std::string stateLoad(const char* path)
{
    StateImage image;
    std::string problem = stateFileRead(path, image);
    if (problem.empty())
        problem = stateCheck(image);
    if (problem.empty())
        stateApply(image);
    return problem;
}

void stateKey(int key)
{
    switch (key) {
    case PLATFORM_KEY_F5:
        request = REQUEST_SAVE;
        break;
    case PLATFORM_KEY_F7:
        request = REQUEST_LOAD;
        break;
    case PLATFORM_KEY_F6:
        slot = slot > 1 ? slot - 1 : 9;
        windowShowSlot(slot);
        break;
    case PLATFORM_KEY_F8:
        slot = slot < 9 ? slot + 1 : 1;
        windowShowSlot(slot);
        break;
    default:
        break;
    }
}

void stateServeRequest()
{
    Request served = request;
    request = REQUEST_NONE;
    if (served == REQUEST_NONE)
        return;
    std::string path = slotPath();
    std::string problem = served == REQUEST_SAVE ? stateSave(path.c_str()) : stateLoad(path.c_str());
    if (!problem.empty())
        fprintf(stderr, "launcher: cannot %s the state '%s': %s\n", served == REQUEST_SAVE ? "save" : "load",
                path.c_str(), problem.c_str());
    else
        consolePrint("state %s: %s\n", served == REQUEST_SAVE ? "saved" : "loaded", path.c_str());
}

int stateSlot() { return slot; }
