// The plugin frame: exports, the order in which the machine is created, booted,
// loaded, run and destroyed, and the paced run loop.
#include "app/api.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>

#include "app/argfile.h"
#include "app/cpu-block.h"
#include "app/cpu-core.h"
#include "app/fileio.h"
#include "app/machine.h"
#include "app/meter.h"
#include "app/memmap.h"
#include "app/outcome.h"
#include "app/pacing.h"
#include "app/pause.h"
#include "app/profile.h"
#include "app/respond.h"
#include "app/replay.h"
#include "app/settings.h"
#include "app/state.h"
#include "cdu/api.h"
#include "dma/api.h"
#include "gdb/api.h"
#include "gen/console.h"
#include "gpu/api.h"
#include "gpu/cost.h"
#include "gpu/display.h"
#include "gpu/gui/dib.h"
#include "gpu/gui/status.h"
#include "gpu/gui/vram.h"
#include "gpu/table.h"
#include "gen/fieldwork.h"
#include "gen/file.h"
#include "gen/memory.h"
#include "gen/path.h"
#include "gen/timer.h"
#include "gte/api.h"
#include "mdec/api.h"
#include "platform/keyboard.h"
#include "platform/signals.h"
#include "sio/api.h"
#include "sio/port2.h"
#include "sio/card.h"
#include "spu/api.h"
#include "sys/counters.h"
#include "tty/api.h"

constexpr const char* LOG_SOURCE = "src/app/api";

LogChannel logPlugin;
uint64_t nativeCycles = 0;

