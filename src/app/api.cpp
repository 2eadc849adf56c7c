// The plugin frame: exports, the order in which the machine is created, booted,
// loaded, run and destroyed, and the paced run loop.
#include "app/api.h"

#include <cstdio>
#include <iterator>
#include <cstring>

#include "app/cpu-core.h"
#include "app/fileio.h"
#include "app/memmap.h"
#include "app/pacing.h"
#include "app/settings.h"
#include "dma/api.h"
#include "gpu/api.h"
#include "gpu/display.h"
#include "gpu/gui/dib.h"
#include "gte/api.h"
#include "gen/file.h"
#include "gen/memory.h"
#include "gen/path.h"
#include "gen/timer.h"
#include "sys/counters.h"

constexpr const char* LOG_SOURCE = "src/app/api";

LogChannel logPlugin;
uint64_t nativeCycles = 0;
uint64_t sliceCycles = 0;

namespace {

constexpr uint32_t BOOT_BREAK = 0x80030000;
constexpr uint32_t SLICE_CYCLES = 677376;
constexpr uint32_t CYCLES_PER_INSTRUCTION = 3;
constexpr uint32_t SYNC_AFTER = 23;

using CreateOperation = int (*)();

// The machine is created in this order and destroyed in the reverse one.
struct ModuleLife {
    CreateOperation create;
    CreateOperation destroy;
};

const ModuleLife modules[] = {
    { mapInit, mapTerm },
    { cpuInit, cpuTerm },
    { dmaInit, dmaTerm },
    { gpuInit, gpuTerm },
    { dibInit, dibTerm },
    { gteInit, gteTerm },
    { rtcInit, rtcTerm },
};

// Brings the scheduler, the interrupt check and the cycle count up to date
// with the instructions executed since the last synchronisation.
inline uint32_t synchronise()
{
    uint32_t elapsed = cpu->slice * CYCLES_PER_INSTRUCTION;
    cpuCheckIrq();
    schedAdvance(cpu->sched, static_cast<int32_t>(elapsed));
    cpu->cycles += elapsed;
    cpu->slice = 0;
    return elapsed;
}

}

int enter(int count, char** texts)
{
    uint64_t crc = fileCrc(texts[0]);
    pathSplit(texts[0]);
    pathSetWorkdir(texts[1]);
    bool pathCut = pathTakeTruncated();
    memOpen("ps1/app-usage-memory.log");
    timerCalibrate();
    logOpen(logPlugin, "ps1/app-plugin.log");
    LOG_PRINT(logPlugin, "sysname : %s", appname);
    LOG_PRINT(logPlugin, "rootdir : %s", rootdir);
    LOG_PRINT(logPlugin, "workdir : %s", workdir);
    LOG_PRINT(logPlugin, "crcsum  : %s", crcText(crc));
    if (pathCut)
        LOG_PRINT(logPlugin, "a path was too long and has been cut");
    settingsLoad(count, texts);
    return 0;
}

int leave()
{
    timerTerm();
    memReport();
    pathTerm();
    return 0;
}

int genSYSinit()
{
    int result = 0;
    for (const ModuleLife& module : modules)
        result |= module.create();
    return result;
}

int genSYSterm()
{
    displayWriteScreenshot();
    int result = 0;
    for (size_t i = std::size(modules); i-- > 0;)
        result |= modules[i].destroy();
    return result;
}

int genSYSreset()
{
    char path[PATH_JOIN_SIZE];
    snprintf(path, sizeof path, "%s", pathJoin(workdir, "rom/null"));
    fioLoad(path, FIO_PAR, 0x1F000000);
    snprintf(path, sizeof path, "%s", pathJoin(workdir, "rom/scph1001"));
    fioLoad(path, FIO_ROM, 0xBFC00000);
    uint32_t result = runUntilPc(BOOT_BREAK);
    LOG_PRINT(logPlugin, "%08X = %08X\n", cpu->pc, cpu->cp0[CP0_BPC]);
    if (cpu->pc == cpu->cp0[CP0_BPC]) {
        LOG_PRINT(logPlugin, "execution breakpoint\n");
        cpu->pc = 0x00000040;
    }
    return static_cast<int>(result);
}

int genSYSload(char* text)
{
    uint32_t address = 0xFFFFFFFF;
    char* at = strchr(text, '@');
    if (at) {
        *at = '\0';
        unsigned value = 0;
        if (sscanf(at + 1, "%X", &value) == 1)
            address = value;
    }
    fprintf(stderr, "loading.. '%s' @ %X\n", text, address);
    fioLoad(text, fioDetect(text), address);
    return 0;
}

int genSYSstart()
{
    cpu->cycles = 0;
    nativeCycles = timerTicks();
    sliceCycles = SLICE_CYCLES;
    displayStartRun();
    Pacer pacer;
    pacerStart(pacer, timerTicks(), cpuKHz);
    uint32_t result = 0;
    while (result == 0) {
        pacerNextDeadline(pacer);
        result = runSlice(SLICE_CYCLES);
        if (result == 0 && !settings.unpaced)
            pacerWait(pacer, timerTicks);
    }
    nativeCycles = timerTicks() - nativeCycles;
    return static_cast<int>(result);
}

uint32_t runUntilPc(uint32_t target)
{
    cpu->cycles = 0;
    try {
        while (cpu->pc != target) {
            cpuStep();
            if (cpu->slice > SYNC_AFTER)
                synchronise();
        }
    } catch (const MachineStop& stop) {
        return stop.code;
    }
    return 0;
}

uint32_t runSlice(int budget)
{
    try {
        int64_t left = budget;
        while (left > 0) {
            cpuStep();
            if (cpu->slice > SYNC_AFTER)
                left -= synchronise();
        }
    } catch (const MachineStop& stop) {
        return stop.code;
    }
    return 0;
}
