// Programs as the usual SDKs build them, on our boot ROM: the stack and bss a
// PS-X EXE starts with (command line, Exec, disc boot), k1 across
// interrupts, the custom exit with the automatic acknowledging rules, an
// interrupt on a GTE command, SetRCnt's mode words and events, and an
// SDK-style program from its crt0 to its end.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../guest/include/ps1-lowram.h"
#include "../guest/tests/exec_header.h"
#include "../guest/tests/gte_irq.h"
#include "../guest/tests/irq_paths.h"
#include "../guest/tests/rcnt_flags.h"
#include "../guest/tests/sdk_style.h"
#include "app/api.h"
#include "app/cpu-core.h"
#include "app/fileio.h"
#include "app/memmap.h"
#include "app/stop.h"
#include "gte/api.h"
#include "support/iso_image.h"
#include "support/machine.h"
#include "support/plugin_run.h"
#include "support/run_root.h"

namespace {

namespace fs = std::filesystem;

const fs::path guestDir = fs::path(RUN_ROOT) / "guest";
constexpr uint32_t BOOT_STACK = 0x801FFF00;

uint32_t peek(uint32_t address)
{
    uint32_t word;
    memcpy(&word, mapPointer(address), 4);
    return word;
}

void poke(uint32_t address, uint32_t value) { memcpy(mapPointer(address), &value, 4); }

// The whole machine, unpaced: boot, let setUp prepare memory, run until a
// stop code.
struct WholeMachine {
    PluginRun run;

    // A program that never ends stops at the frame limit.
    explicit WholeMachine(std::vector<std::string> options = { "--unpaced", "--frames", "900" }) : run(std::move(options))
    {
    }

