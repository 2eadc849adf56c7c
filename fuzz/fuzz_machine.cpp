// The shared machine life and files of the fuzz targets.
#include "fuzz_machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/api.h"
#include "app/cpu-core.h"
#include "app/memmap.h"
#include "app/settings.h"
#include "app/stop.h"
#include "dma/api.h"
#include "gpu/api.h"
#include "gen/path.h"

// A machine is built by the first FuzzMachine and, with reuse on, outlives it: the next
// constructor finds it alive and only resets it. Without reuse, each destructor tears it down. The
// helpers below act on that one global machine, so fuzzRun and fuzzSendList need a live one.
bool fuzzReuseMachine = false;

namespace {

bool machineAlive = false;
int machineUses = 0;

void machineCreate()
{
    // Starting from default settings drops changes made during an earlier machine's life;
    // machineReset leaves the settings alone.
    settings = RunSettings {};
    settings.headless = true;
    settings.unpaced = true;
    // A card file would carry one input's writes into the next.
    settings.noCards = true;
    logOpen(logPlugin, "ps1/app-plugin.log");
    genSYSinit();
    machineAlive = true;
    machineUses = 0;
}

void machineDestroy()
{
    genSYSterm();
    machineAlive = false;
}

void machineReset()
{
    memset(mapPointer(0x80000000), 0, 0x200000);
    memset(mapPointer(0x1F800000), 0, 0x400);
    cpuReset();
    ps1GPUwr32r1814(0x1814, 0x01000000);
    ps1GPUwr32r1814(0x1814, 0x00000000);
    ps1DMAwr32(0x10F0, 0);
    ps1DMAwr32(0x10F4, 0);
    for (uint32_t control : { 0x10A8u, 0x10B8u, 0x10C8u, 0x10E8u })
        ps1DMAwr32(control, 0);
}

}

FuzzMachine::FuzzMachine()
{
    if (fuzzReuseMachine && machineAlive)
        machineReset();
    else
        machineCreate();
}

FuzzMachine::~FuzzMachine()
{
    // The count starts at 0 on creation, so the 1000th destructor call destroys the machine and
    // the next constructor builds a new one.
    if (!fuzzReuseMachine || ++machineUses >= FUZZ_MACHINE_REUSE)
        machineDestroy();
}

void fuzzMachineRelease()
{
    if (machineAlive)
        machineDestroy();
}

void fuzzSendList(uint32_t offset)
{
    try {
        // The control write comes last because it starts the transfer, which needs the channels
        // enabled and the list address in place.
        ps1DMAwr32(0x10F0, 0x08888888);
        ps1DMAwr32(0x10A0, 0x80000000 | offset);
        ps1DMAwr32(0x10A8, 0x01000401);
    } catch (const MachineStop&) {
    }
}

std::string fuzzWriteFile(const char* name, const uint8_t* data, size_t size)
{
    std::string path = std::string(workdir) + "/" + name;
    // The name may contain subdirectories, which are created here.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* file = fopen(path.c_str(), "wb");
    FUZZ_CHECK(file, "cannot write the scratch file %s", path.c_str());
    FUZZ_CHECK(size == 0 || fwrite(data, 1, size, file) == size, "short write of %s", path.c_str());
    FUZZ_CHECK(fclose(file) == 0, "cannot close %s", path.c_str());
    return path;
}

uint32_t fuzzRun(uint32_t pc, int cycles)
{
    cpu->pc = pc;
    return runSlice(cycles);
}

void fuzzPrepareRoot()
{
    // A root that is already set is kept, so repeated calls make no further directories.
    if (rootdir[0] != '\0')
        return;
    // mkdtemp rewrites this array in place and returns a pointer into it, so the path is copied
    // out before returning.
    char pattern[] = "/tmp/vantrel-fuzz-XXXXXX";
    const char* root = mkdtemp(pattern);
    if (!root) {
        perror("mkdtemp");
        exit(1);
    }
    std::filesystem::create_directories(std::filesystem::path(root) / "log" / "ps1" / "data");
    snprintf(rootdir, sizeof rootdir, "%s", root);
    snprintf(workdir, sizeof workdir, "%s", root);
}
