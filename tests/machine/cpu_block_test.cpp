// The block interpreter against the instruction-at-a-time reference: the same
// guest programs run both ways on the whole machine must leave the same
// registers, memory, cycle count, stop code and logs.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/api.h"
#include "app/cpu-block.h"
#include "app/cpu-core.h"
#include "app/memmap.h"
#include "gpu/api.h"
#include "support/child_process.h"
#include "support/plugin_run.h"

namespace {

namespace fs = std::filesystem;

// What a run leaves: everything the guest or a reader of the logs can see.
struct Outcome {
    uint32_t code = 0;
    uint64_t cycles = 0;
    uint32_t pc = 0, slice = 0, hi = 0, lo = 0, istat = 0, imask = 0;
    std::vector<uint32_t> gpr, cp0;
    std::vector<uint8_t> memory;
    std::map<std::string, std::string> logs;
};

// Host time, host addresses and the time stamps differ between any two runs;
// so do the first source header of a channel and the GPU's count of vertical
// blanks, which depend on what the process ran before.
std::string withoutHostDetails(std::string text)
{
    text.resize(std::min(text.size(), text.find('\0')));
    static const std::regex hostTime(R"((native-[a-z-]+ *: *)[0-9]+ \([^)]*\)|tme:[0-9]+|0x[0-9a-f]+|\[[0-9A-F]{8,16}\]|(#vsync: \(IC:-?[0-9]+:)[0-9]+)");
    static const std::regex header(R"(^\[src/[a-z0-9/-]+\]\n)", std::regex::multiline);
    return std::regex_replace(std::regex_replace(withoutTimeStamps(text), hostTime, "$1$2#"), header, "");
}

void capture(Outcome& out, const PluginRun& run)
{
    out.cycles = cpu->cycles;
    out.pc = cpu->pc;
    out.slice = cpu->slice;
    out.hi = cpu->hi;
    out.lo = cpu->lo;
    out.istat = cpu->istat;
    out.imask = cpu->imask;
    out.gpr.assign(cpu->gpr, cpu->gpr + 32);
    out.cp0.assign(cpu->cp0, cpu->cp0 + 32);
    out.memory.assign(memBlock, memBlock + MEM_BLOCK_SIZE);
    for (const auto& entry : fs::directory_iterator(run.root.path / "sys" / "log" / "ps1"))
        // The memory log holds the heap's usable sizes, which are the host's.
        if (entry.path().extension() == ".log" && entry.path().filename() != "app-usage-memory.log") {
            // The run root goes first: its random name may hold what the
            // masking takes for a host detail ("0x3f").
            std::string text = run.log(entry.path().filename().string());
            for (size_t at; (at = text.find(run.rootText)) != std::string::npos;)
                text.replace(at, run.rootText.size(), "ROOT");
            out.logs[entry.path().filename().string()] = withoutHostDetails(text);
        }
}

// The first line where two log texts part, for a failure message of a
// readable size.
std::string firstDifference(const std::string& block, const std::string& reference)
{
    std::istringstream a(block), b(reference);
    std::string lineA, lineB;
    for (int line = 1;; line++) {
        bool moreA = static_cast<bool>(std::getline(a, lineA));
        bool moreB = static_cast<bool>(std::getline(b, lineB));
        if (!moreA && !moreB)
            return "";
        if (!moreA || !moreB || lineA != lineB)
            return " differs at line " + std::to_string(line) + ": blocks '" + (moreA ? lineA : "(end)") +
                   "', reference '" + (moreB ? lineB : "(end)") + "'";
    }
}

void expectSame(const Outcome& block, const Outcome& reference, const std::string& what)
{
    EXPECT_EQ(block.code, reference.code) << what;
    EXPECT_EQ(block.cycles, reference.cycles) << what;
    EXPECT_EQ(block.pc, reference.pc) << what;
    EXPECT_EQ(block.slice, reference.slice) << what;
    EXPECT_EQ(block.hi, reference.hi) << what;
    EXPECT_EQ(block.lo, reference.lo) << what;
    EXPECT_EQ(block.istat, reference.istat) << what;
    EXPECT_EQ(block.imask, reference.imask) << what;
    EXPECT_EQ(block.gpr, reference.gpr) << what;
    EXPECT_EQ(block.cp0, reference.cp0) << what;
    EXPECT_TRUE(block.memory == reference.memory) << what << ": memory differs";
    ASSERT_EQ(block.logs.size(), reference.logs.size()) << what;
    for (const auto& [name, text] : reference.logs)
        EXPECT_TRUE(block.logs.at(name) == text) << what << ": " << name << firstDifference(block.logs.at(name), text);
}

// Boots our ROM, loads the program (none: the ROM's idle screen) and runs it.
Outcome runProgram(const std::string& program, std::vector<std::string> options, bool stepwise)
{
    Outcome out;
    PluginRun run(std::move(options));
    cpu->stepwise = stepwise;
    out.code = static_cast<uint32_t>(genSYSreset());
    if (out.code == 0) {
        if (!program.empty()) {
            std::string path = (fs::path(RUN_ROOT) / "guest" / program).string();
            genSYSload(path.data());
        }
        out.code = static_cast<uint32_t>(genSYSstart());
    }
    capture(out, run);
    return out;
}

struct ProgramCase {
    const char* program;
    std::vector<std::string> options;
    bool idles = false; // waits in a polling loop that idle skipping takes
};

class BlockAgainstReference : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(BlockAgainstReference, SameMachineState)
{
    const ProgramCase& c = GetParam();
    // The GPU keeps the cycle of its last vertical blank across machines in
    // one process; a first run of the same program gives both compared runs
    // the same one to start from.
    runProgram(c.program, c.options, true);
    Outcome reference = runProgram(c.program, c.options, true);
    uint64_t skipped = blockIdleSkipped();
    Outcome block = runProgram(c.program, c.options, false);
    skipped = blockIdleSkipped() - skipped;
    EXPECT_GT(reference.cycles, 0u);
    if (c.idles) {
        EXPECT_GT(skipped, reference.cycles / 2);
    }
    expectSame(block, reference, c.program[0] ? c.program : "boot ROM");
}

INSTANTIATE_TEST_SUITE_P(
    GuestPrograms, BlockAgainstReference,
    ::testing::Values(ProgramCase { "sort_crc.exe", { "--unpaced", "--frames", "200" } },
                      ProgramCase { "sort_crc_high.exe", { "--unpaced", "--frames", "200" } },
                      ProgramCase { "default.exe", { "--unpaced", "--frames", "40" }, true },
                      ProgramCase { "gpu_draw.exe", { "--unpaced", "--frames", "10" } },
                      ProgramCase { "gte.exe", { "--unpaced", "--frames", "10" } },
                      ProgramCase { "rom_calls.exe", { "--unpaced", "--frames", "10" } },
                      ProgramCase { "pad_read.exe", { "--unpaced", "--frames", "10" } },
                      ProgramCase { "kernel_services.exe", { "--unpaced", "--frames", "30" } },
                      ProgramCase { "kernel_fault.exe", { "--unpaced", "--frames", "10" } },
                      ProgramCase { "kernel_pads.exe", { "--unpaced", "--frames", "10" } },
                      ProgramCase { "kernel_gpu.exe", { "--unpaced", "--frames", "10" } },
                      ProgramCase { "kernel_demo.exe", { "--unpaced", "--frames", "10" } },
                      ProgramCase { "kernel_irq_cost.exe", { "--unpaced", "--frames", "10" } },
                      ProgramCase { "klib_printf.exe", { "--unpaced", "--frames", "10" } },
                      ProgramCase { "klib_calls.exe", { "--unpaced", "--frames", "10" } },
                      ProgramCase { "black_start.exe", { "--unpaced", "--frames", "10" } },
                      ProgramCase { "exit_value.exe", { "--unpaced", "--frames", "10" } },
                      ProgramCase { "return_value.exe", { "--unpaced", "--frames", "10" } },
                      ProgramCase { "own_vector.exe", { "--unpaced", "--frames", "10" } },
                      ProgramCase { "polylines.exe", { "--unpaced", "--frames", "10" } },
                      ProgramCase { "io_windows.exe", { "--unpaced", "--frames", "10" } },
                      ProgramCase { "spu_words.exe", { "--unpaced", "--frames", "10" } },
                      ProgramCase { "display24_320.exe", { "--unpaced", "--frames", "10" } },
                      ProgramCase { "display24_640i.exe", { "--unpaced", "--frames", "10" } },
                      ProgramCase { "interlace480.exe", { "--unpaced", "--frames", "10" } },
                      ProgramCase { "cd_poll.exe", { "--unpaced", "--frames", "10" } },
                      ProgramCase { "gdb_target.exe", { "--unpaced", "--frames", "10" } },
                      ProgramCase { "window_watch.exe", { "--unpaced", "--frames", "10" } },
                      ProgramCase { "own_exceptions.exe", { "--unpaced", "--frames", "10" } },
                      ProgramCase { "sdk_style.exe", { "--unpaced", "--frames", "100" } },
                      ProgramCase { "irq_paths.exe", { "--unpaced", "--frames", "400" } },
                      ProgramCase { "", { "--unpaced", "--frames", "10" } }),
    [](const ::testing::TestParamInfo<ProgramCase>& info) {
        std::string name = info.param.program[0] ? info.param.program : "boot_rom";
        return name.substr(0, name.find('.'));
    });

// Random words over the assigned opcodes, as in the random-program test, run
// round after round both ways from the same registers: every round must end
// alike, stopped or not, and leave the same memory.
TEST(BlockAgainstReferenceRandom, RandomCodeEndsAlike)
{
    constexpr int ROUNDS = 150;
    std::vector<Outcome> results[2];
    for (int mode = 0; mode < 2; mode++) {
        PluginRun run;
        cpu->stepwise = mode == 0;
        std::mt19937 engine(11);
        uint8_t* area = mapPointer(0x80100000);
        static const uint32_t ops[] = { 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 16,
                                        18, 18, 32, 33, 34, 35, 35, 36, 37, 38, 40, 41, 42, 43, 43, 46, 50, 58 };
        static const uint32_t bases[] = { 0x80100000, 0x80101000, 0x1F800000, 0x80000000, 0xA0100000 };
        for (int round = 0; round < ROUNDS; round++) {
            for (uint32_t i = 0; i < 0x400; i++) {
                uint32_t op = ops[engine() % std::size(ops)];
                uint32_t fields = engine() & 0x03FFFFFF;
                if (op == 2 || op == 3)
                    fields = (0x00100000 + (engine() % 0x400) * 4) >> 2;
                uint32_t word = (op << 26) | fields;
                memcpy(area + i * 4, &word, 4);
            }
            // Code is written behind the interpreters' backs here, as a
            // debugger would: they are told so.
            cpuCodeWritten(0x80100000, 0x1000);
            for (int r = 1; r < 32; r++)
                cpu->gpr[r] = bases[engine() % std::size(bases)] + (engine() % 0x400) * 4;
            cpu->cp0[CP0_SR] = 0x10900000;
            cpu->cp0[CP0_CAUSE] = 0;
            cpu->pc = 0x80100000;
            cpu->slice = 0;
            Outcome out;
            out.code = runSlice(3000);
            out.cycles = cpu->cycles;
            out.pc = cpu->pc;
            out.slice = cpu->slice;
            out.hi = cpu->hi;
            out.lo = cpu->lo;
            out.gpr.assign(cpu->gpr, cpu->gpr + 32);
            out.cp0.assign(cpu->cp0, cpu->cp0 + 32);
            out.memory.assign(memBlock + MEM_RAM_OFFSET, memBlock + MEM_RAM_OFFSET + 0x200000);
            results[mode].push_back(std::move(out));
        }
    }
    int stopped = 0;
    for (int round = 0; round < ROUNDS; round++) {
        const Outcome& reference = results[0][round];
        const Outcome& block = results[1][round];
        std::string what = "round " + std::to_string(round);
        stopped += reference.code != 0;
        EXPECT_EQ(block.code, reference.code) << what;
        EXPECT_EQ(block.cycles, reference.cycles) << what;
        EXPECT_EQ(block.pc, reference.pc) << what;
        EXPECT_EQ(block.slice, reference.slice) << what;
        EXPECT_EQ(block.hi, reference.hi) << what;
        EXPECT_EQ(block.lo, reference.lo) << what;
        EXPECT_EQ(block.gpr, reference.gpr) << what;
        EXPECT_EQ(block.cp0, reference.cp0) << what;
        EXPECT_TRUE(block.memory == reference.memory) << what << ": RAM differs";
    }
    EXPECT_GT(stopped, 0);
    EXPECT_LT(stopped, ROUNDS);
}

}