namespace {

constexpr uint32_t BOOT_BREAK = 0x80030000;
// System cycles per paced slice: 20 ms of the 33868800 Hz clock.
constexpr uint32_t SLICE_CYCLES = 677376;
constexpr uint32_t SYNC_AFTER = 23;
// Turns of the run loop between two looks at the host's requests.
constexpr uint32_t RESPOND_TURNS = 64;
// Where a raw image started without a PS-X EXE has its stack.
constexpr uint32_t RAW_START_STACK = 0x801FFF00;

// What the files named so far ask of the start: a PS-X EXE sets the CPU's
// registers itself; raw images alone start at the last one's address.
struct LoadedFiles {
    bool exe;
};

LoadedFiles loaded;

// The state --load-state names (or the start of the --replay record), read
// and checked at the reset, put in place when the run starts (after the
// run's own counts were reset).
std::optional<StateImage> startState;
bool stateSavedAt = false;
// The replay left its recording: the run ends with status 1.
bool replayDeparted = false;

// A state the run cannot start from ends it before anything ran, with status 2.
int checkStartState()
{
    startState.emplace();
    std::string problem;
    bool replaying = settings.replay != nullptr;
    if (replaying)
        problem = replayOpen(settings.replay, *startState);
    // With a replay, a state saved during it starts the replay there.
    if (problem.empty() && settings.loadState) {
        replaying = false;
        problem = stateFileRead(settings.loadState, *startState);
        if (problem.empty())
            problem = stateCheck(*startState);
    }
    if (problem.empty())
        return 0;
    startState.reset();
    fprintf(stderr, "launcher: cannot %s '%s': %s\n", replaying ? "replay" : "load the state",
            replaying ? settings.replay : settings.loadState, problem.c_str());
    outcomeLoadFailed();
    return 1;
}

// The end of a recorded or replayed run.
void finishReplay(uint32_t stopCode)
{
    if (settings.record) {
        std::string problem = replayRecordFinish(stopCode);
        if (!problem.empty())
            fprintf(stderr, "launcher: cannot write the record '%s': %s\n", settings.record, problem.c_str());
    }
    if (settings.replay) {
        std::string departure = replayFinish(stopCode);
        if (!departure.empty()) {
            replayDeparted = true;
            fprintf(stderr, "launcher: replay: the run left the recording: %s\n", departure.c_str());
            LOG_PRINT(logPlugin, "replay: the run left the recording: %s", departure.c_str());
        } else {
            LOG_PRINT(logPlugin, "replay: the run followed the recording to its end");
        }
    }
}

// Between two slices: the state --save-state-at asks for, and the window's
// slot keys.
void serveStates()
{
    if (settings.saveStateAt && !stateSavedAt && displayFieldCount() >= settings.saveStateAt) {
        stateSavedAt = true;
        std::string problem = stateSave(settings.saveStateFile);
        if (!problem.empty())
            fprintf(stderr, "launcher: cannot save the state '%s': %s\n", settings.saveStateFile, problem.c_str());
        else
            consolePrint("state saved at field %u: %s\n", displayFieldCount(), settings.saveStateFile);
    }
    stateServeRequest();
}

using CreateOperation = int (*)();

// The machine is created in this order and destroyed in the reverse one.
struct ModuleLife {
    CreateOperation create;
    CreateOperation destroy;
};

const ModuleLife modules[] = {
    { machineInit, machineTerm },
    { mapInit, mapTerm },
    { cpuInit, cpuTerm },
    { cduInit, cduTerm },
    { dmaInit, dmaTerm },
    { mdecInit, mdecTerm },
    { gpuInit, gpuTerm },
    { dibInit, dibTerm },
    { gteInit, gteTerm },
    { sioInit, sioTerm },
    { sio2Init, sio2Term },
    { spuInit, spuTerm },
    { rtcInit, rtcTerm },
    { ttyInit, ttyTerm },
    { pauseStepsInit, pauseStepsTerm },
};

// The cycles the CPU waited inside an access, up to CPU_STALL_STEP of them,
// one event at a time: each event due meanwhile sees the cycle count of its
// own time.
uint32_t wait()
{
    uint32_t waited = 0;
    while (cpu->stall > 0 && waited < CPU_STALL_STEP) {
        int32_t toEvent = std::max(cpu->sched->countdown, 1);
        uint32_t step = std::min({ cpu->stall, static_cast<uint32_t>(toEvent), CPU_STALL_STEP - waited });
        cpu->stall -= step;
        cpu->cycles += step;
        waited += step;
        schedAdvance(cpu->sched, static_cast<int32_t>(step));
    }
    return waited;
}

// Brings the scheduler, the interrupt check and the cycle count up to date
// with the instructions executed since the last synchronisation and the
// cycles the CPU waited meanwhile.
uint32_t synchronise()
{
    uint32_t elapsed = cpu->slice * CPU_CYCLES_PER_STEP;
    cpuCheckIrq();
    schedAdvance(cpu->sched, static_cast<int32_t>(elapsed));
    cpu->cycles += elapsed;
    cpu->slice = 0;
    return cpu->stall ? elapsed + wait() : elapsed;
}

char* u64ToDecDigits(uint64_t value, char* buffer)
{
    if (value > 9)
        buffer = u64ToDecDigits(value / 10, buffer);
    *buffer = static_cast<char>('0' + value % 10);
    return buffer + 1;
}

// Share of the host time, in single precision; a run that was never started
// took no host time, so it has no share to show.
void logShare(const char* name, uint64_t ticks, uint64_t native)
{
    char digits[24];
    u64ToDec(ticks, digits);
    if (native == 0) {
        LOG_PRINT(logPlugin, "%s : %12s (--.--%%)", name, digits);
        return;
    }
    float share = static_cast<float>(ticks) * 100.0f / static_cast<float>(native);
    LOG_PRINT(logPlugin, "%s : %12s (%1.2f%%)", name, digits, share);
}

void logStopPosition()
{
    const uint8_t* code = mapPointer(cpu->pc);
    if (!code) {
        LOG_PRINT(logPlugin, "stopped at %08X", cpu->pc);
        return;
    }
    uint32_t word;
    memcpy(&word, code, sizeof word);
    char text[64];
    cpuDisasm(cpu->pc, word, text);
    LOG_PRINT(logPlugin, "stopped at");
    LOG_PRINT(logPlugin, "%08X: %08X: %s", cpu->pc, word, text);
}

void logRegisters()
{
    LOG_PRINT(logPlugin, "register dump");
    for (int i = 0; i < 32; i++)
        LOG_PRINT(logPlugin, "%-6s:%08X  %-6s:%08X    %-6s:%08X  %-6s:%08X", cpuGprNames[i], cpu->gpr[i],
                  cpuCp0Names[i], cpu->cp0[i], gteDataNames[i], gteRegisterWord(32 + i), gteCtrlNames[i],
                  gteRegisterWord(i));
}

void logPacketCounts()
{
    char digits[24];
    for (int code = 0; code < 256; code++) {
        if (gpu->packetCount[code] == 0)
            continue;
        u64ToDec(gpu->packetTicks[code], digits);
        LOG_PRINT(logPlugin, "GPU[%02X]:%-10dtme:%s", code, gpu->packetCount[code], digits);
    }
}

}