    uint32_t start(const std::string& program, const std::function<void()>& setUp = [] {})
    {
        if (genSYSreset() != 0)
            return 0xFFFFFFFF;
        std::string path = program;
        if (!path.empty())
            genSYSload(path.data());
        setUp();
        return static_cast<uint32_t>(genSYSstart());
    }
};

std::string guestExe(const char* name) { return (guestDir / (std::string(name) + ".exe")).string(); }

// --- The stack and bss a PS-X EXE starts with ------------------------------

// A program of a few words at BODY: a trap at BODY (a wrong pc hangs there),
// the entry at BODY + 8 notes sp, fp and gp at RECORD and returns
// BODY_RESULT; four marked words at BSS_WORDS for its bss.
constexpr uint32_t BODY = 0x80100000;
constexpr uint32_t BODY_ENTRY = BODY + 8;
constexpr uint32_t RECORD = 0x80180000;
constexpr uint32_t BSS_WORDS = BODY + 0x40;
constexpr uint32_t BSS_MARK = 0xA5A5A5A5;
constexpr uint32_t BODY_GP = 0x80123450;
constexpr uint32_t BODY_RESULT = 0x77;

std::vector<uint32_t> bodyWords()
{
    std::vector<uint32_t> words = {
        0x1000FFFF, 0x00000000,             // b . ; nop
        0x3C088018,                         // lui t0, 0x8018
        0xAD1D0000, 0xAD1E0004, 0xAD1C0008, // sw sp, fp, gp at 0, 4, 8 (t0)
        0x03E00008, 0x24020000 | BODY_RESULT, // jr ra ; li v0, BODY_RESULT
    };
    words.resize(16, 0);
    for (int i = 0; i < 4; i++)
        words.push_back(BSS_MARK);
    return words;
}

struct StackCase {
    const char* name;
    uint32_t stackBase, stackSize;
    uint32_t bssSize; // bytes of the marked words named as bss
};

const StackCase STACK_CASES[] = {
    { "no stack, no bss", 0, 0, 0 },
    { "no stack base but a size, bss", 0, 0x100, 16 },
    { "base, no size", 0x801E0000, 0, 0 },
    { "base and size, bss", 0x801D0000, 0x8000, 16 },
    { "base and size, part of the bss", 0x801D0000, 0x0F00, 8 },
};

std::string exeFile(const StackCase& c)
{
    std::vector<uint32_t> words = bodyWords();
    std::string exe(2048 + words.size() * 4, '\0');
    memcpy(exe.data(), "PS-X EXE", 8);
    auto put = [&](size_t at, uint32_t value) { isoImage::put32(exe, at, value); };
    put(0x10, BODY_ENTRY);
    put(0x14, BODY_GP);
    put(0x18, BODY);
    put(0x1C, static_cast<uint32_t>(words.size() * 4));
    put(0x28, c.bssSize ? BSS_WORDS : 0);
    put(0x2C, c.bssSize);
    put(0x30, c.stackBase);
    put(0x34, c.stackSize);
    memcpy(exe.data() + 2048, words.data(), words.size() * 4);
    return exe;
}

// The bss words as the program left them: cleared as far as the bss goes.
void expectBss(const StackCase& c, const std::string& how)
{
    for (uint32_t i = 0; i < 4; i++) {
        uint32_t expected = i * 4 < c.bssSize ? 0 : BSS_MARK;
        EXPECT_EQ(peek(BSS_WORDS + i * 4), expected) << how << ": " << c.name << ", bss word " << i;
    }
}

void expectRegisters(const StackCase& c, uint32_t sp, uint32_t fp, const std::string& how)
{
    EXPECT_EQ(peek(RECORD), sp) << how << ": " << c.name;
    EXPECT_EQ(peek(RECORD + 4), fp) << how << ": " << c.name;
    EXPECT_EQ(peek(RECORD + 8), BODY_GP) << how << ": " << c.name;
}

TEST(ExeStart, CommandLineKeepsTheBootStackWithoutABase)
{
    TempRoot files;
    for (const StackCase& c : STACK_CASES) {
        fs::path path = files.path / "prog.exe";
        isoImage::writeFile(path, exeFile(c));
        WholeMachine machine;
        ASSERT_EQ(machine.start(path.string()), STOP_EXIT) << c.name;
        EXPECT_EQ(machineExitValue(), BODY_RESULT) << c.name << ": started at its entry, returned through exit";
        uint32_t sp = c.stackBase ? c.stackBase + c.stackSize : BOOT_STACK;
        expectRegisters(c, sp, sp, "command line");
        expectBss(c, "command line");
    }
}

TEST(ExeStart, ExecKeepsTheCallersStackWithoutABase)
{
    for (const StackCase& c : STACK_CASES) {
        WholeMachine machine;
        std::string exe = exeFile(c);
        ASSERT_EQ(machine.start(guestExe("exec_header"), [&] {
            std::vector<uint32_t> words = bodyWords();
            memcpy(mapPointer(BODY), words.data(), words.size() * 4);
            // The header buffer holds the file's bytes 0x10-0x4B.
            memcpy(mapPointer(EXEC_HEADER_BUFFER), exe.data() + 0x10, 0x3C);
        }), STOP_EXIT) << c.name;
        EXPECT_EQ(machineExitValue(), static_cast<uint32_t>(EXEC_HEADER_EXIT)) << c.name;
        ExecHeaderRecord r;
        memcpy(&r, mapPointer(EXEC_HEADER_RECORD), sizeof r);
        EXPECT_EQ(r.result, 1u) << c.name;
        if (c.stackBase) {
            expectRegisters(c, c.stackBase + c.stackSize, c.stackBase + c.stackSize, "Exec");
        } else {
            // On the caller's stack, below the frames of the call.
            uint32_t sp = peek(RECORD);
            EXPECT_LT(sp, r.callerSp) << c.name;
            EXPECT_GE(sp, r.callerSp - 0x200) << c.name;
            EXPECT_EQ(peek(RECORD + 4), r.callerFp) << c.name;
            EXPECT_EQ(peek(RECORD + 8), BODY_GP) << c.name;
        }
        expectBss(c, "Exec");
        // The caller's sp, fp, gp, ra and s0 from +0x28 of the header buffer.
        EXPECT_EQ(peek(EXEC_HEADER_BUFFER + 0x28), r.callerSp) << c.name;
        EXPECT_EQ(peek(EXEC_HEADER_BUFFER + 0x2C), r.callerFp) << c.name;
        uint32_t ra = peek(EXEC_HEADER_BUFFER + 0x34);
        EXPECT_GE(ra, 0x80010000u) << c.name << ": returns into the caller";
        EXPECT_LT(ra, 0x80020000u) << c.name;
    }
}

TEST(ExeStart, DiscBootTakesTheStackOfSystemCnf)
{
    struct DiscCase {
        const char* cnf; // SYSTEM.CNF, none: PSX.EXE alone
        uint32_t sp;
    } discs[] = {
        { "BOOT = cdrom:\\MAIN.EXE;1\r\nSTACK = 801C0000\r\n", 0x801C0000 },
        { "BOOT = cdrom:\\MAIN.EXE;1\r\nTCB = 4\r\nEVENT = 16\r\n", BOOT_STACK },
        { nullptr, BOOT_STACK },
    };
    for (const DiscCase& d : discs) {
        for (const StackCase& c : STACK_CASES) {
            isoImage::Files files;
            if (d.cnf) {
                files.push_back({ "SYSTEM.CNF", d.cnf });
                files.push_back({ "MAIN.EXE", exeFile(c) });
            } else {
                files.push_back({ "PSX.EXE", exeFile(c) });
            }
            isoImage::MadeDisc disc(files);
            WholeMachine machine({ "--unpaced", "--frames", "300", "--cd", disc.path(".iso") });
            std::string how = std::string("disc ") + (d.cnf ? d.cnf : "PSX.EXE");
            ASSERT_EQ(machine.start(""), STOP_EXIT) << how << c.name;
            EXPECT_EQ(machineExitValue(), BODY_RESULT) << how << c.name;
            expectRegisters(c, d.sp, d.sp, how);
            expectBss(c, how);
        }
    }
}

// --- Interrupts through the kernel -------------------------------------------

TEST(SdkInterrupts, K1SurvivesEveryWayThroughTheKernel)
{
    WholeMachine machine;
    ASSERT_EQ(machine.start(guestExe("irq_paths")), STOP_EXIT) << machine.run.log("app-plugin.log");
    EXPECT_EQ(machineExitValue(), static_cast<uint32_t>(IRQ_PATHS_EXIT));
    IrqPathsRecord r;
    memcpy(&r, mapPointer(IRQ_PATHS_RECORD), sizeof r);
    const char* ways[IRQ_PATHS_WAYS] = { "default handlers", "own chain entry", "custom exit" };
    for (int way = 0; way < IRQ_PATHS_WAYS; way++) {
        EXPECT_EQ(r.way[way].blanks, static_cast<uint32_t>(IRQ_PATHS_BLANKS)) << ways[way];
        EXPECT_EQ(r.way[way].k1Lost, 0u) << ways[way];
        EXPECT_GT(r.way[way].checks, r.way[way].blanks * 100) << ways[way] << ": k1 was checked between the blanks";
    }
}

TEST(SdkInterrupts, SdkStyleProgramRunsToItsEnd)
{
    WholeMachine machine;
    ASSERT_EQ(machine.start(guestExe("sdk_style")), STOP_EXIT) << machine.run.log("app-plugin.log");
    EXPECT_EQ(machineExitValue(), static_cast<uint32_t>(SDK_STYLE_EXIT));
    SdkStyleRecord r;
    memcpy(&r, mapPointer(SDK_STYLE_RECORD), sizeof r);
    EXPECT_EQ(r.startSp, BOOT_STACK) << "its header names no stack: the boot's";
    EXPECT_EQ(r.startFp, BOOT_STACK);
    EXPECT_EQ(r.done, static_cast<uint32_t>(SDK_STYLE_EXIT));
    // A blank that comes while the kernel serves counter 1 is seen by the
    // dispatcher, which acknowledges it, before the kernel's pad read runs
    // for it: the loop then waits for one more blank.
    EXPECT_GE(r.vblanks, static_cast<uint32_t>(SDK_STYLE_FRAMES)) << "the dispatcher took every blank";
    EXPECT_LE(r.vblanks, static_cast<uint32_t>(SDK_STYLE_FRAMES + 1));
    // 263 lines a field: a target of SDK_STYLE_LINES gives five or so a field.
    uint32_t perField = 263 / SDK_STYLE_LINES;
    EXPECT_GE(r.rc1, (perField - 1) * SDK_STYLE_FRAMES) << "counter 1 through SetRCnt";
    EXPECT_LE(r.rc1, (perField + 1) * SDK_STYLE_FRAMES);
    EXPECT_EQ(r.others, 0u);
    EXPECT_EQ(r.padInit, 2u);
    EXPECT_EQ(r.setRCnt, 1u);
    EXPECT_GE(r.polls, static_cast<uint32_t>(SDK_STYLE_FRAMES - 2)) << "the pad word came back each blank";
    EXPECT_EQ(r.padWord, 0xFFFFFFFFu) << "no key held: both halfwords 0xFFFF";
}

TEST(SdkInterrupts, SdkStyleProgramThroughTheLauncher)
{
    RunRoot root;
    RunRoot::Result result = root.run("--headless --unpaced " + guestExe("sdk_style"));
    EXPECT_EQ(result.status, SDK_STYLE_EXIT) << result.err;
}

// --- The machine without counters: the kernel seen at its registers ---------

// Map, CPU and GTE with the GPU ports as stand-ins; the test raises the
// interrupts itself and may watch the root counters' registers.
struct BareKernel : ::testing::Test {
    MachineFixture machine;
    static std::vector<std::pair<uint32_t, uint32_t>> counterWrites;