namespace {

// Code that rewrites an instruction later in its own straight run, and one
// that a second pass finds changed: the block interpreter runs the new words,
// as the reference does.
TEST(BlockInterpreter, StoresIntoCodeTakeEffectAtOnce)
{
    constexpr uint32_t CODE = 0x80100000;
    const uint32_t replaced = 0x24020002; // addiu v0, zero, 2
    const uint32_t words[] = {
        0x3C088010,                               // lui t0, 0x8010
        0x3C090000 | (replaced >> 16),           // lui t1, hi(replaced)
        0x35290000 | (replaced & 0xFFFF),        // ori t1, t1, lo(replaced)
        0xAD090018,                               // sw t1, 0x18(t0)
        0x00000000,                               // nop
        0x00000000,                               // nop
        0x24020001,                               // addiu v0, zero, 1 (rewritten above)
        0x00021821,                               // addu v1, zero, v0
        0x0000000D,                               // break
    };
    for (bool stepwise : { true, false }) {
        PluginRun run;
        // Runs from pc to the break, one instruction or one block at a time;
        // no synchronisation is needed for these few steps.
        auto runTo = [&](uint32_t from, uint32_t end) {
            cpu->pc = from;
            while (cpu->pc != end) {
                cpu->slice = 0;
                stepwise ? cpuStep() : blockRun(end);
            }
        };
        memcpy(mapPointer(CODE), words, sizeof words);
        cpuCodeWritten(CODE, sizeof words);
        // The tail runs once first, so that its block is in the cache.
        runTo(CODE + 0x18, CODE + 0x20);
        EXPECT_EQ(cpu->gpr[3], 1u);
        runTo(CODE, CODE + 0x20);
        const char* how = stepwise ? "stepwise" : "blocks";
        EXPECT_EQ(cpu->gpr[2], 2u) << how;
        EXPECT_EQ(cpu->gpr[3], 2u) << how;
        uint32_t now;
        memcpy(&now, mapPointer(CODE + 0x18), 4);
        EXPECT_EQ(now, replaced) << how;
    }
}

}

