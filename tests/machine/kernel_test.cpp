// Our boot ROM's kernel, as programs call it: the services program on the
// whole machine, the exceptions nobody handles, a program's end, the pads
// with a key held, the cost of one interrupt, and a bare-metal program with
// its own vector.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "../guest/include/ps1-lowram.h"
#include "../guest/tests/kernel_fault.h"
#include "../guest/tests/kernel_gpu.h"
#include "../guest/tests/kernel_pads.h"
#include "../guest/tests/kernel_services.h"
#include "app/api.h"
#include "app/cpu-core.h"
#include "app/fileio.h"
#include "app/memmap.h"
#include "app/stop.h"
#include "gpu/api.h"
#include "sio/api.h"
#include "sio/pad.h"
#include "support/machine.h"
#include "support/plugin_run.h"
#include "support/run_root.h"
#include "tty/api.h"

namespace {

namespace fs = std::filesystem;

std::string guestExe(const char* name)
{
    return (fs::path(RUN_ROOT) / "guest" / (std::string(name) + ".exe")).string();
}

// Goes through the host pointer, so no guest instruction or bus access takes place. memcpy avoids
// any alignment or aliasing demand on that pointer.
uint32_t peek(uint32_t address)
{
    uint32_t word;
    memcpy(&word, mapPointer(address), 4);
    return word;
}

// The counterpart of peek. It is how the tests hand a case number or the next phase to a guest
// program, which polls or reads that word.
void poke(uint32_t address, uint32_t value) { memcpy(mapPointer(address), &value, 4); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The whole machine, unpaced: boot, load the program, let setUp prepare
// memory, run until a stop code.
struct WholeMachine {
    // Owned by the struct, so each WholeMachine has its own run and its own logs, and a log must
    // be read while the machine still exists.
    PluginRun run { { "--unpaced" } };

    // Answers the stop code, or all ones when the reset fails, in which case nothing is loaded.
    // The guest runs to its stop inside this call, so the caller afterwards looks at final memory
    // and registers.
    uint32_t start(const char* name, const std::function<void()>& setUp = [] {})
    {
        if (genSYSreset() != 0)
            return 0xFFFFFFFF;
        std::string program = guestExe(name);
        genSYSload(program.data());
        // After the load, so that the program image cannot overwrite what setUp pokes, and before
        // the start, so that the guest finds it at its first instruction.
        setUp();
        return static_cast<uint32_t>(genSYSstart());
    }
};

// The guest calls each service itself and stores what it saw in a result block. Here that block is
// compared field by field, then the kernel's tables in low RAM and the logs are checked.
TEST(KernelServices, ProgramSeesEveryServiceAsDocumented)
{
    WholeMachine machine;
    ASSERT_EQ(machine.start("kernel_services"), STOP_EXIT) << machine.run.log("app-plugin.log");
    EXPECT_EQ(machineExitValue(), static_cast<uint32_t>(KERNEL_SERVICES_EXIT));
    KernelServicesResult r;
    memcpy(&r, mapPointer(KERNEL_SERVICES_RESULT), sizeof r);
    // The end marker comes before the fields: without it the block could hold leftovers from a
    // program that stopped early, and every later comparison would be meaningless.
    ASSERT_EQ(r.done, KERNEL_SERVICES_DONE);

    EXPECT_EQ(r.enterAtStart, 0u) << "interrupts are off when a program starts";
    // The low half of an event handle is its block number, so this is block 0. The timer's event
    // below gets the same handle because the first event's block was closed and is free again.
    EXPECT_EQ(r.vblankHandle, 0xF1000000u);
    EXPECT_EQ(r.vblankTested, 3u);
    EXPECT_EQ(r.vblankWaited, 1u);
    EXPECT_GE(r.handlerCalls, 3u);
    EXPECT_EQ(r.handlerTestEvent, 0u) << "a handler event never becomes ready";
    EXPECT_EQ(r.timerHandle, 0xF1000000u) << "closed blocks are taken again";
    EXPECT_EQ(r.timerEvents, 2u);
    EXPECT_EQ(r.chainEnqueued, 1u);
    EXPECT_EQ(r.chainVblanks, 3u);
    EXPECT_EQ(r.chainDequeued, 1u);
    EXPECT_EQ(r.chainSecond, 3u) << "the second function gets the first's result";
    EXPECT_EQ(r.customExitTaken, 1u);
    EXPECT_EQ(r.customExitValue, 1u);
    // The low half is the thread's number. Thread 0 is the program itself, so the first one opened
    // is 1.
    EXPECT_EQ(r.threadHandle, 0xFF000001u);
    EXPECT_EQ(r.threadRan, 0x7EADu);
    EXPECT_EQ(r.threadArgument, 0x80012340u);
    EXPECT_EQ(r.changeBack, 1u);
    EXPECT_EQ(r.closeThread, 1u);
    EXPECT_EQ(r.setjmpFirst, 0u);
    EXPECT_EQ(r.longjmpValue, 42u);
    EXPECT_EQ(r.longjmpZero, 1u);
    EXPECT_EQ(r.b0Table, static_cast<uint32_t>(PS1_B_TABLE));
    EXPECT_EQ(r.c0Table, static_cast<uint32_t>(PS1_C_TABLE));
    EXPECT_EQ(r.patchedCall, 0x5157u) << "calls go through the table in RAM";
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(r.noHarm[i], 0u) << i;
    EXPECT_EQ(r.handlerEnter, 0u) << "interrupts are off in the kernel's handling";
    EXPECT_EQ(r.softwareDelivered, 1u);
    EXPECT_EQ(r.softwareUndelivered, 0u);
    EXPECT_EQ(r.softwareDisabled, 0u);
    EXPECT_EQ(r.clearRCntOld, 1u);
    EXPECT_EQ(r.clearRCntAgain, 0u);
    EXPECT_EQ(r.unclearedBlanks, 2u);
    EXPECT_EQ(r.vectorRestored, 1u);
    EXPECT_GE(r.sysMalloc, static_cast<uint32_t>(PS1_KERNEL_HEAP));
    EXPECT_LT(r.sysMalloc, static_cast<uint32_t>(PS1_KERNEL_END));
    EXPECT_EQ(r.threadsAfterSetConf, 5u) << "six threads, the program's among them";
    EXPECT_EQ(r.autoAckOld, 0u);
    EXPECT_EQ(r.autoAckAgain, 1u);
    EXPECT_GE(r.ttyFile, 2u);
    EXPECT_EQ(r.ttyWritten, 5u);
    EXPECT_EQ(r.ttyClosed, r.ttyFile);

    // The table of tables: chains, the process block naming the current
    // thread's block, the thread and event blocks.
    EXPECT_EQ(peek(0x80000104), 32u);
    // Two steps: the word at 0x80000108 points to the process block, and that block's first word
    // points to the current thread's block. When it equals the start of the thread blocks, the
    // current thread is the first.
    uint32_t pcb = peek(0x80000108);
    EXPECT_EQ(peek(pcb), peek(0x80000110)) << "thread 0 is current";
    // Table sizes are in bytes: six thread blocks of 0xC0 make 0x480, and 24 event blocks of 0x1C
    // make 0x2A0.
    EXPECT_EQ(peek(0x80000114), 6u * 0xC0) << "after SetConf(24, 6, ...)";
    EXPECT_EQ(peek(0x80000124), 24u * 0x1C);
    // The thread blocks must start within the first 64 KB of RAM, seen through the window at
    // 0x80000000.
    EXPECT_EQ(peek(0x80000110) & 0xFFFF0000, 0x80000000u);

    std::string tty = machine.run.log("tty.log");
    EXPECT_TRUE(contains(tty, ": kernel services: start 1\n")) << tty;
    EXPECT_TRUE(contains(tty, ": file\n"));
    EXPECT_TRUE(contains(tty, ": kernel services: done\n"));
    // The log prints the exit value in decimal: 4660 is 0x1234.
    EXPECT_TRUE(contains(machine.run.log("app-plugin.log"), "program ended with value 4660\n"));
}

// Every bad input answers its error value and the program goes on.
TEST(KernelServices, BadInputsAnswerTheirErrorValues)
{
    WholeMachine machine;
    ASSERT_EQ(machine.start("kernel_services"), STOP_EXIT);
    KernelServicesResult r;
    memcpy(&r, mapPointer(KERNEL_SERVICES_RESULT), sizeof r);
    ASSERT_EQ(r.done, KERNEL_SERVICES_DONE);
    // An error value of -1 as the guest's 32-bit register holds it.
    constexpr uint32_t NONE = 0xFFFFFFFF;
    struct Case {
        KernelBadInput input;
        const char* name;
        uint32_t expected;
    } cases[] = {
        { BAD_TEST_EVENT_NEVER_OPENED, "TestEvent of a handle never opened", 0 },
        { BAD_WAIT_EVENT_NEVER_OPENED, "WaitEvent of a handle never opened", 0 },
        { BAD_ENABLE_EVENT_WILD, "EnableEvent of a wild handle", 0 },
        { BAD_CLOSE_EVENT_TWICE, "CloseEvent twice", 0 },
        { BAD_OPEN_EVENT_WILD_HANDLER, "OpenEvent with a handler in the I/O page", NONE },
        { BAD_A_NUMBER_PAST_TABLE, "A0:C5", 0 },
        { BAD_B_NUMBER_PAST_TABLE, "B0:85", 0 },
        { BAD_C_NUMBER_PAST_TABLE, "C0:25", 0 },
        { BAD_NUMBER_ALL_ONES, "A0:FFFFFFFF", 0 },
        { BAD_A_NUMBER_UNASSIGNED, "A0:50", 0 },
        { BAD_ENQ_IO_PAGE, "chain entry in the I/O page", 0 },
        { BAD_ENQ_ROM, "chain entry in the ROM", 0 },
        { BAD_ENQ_KERNEL_AREA, "chain entry over the A table", 0 },
        { BAD_ENQ_PRIORITY, "chain priority 4", 0 },
        { BAD_ENQ_MISALIGNED, "misaligned chain entry", 0 },
        { BAD_SETJMP_NULL, "setjmp(NULL)", 0 },
        { BAD_LONGJMP_WILD, "longjmp to a buffer in the I/O page returns", 0xAAAA },
        { BAD_WRITE_NULL, "write from NULL", NONE },
        { BAD_OPEN_NULL, "open(NULL)", NONE },
        { BAD_OPEN_CDROM, "open of cdrom:", NONE },
        { BAD_OPEN_UNKNOWN_DEVICE, "open of an unknown device", NONE },
        { BAD_READ_NOT_OPEN, "read of a descriptor not open", NONE },
        { BAD_CLOSE_TTY, "close(1)", NONE },
        { BAD_OPEN_THREAD_WILD_PC, "OpenThread at the I/O page", NONE },
        { BAD_CHANGE_THREAD_NEVER_OPENED, "ChangeThread to a thread never opened", 0 },
        { BAD_CLOSE_THREAD_CURRENT, "CloseThread of the current thread", 0 },
        { BAD_SET_RCNT_NO_COUNTER, "SetRCnt(7)", 0 },
        { BAD_GET_RCNT_NO_COUNTER, "GetRCnt(9)", 0 },
        { BAD_PRINTF_NULL, "printf(NULL)", NONE },
        { BAD_PRINTF_UNTERMINATED, "printf of a format without terminator is cut", 4096 },
        { BAD_GPU_DW_WILD_SOURCE, "GPU_dw from the I/O page", 0 },
    };
    // Ties the number of rows to the number of bad inputs, so that an input added to the guest's
    // header without a row here stops the build.
    static_assert(std::size(cases) == BAD_INPUT_COUNT);
    // Each row finds its answer by its input number, so the order of the rows does not matter.
    for (const Case& c : cases)
        EXPECT_EQ(r.bad[c.input], c.expected) << c.name;
}

// The guest calls the kernel's GPU functions, reads video memory back and records what it found.
// The pixels are 15-bit with red in the low five bits: 0x001F is full red, 0x03E0 full green and
// 0x7C00 full blue, so one helper's drawing cannot pass for another's.
TEST(KernelServices, GpuHelpersReachVideoMemory)
{
    WholeMachine machine;
    ASSERT_EQ(machine.start("kernel_gpu"), STOP_EXIT) << machine.run.log("app-plugin.log");
    KernelGpuRecord r;
    memcpy(&r, mapPointer(KERNEL_GPU_RECORD), sizeof r);
    ASSERT_EQ(r.done, KERNEL_GPU_DONE);
    EXPECT_EQ(r.dw, 1u);
    EXPECT_EQ(r.dwMatches, 1u);
    EXPECT_EQ(r.dma, 1u);
    EXPECT_EQ(r.dmaMatches, 1u);
    EXPECT_EQ(r.cwp, 1u);
    EXPECT_EQ(r.cwpPixel, 0x001Fu);
    EXPECT_EQ(r.cw, 1u);
    EXPECT_EQ(r.cwPixel, 0x03E0u);
    EXPECT_EQ(r.list, 1u);
    EXPECT_EQ(r.listPixel, 0x7C00u);
    EXPECT_EQ(r.sync, 1u);
    EXPECT_EQ(r.statusMatches, 1u);
    EXPECT_EQ(r.displayOff, 1u);
    EXPECT_EQ(r.emptyImage, 0u);
}

// The boot clears video memory to black: a program that draws two small
// rectangles finds black everywhere else, and semi-transparency blends with
// black.
TEST(KernelBoot, ProgramFindsVideoMemoryBlack)
{
    WholeMachine machine;
    ASSERT_EQ(machine.start("black_start"), STOP_EXIT);
    // An 8 by 8 square with its top at row 10; left is exclusive at left + 8, so for 10 the
    // columns are 10 to 17.
    auto inside = [](int x, int y, int left) { return x >= left && x < left + 8 && y >= 10 && y < 18; };
    int wrong = 0;
    for (int y = 0; y < VRAM_HEIGHT; y++) {
        for (int x = 0; x < VRAM_WIDTH; x++) {
            // 0xF8 is the full 5-bit level widened to 8 bits, and 0x7C is half of it, which is
            // what averaging with black leaves. Were the background not black, the second square
            // would differ too.
            uint32_t want = inside(x, y, 10) ? 0xF80000u : inside(x, y, 30) ? 0x7C7C7Cu : 0u;
            // The top byte of a surface pixel is not colour and is left out of the comparison.
            uint32_t got = *surfacePixel(x, y) & 0xFFFFFF;
            // The counter rises only on a mismatch, and only the first eight are printed. Counting
            // goes on, so the final check still fails with the full number.
            if (got != want && ++wrong <= 8)
                ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << got << " instead of " << want;
            // The drawn surface and the 16-bit video memory are separate stores, so each must be
            // black on its own. The squares are skipped here because their 16-bit values are not
            // zero.
            if (!inside(x, y, 10) && !inside(x, y, 30) && gpu->vram[y][x] != 0 && ++wrong <= 8)
                ADD_FAILURE() << "16-bit VRAM at (" << x << ", " << y << "): " << std::hex << gpu->vram[y][x];
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Exceptions nobody handles stop the machine with STOP_ERROR; the log names
// the cause, EPC and the instruction, and the stop report stops there.
TEST(KernelFaults, UnhandledExceptionsStopWithCauseEpcAndInstruction)
{
    struct Case {
        KernelFaultCase which;
        const char* line;
        uint32_t word;
    } cases[] = {
        { FAULT_BREAK, "unhandled exception: break (cause 00000024) at ", 0x0000000D },
        { FAULT_ADDRESS, "unhandled exception: address error on load (cause 00000010) at ", 0x8D280000 },
        { FAULT_BUS, "unhandled exception: bus error on data (cause 0000001C) at ", 0x8D280000 },
        { FAULT_RESERVED, "unhandled exception: reserved instruction (cause 00000028) at ", 0xFC000000 },
        { FAULT_BREAK_IN_HANDLER, "unhandled exception: break (cause 00000024) at ", 0x0000000D },
        { FAULT_OVERFLOW, "unhandled exception: overflow (cause 00000030) at ", 0x01294020 },
        { FAULT_COPROCESSOR, "unhandled exception: coprocessor unusable (cause 1000002C) at ", 0x44000000 },
    };
    // A stopped machine cannot take the next fault, so each case boots a new one, with a log that
    // holds that case alone.
    for (const Case& c : cases) {
        WholeMachine machine;
        // The first word of the record selects the fault. The second is filled in by the guest
        // with the address of the instruction that will fault, read back below.
        uint32_t code = machine.start("kernel_fault", [&] { poke(KERNEL_FAULT_RECORD, c.which); });
        EXPECT_EQ(code, STOP_ERROR) << c.line;
        uint32_t at = peek(KERNEL_FAULT_RECORD + 4);
        EXPECT_EQ(cpu->pc, at) << c.line;
        EXPECT_EQ(cpu->cp0[CP0_EPC], at) << c.line;
        // Confirms that the guest's address really is the faulting instruction, for example
        // 0x8D280000, a load word through register 9. The cause in the line agrees with the
        // exception code in bits 2 to 6: 0x1C >> 2 = 7, a bus error on data.
        EXPECT_EQ(peek(at), c.word) << c.line;
        // Writes the stop report into the plugin log, so it must come before that log is read.
        statsReport();
        std::string plugin = machine.run.log("app-plugin.log");
        char where[32];
        // Address and instruction word in the form that both the exception line and the stop
        // report use. It holds just hex digits, colons and spaces, so it can go into the regular
        // expression unescaped.
        snprintf(where, sizeof where, "%08X: %08X: ", at, c.word);
        EXPECT_TRUE(contains(plugin, std::string(c.line) + where)) << plugin;
        // The instruction listed right after "stopped at" must be the faulting one, which shows
        // that the machine ran nothing of the program beyond it.
        EXPECT_TRUE(std::regex_search(plugin, std::regex(std::string("stopped at\n  \\d{4}: ") + where))) << plugin;
    }
}

// In a delay slot EPC names the branch; the report and the stop name the
// instruction in the slot.
TEST(KernelFaults, UnhandledFaultInADelaySlotNamesItsInstruction)
{
    WholeMachine machine;
    uint32_t code = machine.start("kernel_fault", [&] { poke(KERNEL_FAULT_RECORD, FAULT_BUS_IN_DELAY_SLOT); });
    EXPECT_EQ(code, STOP_ERROR);
    uint32_t at = peek(KERNEL_FAULT_RECORD + 4);
    EXPECT_EQ(cpu->pc, at);
    // The processor sets EPC to the branch so that a return would run branch and slot again. The
    // slot is the next word, hence the 4 bytes between EPC and pc.
    EXPECT_EQ(cpu->cp0[CP0_EPC], at - 4) << "the branch";
    // Bit 31 marks the delay slot, and the rest is the plain bus error: 0x1C >> 2 = exception code
    // 7.
    EXPECT_EQ(cpu->cp0[CP0_CAUSE], 0x8000001Cu) << "bus error on data, BD";
    char line[128];
    snprintf(line, sizeof line, "unhandled exception: bus error on data (cause 8000001C) at %08X (delay slot): 8D280000: ",
             at);
    std::string plugin = machine.run.log("app-plugin.log");
    EXPECT_TRUE(contains(plugin, line)) << plugin;
}

// The same fault program, now with an event open on the exception, so the kernel delivers it and
// the program goes on to its normal exit. The braces destroy each machine before the next is
// built.
TEST(KernelFaults, EventsTakeBreakAndSystemCalls)
{
    {
        WholeMachine machine;
        EXPECT_EQ(machine.start("kernel_fault", [] { poke(KERNEL_FAULT_RECORD, FAULT_BREAK_HANDLED); }), STOP_EXIT);
        // The exit value is a base plus the number of deliveries. A handler that returned to the
        // break itself would meet it again and spoil the count.
        EXPECT_EQ(machineExitValue(), FAULT_HANDLED_EXIT + 2u) << "two breaks, each past its instruction";
    }
    {
        WholeMachine machine;
        EXPECT_EQ(machine.start("kernel_fault", [] { poke(KERNEL_FAULT_RECORD, FAULT_ADDRESS_HANDLED); }), STOP_EXIT);
        EXPECT_EQ(machineExitValue(), FAULT_HANDLED_EXIT + 2u) << "two address errors, each past its instruction";
        // An odd address, which no halfword or word access may use. The register still holds it
        // after the exit because no later address error replaced it.
        EXPECT_EQ(cpu->cp0[CP0_BADVADDR], 0x80100001u);
    }
    {
        WholeMachine machine;
        EXPECT_EQ(machine.start("kernel_fault", [] { poke(KERNEL_FAULT_RECORD, FAULT_SYSCALL_EVENT); }), STOP_EXIT);
        EXPECT_EQ(machineExitValue(), FAULT_SYSCALL_EXIT + 1u);
    }
}

// The guest's entry point simply returns 77. The kernel must have left a return address that leads
// to the normal exit, with the returned value as the exit value.
TEST(KernelExit, EntryPointThatReturnsEndsTheProgram)
{
    WholeMachine machine;
    EXPECT_EQ(machine.start("entry_return"), STOP_EXIT);
    EXPECT_EQ(machineExitValue(), 77u);
    EXPECT_TRUE(contains(machine.run.log("app-plugin.log"), "program ended with value 77\n"));
}

TEST(KernelExit, SecondExitNumberEndsTheProgramWithItsValue)
{
    WholeMachine machine;
    EXPECT_EQ(machine.start("kernel_fault", [] { poke(KERNEL_FAULT_RECORD, FAULT_NONE_EXIT_3A); }), STOP_EXIT);
    // Read as signed because the value is negative: the log's -5 would otherwise appear as
    // 0xFFFFFFFB.
    EXPECT_EQ(static_cast<int32_t>(machineExitValue()), FAULT_EXIT_3A_VALUE);
    EXPECT_TRUE(contains(machine.run.log("app-plugin.log"), "program ended with value -5\n"));
}

// This program takes over the exception vector and counts blanks at 0x80100000. The test drives it
// in slices and looks at the counter between them, instead of waiting for an exit.
TEST(KernelExit, BareMetalProgramWithItsOwnVectorRuns)
{
    PluginRun run;
    ASSERT_EQ(genSYSreset(), 0);
    std::string program = guestExe("own_vector");
    genSYSload(program.data());
    // Ends at three blanks or after 20 slices, so a program that hangs cannot hang the test. The
    // check after the loop tells the two apart.
    for (int slice = 0; slice < 20 && peek(0x80100000) < 3; slice++)
        ASSERT_EQ(runSlice(677376), 0u);
    EXPECT_GE(peek(0x80100000), 3u) << "its handler counted the vertical blanks";
}

// Map, CPU, serial port and pads, with the GPU ports as stand-ins: the test
// raises the vertical blank itself, with the keys it holds.
struct KernelPadMachine : ::testing::Test {
    MachineFixture machine;
    std::set<PlatformKey> keys;
    // padPollKeys takes a plain function, which cannot carry the fixture with it, so held finds
    // the keys through this pointer. SetUp must set it before any poll.
    static KernelPadMachine* current;

    // A fixed status in which bits 26 and 28, ready for a command word and for a DMA block, are
    // set. Kernel code that waits for the GPU therefore goes on at once, although no GPU is
    // running.
    static uint32_t gpuReady(uint32_t) { return 0x14802000 | 1u << 26; }
    static void gpuIgnore(uint32_t, uint32_t) {}
    static bool held(PlatformKey key) { return current->keys.count(key) != 0; }

    void SetUp() override
    {
        current = this;
        sioInit();
        ioRD32[0x1814] = gpuReady;
        ioWR32[0x1810] = gpuIgnore;
        ioWR32[0x1814] = gpuIgnore;
        fioLoad((fs::path(RUN_ROOT) / "rom" / "ourboot").c_str(), FIO_ROM, 0);
        ASSERT_EQ(runUntilPc(PS1_IDLE), 0u);
    }
    void TearDown() override { sioTerm(); }

    void load(const char* name) { fioLoad(guestExe(name).c_str(), FIO_EXE, 0xFFFFFFFF); }

    // Steps as the run loop does; answers the instructions run until done
    // held, or -1.
    static int64_t runUntil(const std::function<bool()>& done, int64_t limit = 2000000)
    {
        // The condition is tested after each instruction, so at least one runs even if it holds
        // already. Success therefore answers 1 or more, and the callers' checks for 0 or more
        // reject only -1.
        for (int64_t i = 0; i < limit; i++) {
            cpuStep();
            // Interrupts and the scheduler are looked at once slice has reached 24, not after
            // every instruction. A raised interrupt is thus taken a few instructions later, and
            // the scheduler gets three times the count: 24 becomes 72.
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

    // The pads must hold the new keys before the interrupt is raised, since the kernel reads them
    // while it handles that blank.
    void vblankWith(std::initializer_list<PlatformKey> pressed)
    {
        keys = pressed;
        padPollKeys(held);
        irqRaise(0x01);
    }
};

KernelPadMachine* KernelPadMachine::current = nullptr;

// Guest and test take turns through the first word of the record: the guest sets an odd phase when
// it has finished a step and waits, and the test writes the next even number to release it.
TEST_F(KernelPadMachine, InitPadAndPadInitReadBothSlotsAtTheBlank)
{
    load("kernel_pads");
    auto phase = [] { return peek(KERNEL_PADS_RECORD); };
    ASSERT_GE(runUntil([&] { return phase() == 1; }), 0);
    KernelPadsRecord r;
    memcpy(&r, mapPointer(KERNEL_PADS_RECORD), sizeof r);
    EXPECT_EQ(r.initPad, 1u);
    EXPECT_EQ(r.clearPadOld, 1u);
    EXPECT_EQ(r.clearPadAgain, 0u);
    EXPECT_EQ(r.first[0], 0xFF) << "no pad read before the first blank";

    vblankWith({ PLATFORM_KEY_X });
    // Points into guest RAM, so the condition below sees the byte change while the guest runs; the
    // copy in r would stay as it was. 0x41 is the ID a digital pad answers.
    const uint8_t* firstId = mapPointer(KERNEL_PADS_RECORD + offsetof(KernelPadsRecord, first) + 1);
    ASSERT_GE(runUntil([&] { return *firstId == 0x41; }), 0);
    // The ID can appear while the handler is still busy. The blank acknowledged and interrupts
    // enabled again mean that it has returned, so both slots are complete before they are copied.
    ASSERT_GE(runUntil([] { return (cpu->istat & 1) == 0 && (cpu->cp0[CP0_SR] & 1); }), 0);
    memcpy(&r, mapPointer(KERNEL_PADS_RECORD), sizeof r);
    // Status byte, ID, then two button bytes in which a held button is a 0 bit: 0xFF without 0x40
    // is 0xBF. The second slot has nothing pressed.
    const uint8_t first[4] = { 0x00, 0x41, 0xFF, 0xBF }, second[4] = { 0x00, 0x41, 0xFF, 0xFF };
    EXPECT_EQ(memcmp(r.first, first, 4), 0) << "Cross held: bit 0x40 of the second byte is 0";
    EXPECT_EQ(memcmp(r.second, second, 4), 0);
    EXPECT_EQ(r.first[4], 0) << "only the four bytes are written";

    poke(KERNEL_PADS_RECORD, 2);
    ASSERT_GE(runUntil([&] { return phase() == 3; }), 0);
    memcpy(&r, mapPointer(KERNEL_PADS_RECORD), sizeof r);
    EXPECT_EQ(r.badType, 0u) << "PadInit refuses another type";
    EXPECT_EQ(r.padInit, 2u);

    // PadInit's word, polled as programs poll it: cleared, then filled at
    // the next blank. Each slot's halfword holds its button bytes active
    // low with the first one (Select, Start, Up, Right, Down, Left) in the
    // upper 8 bits; pad 1 is the low halfword.
    struct Round {
        const char* name;
        std::initializer_list<PlatformKey> keys;
        uint8_t second1, second2; // slot 2's button bytes as its pad sends them
        uint32_t word;
    } rounds[] = {
        { "no key held", {}, 0xFF, 0xFF, 0xFFFFFFFF },
        { "Up and Start in slot 1", { PLATFORM_KEY_UP, PLATFORM_KEY_ENTER }, 0xFF, 0xFF,
          0xFFFF0000 | (0xFF & ~0x18) << 8 | 0xFF },
        { "Cross in slot 1", { PLATFORM_KEY_X }, 0xFF, 0xFF, 0xFFFF0000 | 0xFF00 | (0xFF & ~0x40) },
        { "Select and Square in slot 2", {}, 0xFF & ~0x01, 0xFF & ~0x80,
          static_cast<uint32_t>((0xFF & ~0x01) << 8 | (0xFF & ~0x80)) << 16 | 0xFFFF },
    };
    // Guest addresses of the two fields, so that peek reads their present value rather than the
    // earlier copy in r.
    constexpr uint32_t padWord = KERNEL_PADS_RECORD + offsetof(KernelPadsRecord, padWord);
    constexpr uint32_t cleared = KERNEL_PADS_RECORD + offsetof(KernelPadsRecord, cleared);
    uint32_t round = 0;
    // Examples of the expected words: Up and Start clear 0x18 in the first byte, which gives
    // 0xFFFFE7FF. Select and Square in slot 2 give 0xFE7FFFFF, as that slot is the high halfword.
    for (const Round& c : rounds) {
        // Round 0 writes 4 and waits for 5, round 1 writes 6 and waits for 7, continuing the odd
        // and even phases from above.
        poke(KERNEL_PADS_RECORD, 4 + 2 * round);
        // The guest counts its clears here. Waiting for this one makes sure that the word is empty
        // before the blank, so the previous round's buttons cannot pass for new ones.
        ASSERT_GE(runUntil([&] { return peek(cleared) == round + 1; }), 0) << c.name;
        EXPECT_EQ(peek(padWord), 0u) << c.name;
        keys = c.keys;
        padPollKeys(held);
        // Slot 2 has no keys in this test, so its bytes are set directly, after the poll so that
        // nothing the poll writes can replace them, and before the blank that sends them.
        sio->pads[1]->buttons1 = c.second1;
        sio->pads[1]->buttons2 = c.second2;
        irqRaise(0x01);
        ASSERT_GE(runUntil([&] { return phase() == 5 + 2 * round; }), 0) << c.name;
        EXPECT_EQ(peek(padWord), c.word) << c.name << std::hex << " word " << peek(padWord);
        EXPECT_EQ(peek(KERNEL_PADS_RECORD + offsetof(KernelPadsRecord, padRead)), c.word) << c.name;
        round++;
    }
}

// One vertical blank through the kernel with its default handlers, an event
// open on the blank and one chain entry: the instructions from the vector
// back to the interrupted code.
TEST_F(KernelPadMachine, OneVerticalBlankCostsAFewHundredInstructions)
{
    load("kernel_irq_cost");
    // The guest writes 1 when its event and chain entry are in place; a blank raised earlier would
    // measure less work.
    ASSERT_GE(runUntil([] { return peek(0x80100000) == 1; }), 0);
    irqRaise(0x01);
    ASSERT_GE(runUntil([] { return cpu->pc == PS1_VECTOR; }, 1000), 0);
    // EPC is the instruction that was interrupted. Execution arriving there again means that the
    // kernel has returned, so the steps in between are the whole cost.
    uint32_t epc = cpu->cp0[CP0_EPC];
    int64_t instructions = runUntil([&] { return cpu->pc == epc; }, 100000);
    ASSERT_GT(instructions, 0);
    // The kernel must have acknowledged the blank; otherwise the same interrupt would be taken
    // again straight after the return.
    EXPECT_EQ(cpu->istat & 1, 0u);
    std::printf("one vertical blank through the kernel: %lld instructions\n", static_cast<long long>(instructions));
    RecordProperty("instructions", static_cast<int>(instructions));
    // The limit is well above the few hundred expected, so it catches a large slowdown and lets
    // small kernel changes through. The exact count is printed and recorded.
    EXPECT_LE(instructions, 2000);
}

// The debug console port: always ready; bytes on standard output as they
// come, lines in tty.log, a line longer than the log's piece cut into pieces,
// an unfinished line kept at the end.
TEST(KernelTty, BytesReachStandardOutputAndTheLogLineByLine)
{
    MachineFixture machine;
    ASSERT_EQ(ttyInit(), 0);
    EXPECT_EQ(ttyStatusRD08(TTY_STATUS & 0x3FFF), TTY_STATUS_READY);
    // The middle line is four characters longer than a log piece, so it must appear as one full
    // piece and then "yyyy". The last line has no newline and tests the flush at the end.
    std::string text = "first line\n" + std::string(TTY_LINE_SIZE + 4, 'y') + "\nunfinished";
    testing::internal::CaptureStdout();
    for (char c : text)
        ttyDataWR08(TTY_DATA & 0x3FFF, static_cast<uint8_t>(c));
    // Writes out the unfinished line, so it has to come before the log is read.
    ttyTerm();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), text);
    std::string log = machine.log("ps1/tty.log");
    EXPECT_TRUE(contains(log, ": first line\n")) << log;
    EXPECT_TRUE(contains(log, ": " + std::string(TTY_LINE_SIZE, 'y') + "\n")) << log;
    EXPECT_TRUE(contains(log, ": yyyy\n")) << log;
    EXPECT_TRUE(contains(log, ": unfinished\n")) << log;
}

// With the pads started, the blank also reads both slots through the serial
// port, waiting for each answer byte.
TEST_F(KernelPadMachine, OneVerticalBlankWithThePadsStarted)
{
    load("kernel_pads");
    ASSERT_GE(runUntil([] { return peek(KERNEL_PADS_RECORD) == 1; }), 0);
    int64_t total = 0;
    // Each pass overwrites total, so the figure reported and limited is that of the second blank.
    for (int blank = 0; blank < 2; blank++) {
        vblankWith({});
        ASSERT_GE(runUntil([] { return cpu->pc == PS1_VECTOR; }, 1000), 0);
        uint32_t epc = cpu->cp0[CP0_EPC];
        // The step limit is higher than in the test without pads, as is the bound below, because
        // the handler waits for every byte of both slots to cross the serial port.
        total = runUntil([&] { return cpu->pc == epc; }, 200000);
        ASSERT_GT(total, 0);
    }
    std::printf("one vertical blank with the pads started: %lld instructions\n", static_cast<long long>(total));
    RecordProperty("instructions", static_cast<int>(total));
    EXPECT_LE(total, 10000);
}

// The boot, from reset to the hand-over, every instruction counted.
TEST_F(KernelPadMachine, BootIsShort)
{
    // SetUp has already booted the machine once. Resetting the CPU and loading the ROM again
    // brings it back to the start, so that the count covers the boot from its first instruction.
    cpuReset();
    fioLoad((fs::path(RUN_ROOT) / "rom" / "ourboot").c_str(), FIO_ROM, 0);
    int64_t instructions = runUntil([] { return cpu->pc == PS1_IDLE; }, 1000000);
    ASSERT_GT(instructions, 0);
    std::printf("boot: %lld instructions\n", static_cast<long long>(instructions));
    RecordProperty("instructions", static_cast<int>(instructions));
    EXPECT_LE(instructions, 20000);
}

// The launcher prints the TTY's bytes on standard output and logs the end.
TEST(KernelLauncher, TtyOutputReachesStandardOutput)
{
    // Runs the launcher with a command line, as a user would, so this also covers its options and
    // its standard output, which the tests on the exports do not.
    RunRoot root;
    RunRoot::Result result = root.run("--headless --unpaced " + guestExe("kernel_services"));
    EXPECT_TRUE(contains(result.out, "kernel services: start 1\n")) << result.out;
    // The newline in front shows that the text written through a file descriptor starts a line of
    // its own, with no log prefix before it.
    EXPECT_TRUE(contains(result.out, "\nfile\n"));
    EXPECT_TRUE(contains(result.out, "kernel services: done\n"));
    std::string plugin = root.read("sys/log/ps1/app-plugin.log");
    EXPECT_TRUE(contains(plugin, "program ended with value 4660\n")) << plugin;
    EXPECT_TRUE(contains(plugin, "run stopped with code 3\n")) << plugin;
}

// A program using printf, the heap, a vertical-blank event and chain entry
// and the pads runs on our boot ROM alone and prints on standard output.
TEST(KernelLauncher, SmallProgramRunsOnTheBootRomAlone)
{
    RunRoot root;
    RunRoot::Result result = root.run("--headless --unpaced " + guestExe("kernel_demo"));
    // Standard output carries the program's text alone.
    EXPECT_EQ(result.out,
        "hello from vantrel, 32768 bytes of heap\n"
        "frame 1: pad 1 00 41 FFFF, pad 2 00 41 FFFF\n"
        "frame 2: pad 1 00 41 FFFF, pad 2 00 41 FFFF\n"
        "frame 3: pad 1 00 41 FFFF, pad 2 00 41 FFFF\n"
        "vantrel counted all blanks\n");
    EXPECT_TRUE(contains(root.read("sys/log/ps1/app-plugin.log"), "program ended with value 0\n"));
}

}  // namespace