    static uint32_t gpuReady(uint32_t) { return 0x14802000 | 1u << 26; }
    static void gpuIgnore(uint32_t, uint32_t) {}
    static void counterWrite(uint32_t offset, uint32_t value) { counterWrites.push_back({ offset, value }); }

    void SetUp() override
    {
        gteInit();
        ioRD32[0x1814] = gpuReady;
        ioWR32[0x1810] = gpuIgnore;
        ioWR32[0x1814] = gpuIgnore;
        for (uint32_t offset = 0x1100; offset < 0x1130; offset += 4) {
            ioWR32[offset] = counterWrite;
            ioWR16[offset] = counterWrite;
        }
        counterWrites.clear();
        fioLoad((fs::path(RUN_ROOT) / "rom" / "ourboot").c_str(), FIO_ROM, 0);
        ASSERT_EQ(runUntilPc(PS1_IDLE), 0u);
    }
    void TearDown() override { gteTerm(); }

    void load(const char* name) { fioLoad(guestExe(name).c_str(), FIO_EXE, 0xFFFFFFFF); }

    // Steps as the run loop does; answers the instructions run until done
    // held, or -1.
    static int64_t runUntil(const std::function<bool()>& done, int64_t limit = 2000000)
    {
        for (int64_t i = 0; i < limit; i++) {
            cpuStep();
            if (cpu->slice > 23) {
                cpuCheckIrq();
                schedAdvance(cpu->sched, static_cast<int32_t>(cpu->slice * 3));
                cpu->slice = 0;
            }
            if (done())
                return i + 1;
        }
        return -1;
    }
};

std::vector<std::pair<uint32_t, uint32_t>> BareKernel::counterWrites;

// The counter's mode word the console's kernel builds from SetRCnt's flags.
uint32_t consoleMode(uint32_t flags)
{
    uint32_t mode = 0x0048;
    if (flags & 0x0010)
        mode |= 0x0001;
    if (!(flags & 0x0001))
        mode |= 0x0100;
    if (flags & 0x1000)
        mode |= 0x0010;
    return mode;
}

TEST_F(BareKernel, SetRCntWritesTheConsolesModeWords)
{
    load("rcnt_flags");
    ASSERT_GE(runUntil([] { return peek(RCNT_FLAGS_RECORD + 4) == 1; }), 0);
    const uint32_t flags[RCNT_FLAGS_COUNT] = { RCNT_FLAGS_LIST };
    RcntFlagsRecord r;
    memcpy(&r, mapPointer(RCNT_FLAGS_RECORD), sizeof r);
    std::vector<std::pair<uint32_t, uint32_t>> expected;
    for (uint32_t counter = 0; counter < 3; counter++) {
        for (int i = 0; i < RCNT_FLAGS_COUNT; i++) {
            EXPECT_EQ(r.results[counter][i], 1u) << counter << " " << std::hex << flags[i];
            expected.push_back({ 0x1108 + 0x10 * counter, 0x100u + counter * 0x10u + static_cast<uint32_t>(i) });
            expected.push_back({ 0x1104 + 0x10 * counter, consoleMode(flags[i]) });
        }
    }
    EXPECT_EQ(counterWrites, expected) << "target, then the mode built from the flags";
    for (int i = 0; i < RCNT_FLAGS_BAD_COUNT; i++)
        EXPECT_EQ(r.bad[i], 0u) << "counter " << i << " refused, nothing written";
}

// Runs gte_irq to the GTE command, raises the blank there as a
// synchronisation would, and runs the program to its end.
void interruptOnGteCommand(uint32_t mode)
{
    poke(GTE_IRQ_MODE, mode);
    ASSERT_GE(BareKernel::runUntil([] { return peek(cpu->pc) == GTE_IRQ_COMMAND; }), 0);
    uint32_t command = cpu->pc;
    irqRaise(IRQ_VBLANK);
    cpuCheckIrq();
    EXPECT_EQ(cpu->pc, EXCEPTION_VECTOR);
    EXPECT_EQ(cpu->cp0[CP0_EPC], command) << "EPC names the command";
    ASSERT_GE(BareKernel::runUntil([] { return peek(GTE_IRQ_STATE) == GTE_IRQ_DONE; }), 0);
    EXPECT_EQ(peek(GTE_IRQ_RESULT), 200u) << "100 times 2.0 once, not twice (400)";
    EXPECT_EQ(cpu->istat & IRQ_VBLANK, 0u) << "the blank was acknowledged";
}

TEST_F(BareKernel, InterruptOnAGteCommandRunsItOnceWithOurKernel)
{
    load("gte_irq");
    interruptOnGteCommand(0);
    EXPECT_EQ(peek(GTE_IRQ_TAKEN), 0u);
}

TEST_F(BareKernel, InterruptOnAGteCommandRunsItOnceWithItsOwnHandler)
{
    load("gte_irq");
    interruptOnGteCommand(1);
    EXPECT_EQ(peek(GTE_IRQ_TAKEN), 1u) << "the program's handler took it";
}

// Counter 1 on horizontal blanks: its events come with the interrupt flag
// and never without.
TEST(SdkInterrupts, SetRCntInterruptFlagDecidesTheEvents)
{
    WholeMachine machine;
    EXPECT_EQ(genSYSreset(), 0);
    std::string program = guestExe("rcnt_flags");
    genSYSload(program.data());
    poke(RCNT_FLAGS_RECORD, 1);
    for (int slice = 0; slice < 200 && peek(RCNT_FLAGS_RECORD + 4) != 1; slice++)
        ASSERT_EQ(runSlice(677376), 0u) << machine.run.log("app-plugin.log");
    RcntFlagsRecord r;
    memcpy(&r, mapPointer(RCNT_FLAGS_RECORD), sizeof r);
    ASSERT_EQ(r.done, 1u);
    EXPECT_EQ(r.blanks, 2u * RCNT_FLAGS_FRAMES);
    EXPECT_EQ(r.silentEvents, 0u);
    EXPECT_GE(r.loudEvents, (263u / 20u - 2u) * RCNT_FLAGS_FRAMES);
}

}