namespace {

// Guest polling loops placed at 0x80010000 after the boot, run for a number
// of fields both ways. The skipped cycles show whether idle skipping took
// the loop; the outcome must not show it.
struct PollCase {
    const char* name;
    std::vector<uint32_t> words;
    bool idle;
};

Outcome runWords(const std::vector<uint32_t>& words, bool stepwise, uint64_t& skippedCycles)
{
    Outcome out;
    PluginRun run({ "--unpaced", "--frames", "30" });
    cpu->stepwise = stepwise;
    EXPECT_EQ(genSYSreset(), 0);
    memcpy(mapPointer(0x80010000), words.data(), words.size() * 4);
    cpuCodeWritten(0x80010000, static_cast<uint32_t>(words.size() * 4));
    cpu->pc = 0x80010000;
    uint64_t before = blockIdleSkipped();
    out.code = static_cast<uint32_t>(genSYSstart());
    skippedCycles = blockIdleSkipped() - before;
    capture(out, run);
    return out;
}

// lui a0, 0x1F80; sw zero, I_MASK (no interrupt ever pending, so the
// synchronisations inside the loop only count); lui a1, 0x8002; loop:
// sw t1, 0(a1) (a store: not a polling loop); nine addiu t1;
// lhu t2, 0x1100(a0); six addiu t1; b loop; nop
std::vector<uint32_t> counterReadLoop()
{
    std::vector<uint32_t> words = { 0x3C041F80, 0xAC801074, 0x3C058002, 0xACA90000 };
    words.insert(words.end(), 9, 0x25290001);
    words.push_back(0x948A1100);
    words.insert(words.end(), 6, 0x25290001);
    words.push_back(0x1000FFEE);
    words.push_back(0x00000000);
    return words;
}

class PollingLoops : public ::testing::TestWithParam<PollCase> {};

TEST_P(PollingLoops, SkippedExactly)
{
    const PollCase& c = GetParam();
    uint64_t skippedReference = 0;
    uint64_t skippedBlocks = 0;
    runWords(c.words, true, skippedReference);
    Outcome reference = runWords(c.words, true, skippedReference);
    Outcome block = runWords(c.words, false, skippedBlocks);
    EXPECT_EQ(reference.code, STOP_FRAMES);
    expectSame(block, reference, c.name);
    EXPECT_EQ(skippedReference, 0u);
    if (c.idle) {
        EXPECT_GT(skippedBlocks, reference.cycles / 2) << c.name;
    } else {
        EXPECT_EQ(skippedBlocks, 0u) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Guest, PollingLoops,
    ::testing::Values(
        // lui a0, 0x8002; loop: lw t0, 0(a0); nop; beq t0, zero, loop; nop
        PollCase { "ram_word", { 0x3C048002, 0x8C880000, 0x00000000, 0x1100FFFD, 0x00000000 }, true },
        // The same with the delay slot writing the register the load sets.
        PollCase { "delay_slot_write", { 0x3C048002, 0x8C880000, 0x00000000, 0x1100FFFD, 0x3C080500 }, true },
        // A loop that counts in t1 changes a register every time round.
        PollCase { "counting", { 0x3C048002, 0x25290001, 0x8C880000, 0x1100FFFD, 0x00000000 }, false },
        // A long loop reading root counter 0 (the cycle count) in its middle:
        // a synchronisation falls before or after the read in turn.
        PollCase { "counter_read", counterReadLoop(), false },
        // Polling the GPU status register (never 0) reaches a device every time.
        PollCase { "device_status", { 0x3C041F80, 0x8C881814, 0x00000000, 0x1500FFFD, 0x00000000 }, false }),
    [](const ::testing::TestParamInfo<PollCase>& info) { return std::string(info.param.name); });

}

namespace {

// An ordering-table clear (DMA channel 6) over code that has run as blocks:
// what runs next is what the transfer wrote (words that do nothing here), in
// both interpreters.
TEST(BlockInterpreter, DmaIntoCodeDropsItsBlocks)
{
    constexpr uint32_t CODE = 0x80100000;
    const uint32_t words[] = { 0x00000000, 0x34020001, 0x34030002, 0x00000000 }; // nop; ori v0; ori v1; nop
    for (bool stepwise : { true, false }) {
        PluginRun run;
        auto runTo = [&](uint32_t from, uint32_t end) {
            cpu->pc = from;
            while (cpu->pc != end) {
                cpu->slice = 0;
                stepwise ? cpuStep() : blockRun(end);
            }
        };
        memcpy(mapPointer(CODE), words, sizeof words);
        cpuCodeWritten(CODE, sizeof words);
        runTo(CODE + 4, CODE + 12);
        EXPECT_EQ(cpu->gpr[2], 1u);
        EXPECT_EQ(cpu->gpr[3], 2u);
        // Three entries from CODE + 8 down: links (SLL and SLLV into r0) and
        // the end word at CODE.
        wr32(0x1F8010F0, 0x08000000);
        wr32(0x1F8010E0, CODE + 8);
        wr32(0x1F8010E4, 3);
        wr32(0x1F8010E8, 0x11000002);
        uint32_t linked;
        memcpy(&linked, mapPointer(CODE + 4), 4);
        ASSERT_EQ(linked, 0x00100000u);
        cpu->gpr[2] = cpu->gpr[3] = 0;
        runTo(CODE + 4, CODE + 12);
        const char* how = stepwise ? "stepwise" : "blocks";
        EXPECT_EQ(cpu->gpr[2], 0u) << how;
        EXPECT_EQ(cpu->gpr[3], 0u) << how;
    }
}

}

namespace {

// The fuzz input whose slice never ended: an exception handler of nops with a
// branch into its own delay slot, and a program that turns a word at 0x144
// into SYSCALL and jumps to 0. The vector runs into that SYSCALL again and
// again; the synchronisation put off to the end of the block that ends with
// it was left pending, and the block run went round one operation for ever.
// The slice must end after its cycles with the reference's outcome. A
// watchdog bounds its host time: a slice that does not end ends the runner
// with a message instead of hanging it.
struct Watchdog {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread thread;