char* u64ToDec(uint64_t value, char* buffer)
{
    char* end = u64ToDecDigits(value, buffer);
    *end = '\0';
    return end;
}

void statsReport()
{
    uint64_t systemCycles = cpu->cycles;
    uint64_t native = nativeCycles;
    char digits[24];
    u64ToDec(systemCycles, digits);
    double systemSeconds = static_cast<uint32_t>((systemCycles * 10) / 338688) / 1000.0;
    LOG_PRINT(logPlugin, "system-cycles-cpu : %12s (~%1.3f s)", digits, systemSeconds);
    u64ToDec(native, digits);
    double nativeSeconds = cpuKHz ? static_cast<uint32_t>(native / cpuKHz) / 1000.0 : 0.0;
    LOG_PRINT(logPlugin, "native-cycles-cpu : %12s (~%1.3f s)", digits, nativeSeconds);
    logShare("native-cycles-gpu", gpu->ticks, native);
    logShare("native-cycles-spu", spu->ticks, native);
    u64ToDec(systemCycles ? native / systemCycles : 0, digits);
    LOG_PRINT(logPlugin, "native-to-system  : %12s (%d max)", digits, static_cast<int>(cpuKHz / 33868));
    // The fast rules are the default and go unsaid.
    if (settings.accurate)
        LOG_PRINT(logPlugin, "rules             : accurate (--accurate: the console's drawing rules)");
    LOG_PRINT(logPlugin, "%s", "");
    logStopPosition();
    LOG_PRINT(logPlugin, "%s", "");
    logRegisters();
    logPacketCounts();
}

int enter(int count, char** texts)
{
    uint64_t crc = fileCrc(texts[0]);
    pathSplit(texts[0]);
    pathSetWorkdir(texts[1]);
    bool pathCut = pathTakeTruncated();
    settingsLoad(count, texts);
    settingsReadFile(settings.keys ? settings.keys : pathConfigFile("vantrel.ini").c_str(), &settings);
    consoleQuiet = settings.quiet;
    static const char* const LOG_SUBDIRECTORIES[] = { "ps1", "ps1/data", nullptr };
    std::string logBase = settings.logs ? std::string(settings.logs) + "/sys" : logDefaultBase(rootdir, "/sys");
    std::string logProblem = logMakeDirectories(logBase.c_str(), LOG_SUBDIRECTORIES);
    if (!logProblem.empty())
        fprintf(stderr, "launcher: %s\n", logProblem.c_str());
    logSetBase(logBase.c_str());
    logClaimDirectory(LOG_SUBDIRECTORIES);
    logSetLimit(settings.logLimit);
    logDropChannels(settings.logDropped);
    memOpen("ps1/app-usage-memory.log");
    timerCalibrate();
    logOpen(logPlugin, "ps1/app-plugin.log");
    LOG_PRINT(logPlugin, "sysname : %s", appname);
    LOG_PRINT(logPlugin, "rootdir : %s", rootdir);
    LOG_PRINT(logPlugin, "workdir : %s", workdir);
    LOG_PRINT(logPlugin, "crcsum  : %s", crcText(crc));
    if (pathCut)
        LOG_PRINT(logPlugin, "a path was too long and has been cut");
    platformSignalsCatch();
    return 0;
}