    explicit Watchdog(const char* what)
        : thread([this, what] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!ended.wait_for(lock, std::chrono::duration<double>(WAIT_LIMIT_SECONDS), [this] { return done; })) {
                  fprintf(stderr, "%s did not end within %.0f s\n", what, WAIT_LIMIT_SECONDS);
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        ended.notify_all();
        thread.join();
    }
};

TEST(BlockInterpreter, SyscallAfterPutOffSynchronisationEndsTheSlice)
{
    const char* hex = "000000000000010469060090611080101001000000000000000000000000002d0000000000000000000000000000"
                      "000000000000000000000000000000000000440108a809";
    std::vector<uint8_t> input;
    for (const char* at = hex; at[0] && at[1]; at += 2)
        input.push_back(static_cast<uint8_t>(std::stoi(std::string(at, 2), nullptr, 16)));
    ASSERT_EQ(input.size(), 69u);
    constexpr int BUDGET = 200000;
    Outcome results[2];
    for (bool stepwise : { true, false }) {
        PluginRun run;
        cpu->stepwise = stepwise;
        memcpy(mapPointer(0x80000080), input.data(), 64);
        memcpy(mapPointer(0x80010000), input.data() + 64, input.size() - 64);
        cpuCodeWritten(0x80000080, 64);
        cpuCodeWritten(0x80010000, static_cast<uint32_t>(input.size() - 64));
        cpu->pc = 0x80010000;
        Outcome& out = results[stepwise ? 0 : 1];
        {
            Watchdog watchdog(stepwise ? "the stepwise slice" : "the block slice");
            out.code = runSlice(BUDGET);
        }
        out.cycles = cpu->cycles;
        out.pc = cpu->pc;
        out.slice = cpu->slice;
        out.gpr.assign(cpu->gpr, cpu->gpr + 32);
        out.cp0.assign(cpu->cp0, cpu->cp0 + 32);
    }
    const Outcome& reference = results[0];
    const Outcome& block = results[1];
    EXPECT_EQ(reference.code, 0u);
    EXPECT_GE(reference.cycles, static_cast<uint64_t>(BUDGET));
    EXPECT_EQ(block.code, reference.code);
    EXPECT_EQ(block.cycles, reference.cycles);
    EXPECT_EQ(block.pc, reference.pc);
    EXPECT_EQ(block.slice, reference.slice);
    EXPECT_EQ(block.gpr, reference.gpr);
    EXPECT_EQ(block.cp0, reference.cp0);
}

}