int leave()
{
    timerTerm();
    memReport();
    pathTerm();
    // The console's signal handlers were installed over ours, and ours over
    // the logs' bus-error handler: each goes in turn, so that each puts back
    // what was there before it and none of this library's stays behind.
    keyboardRelease();
    platformSignalsRelease();
    logReleaseDirectory();
    return 0;
}

int genSYSinit()
{
    outcomeReset();
    loaded = {};
    startState.reset();
    stateSavedAt = false;
    replayDeparted = false;
    int result = 0;
    for (const ModuleLife& module : modules)
        result |= module.create();
    return result;
}

// Answers the exit status of the run (the OR of the destroy results is 0
// whenever every device went away; a failure there makes it 1).
int genSYSterm()
{
    statsReport();
    bool screenshotFailed = !displayWriteScreenshot();
    screenshotFailed = !vramWriteShot() || screenshotFailed;
    int status = outcomeFinish(screenshotFailed);
    // A replay that left its recording failed, whatever the program answered.
    if (replayDeparted)
        status = 1;
    int result = 0;
    for (size_t i = std::size(modules); i-- > 0;)
        result |= modules[i].destroy();
    return result != 0 && status == 0 ? 1 : status;
}

// A card file that another run holds refuses this run before the boot.
int genSYSreset()
{
    if (cardRefusedRun()) {
        outcomeLoadFailed();
        return 1;
    }
    char path[PATH_JOIN_SIZE];
    snprintf(path, sizeof path, "%s", pathJoin(workdir, "rom/null"));
    fioLoad(path, FIO_PAR, 0x1F000000);
    snprintf(path, sizeof path, "%s", settings.bios ? settings.bios : pathJoin(workdir, "rom/scph1001"));
    fioLoad(path, FIO_ROM, 0xBFC00000);
    if (settings.loadState || settings.replay)
        return checkStartState();
    uint32_t result = runUntilPc(BOOT_BREAK);
    if (result != 0)
        outcomeStopped(result, true);
    LOG_PRINT(logPlugin, "%08X = %08X\n", cpu->pc, cpu->cp0[CP0_BPC]);
    if (cpu->pc == cpu->cp0[CP0_BPC]) {
        LOG_PRINT(logPlugin, "execution breakpoint\n");
        cpu->pc = 0x00000040;
    }
    return static_cast<int>(result);
}

// The text is cut at its last "@" when a valid address follows it. A file
// that cannot be placed is named on standard error and the answer is 1; the
// optional rom/libps is only logged.
int genSYSload(char* text)
{
    // The state holds the memory the files would fill.
    if (settings.loadState || settings.replay)
        return 0;
    ArgFile file = argfileParse(text);
    text[file.pathLength] = '\0';
    uint32_t address = file.address;
    consolePrint("loading.. '%s' @ %X\n", text, address);
    FileKind kind = fioDetect(text);
    int result = fioLoad(text, kind, address);
    if (strcmp(text, pathJoin(workdir, "rom/libps")) == 0)
        return 0;
    if (result != 0) {
        fprintf(stderr, "launcher: cannot load '%s': %s\n", text, fioFailure());
        outcomeLoadFailed();
        return 1;
    }
    statusSetProgram(text);
    if (kind == FIO_EXE)
        loaded.exe = true;
    if (kind == FIO_BIN && !loaded.exe) {
        cpu->pc = address;
        cpu->gpr[29] = RAW_START_STACK;
    }
    return 0;
}

namespace {

void writeProfile()
{
    if (!profileActive())
        return;
    std::string problem = profileWrite(workdir);
    if (!problem.empty())
        fprintf(stderr, "launcher: profile: %s\n", problem.c_str());
    else
        consolePrint("profile: %s/profile.txt, %s/profile.folded\n", workdir, workdir);
    profileClose();
}

void writeRunStats()
{
    if (!settings.stats && !settings.profile)
        return;
    std::string problem = meterWritePlot(workdir);
    if (!problem.empty())
        fprintf(stderr, "launcher: run-stats: %s\n", problem.c_str());
    else
        consolePrint("run-stats: %s/run-stats.png\n", workdir);
}

// One instruction of a stepwise run, through the profiler when it counts.
void stepOne()
{
    if (profileActive())
        profileStep();
    else
        cpuStep();
}

}

int genSYSstart()
{
    bool debugging = settings.gdbPort != 0;
    if (debugging && !gdbOpen(settings.gdbPort)) {
        LOG_PRINT(logPlugin, "run not started: the debugger's port could not be opened");
        outcomeNotStarted("the debugger's port could not be opened");
        return 2;
    }
    cpuRestartCycleCount();
    gpuTimeReset();
    nativeCycles = timerTicks();
    displayStartRun();
    if (startState) {
        stateApply(*startState);
        startState.reset();
    }
    if (settings.replay) {
        replaySeek();
        if (!settings.frames)
            settings.frames = replayFieldLimit();
    }
    if (settings.record)
        replayRecordStart();
    meterStart();
    Pacer pacer;
    pacerStart(pacer, timerTicks(), cpuKHz);
    // The profiler counts every instruction: the machine steps one at a time.
    if (settings.profile && profileOpen(settings.profile))
        cpu->stepwise = true;
    uint32_t result = 0;
    // Cycles the slices ran past their budgets (a long wait for a transfer or
    // the GPU inside one): the next slices run that much less, so that each
    // 20 ms of host time still holds 20 ms of emulated time.
    int64_t overrun = 0;
    while (result == 0) {
        pacerNextDeadline(pacer);
        int64_t owed = std::min<int64_t>(overrun, SLICE_CYCLES);
        int budget = static_cast<int>(SLICE_CYCLES - owed);
        uint64_t start = cpu->cycles;
        result = debugging ? gdbRunSlice(budget) : runSlice(budget);
        int64_t ran = static_cast<int64_t>(cpu->cycles - start);
        overrun += std::max<int64_t>(ran - budget, 0) - owed;
        if (result == 0)
            serveStates();
        if (result == 0 && platformSignalCaught())
            result = STOP_SIGNAL;
        pacer.deadline += pauseTakeHeldTicks();
        // Time stood still while the debugger held the machine: the pacing
        // starts afresh instead of catching up.
        if (debugging && gdbTakeResynchronise())
            pacerStart(pacer, timerTicks(), cpuKHz);
        else if (result == 0 && !settings.unpaced)
            pacerWait(pacer, timerTicks);
    }
    if (debugging)
        gdbDestroy(result);
    nativeCycles = timerTicks() - nativeCycles;
    writeProfile();
    finishReplay(result);
    writeRunStats();
    LOG_PRINT(logPlugin, "run stopped with code %X", result);
    if (const char* reason = machineUnhandledReason())
        LOG_PRINT(logPlugin, "stop reason: %s", reason);
    outcomeStopped(result, false);
    return static_cast<int>(result);
}

// Both loops run a block at a time (one instruction at a time while a
// debugger steps), synchronising after the step that brings slice past 23,
// exactly as stepping each instruction would.
uint32_t runUntilPc(uint32_t target)
{
    cpuRestartCycleCount();
    try {
        while (cpu->pc != target) {
            if (cpu->stepwise)
                stepOne();
            else
                blockRun(target);
            if (cpu->slice > SYNC_AFTER) {
                synchronise();
                if (platformSignalCaught())
                    return STOP_SIGNAL;
            }
        }
    } catch (const MachineStop& stop) {
        blockStopped();
        return stop.code;
    }
    return 0;
}

uint32_t runStep()
{
    cpuStep();
    return cpu->slice > SYNC_AFTER ? synchronise() : 0;
}

uint32_t runSlice(int budget)
{
    try {
        int64_t left = budget;
        for (uint32_t turns = 1; left > 0; turns++) {
            if (cpu->stepwise)
                stepOne();
            else
                blockRun(BLOCK_NO_TARGET, &left);
            if (cpu->slice > SYNC_AFTER)
                left -= synchronise();
            else if (blockIdle())
                left -= blockSkipIdle(left, synchronise);
            if (turns % RESPOND_TURNS == 0)
                respondCheck();
        }
    } catch (const MachineStop& stop) {
        blockStopped();
        return stop.code;
    }
    return 0;
}
