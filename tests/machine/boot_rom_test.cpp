// Our boot ROM and the guest programs of the build, run on the memory map and
// the interpreter: the boot path, the idle screen, the system calls, the
// interrupt hook and the program's end through the kernel's exit. The GPU
// ports are recorders here; the CD-ROM controller (an empty drive) answers
// the disc boot's probe through the scheduler, which the steps advance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../guest/include/ps1-lowram.h"
#include "../guest/tests/sort_crc.h"
#include "app/api.h"
#include "app/cpu-core.h"
#include "app/fileio.h"
#include "app/memmap.h"
#include "app/stop.h"
#include "cdu/api.h"
#include "support/machine.h"

namespace {

namespace fs = std::filesystem;

constexpr int STEP_LIMIT = 2000000;
constexpr uint32_t IRQ_TEST = 0x04;
constexpr uint32_t LIMIT_REACHED = 0xFFFFFFFF;
constexpr uint32_t BRANCH_TO_ITSELF = 0x1000FFFF;  // b .

std::vector<uint32_t> gp0Words, gp1Words;

uint32_t gpuStatusReady(uint32_t) { return 0x14802000 | 1u << 26; }
void recordGp0(uint32_t, uint32_t v) { gp0Words.push_back(v); }
void recordGp1(uint32_t, uint32_t v) { gp1Words.push_back(v); }

struct BootRomTest : ::testing::Test {
    MachineFixture machine;

    void SetUp() override
    {
        gp0Words.clear();
        gp1Words.clear();
        ioRD32[0x1814] = gpuStatusReady;
        ioWR32[0x1810] = recordGp0;
        ioWR32[0x1814] = recordGp1;
        fioLoad((fs::path(RUN_ROOT) / "rom" / "ourboot").c_str(), FIO_ROM, 0);
        ASSERT_NE(peek(0xBFC00000), 0u) << "boot ROM not loaded";
        cduInit();
    }
    void TearDown() override
    {
        cduTerm();
        logClose(logCDU);
    }

    static uint32_t peek(uint32_t address)
    {
        uint32_t word;
        std::memcpy(&word, mapPointer(address), 4);
        return word;
    }

    // Steps as the run loop does (interrupt check every 24 instructions) until
    // done() holds after a step; answers the stop code, 0 when done() held,
    // LIMIT_REACHED when it did not within the limit. With the drive, the
    // scheduler advances too, so that the CD-ROM controller answers.
    static uint32_t runUntil(const std::function<bool()>& done, int limit = STEP_LIMIT, bool withDrive = false)
    {
        try {
            for (int i = 0; i < limit; i++) {
                cpuStep();
                if (cpu->slice > 23) {
                    cpuCheckIrq();
                    if (withDrive)
                        schedAdvance(cpu->sched, static_cast<int32_t>(cpu->slice * 3));
                    cpu->slice = 0;
                }
                if (done())
                    return 0;
            }
        } catch (const MachineStop& stop) {
            return stop.code;
        }
        return LIMIT_REACHED;
    }

    // The boot run of the frame: from reset to the idle loop.
    static void boot()
    {
        ASSERT_EQ(runUntilPc(PS1_IDLE), 0u);
        ASSERT_EQ(cpu->pc, static_cast<uint32_t>(PS1_IDLE));
    }

    // A run without a program: boot, the disc boot finding the drive empty,
    // then the idle screen until its final loop.
    static void bootToIdleLoop()
    {
        boot();
        ASSERT_EQ(runUntil([] { return peek(cpu->pc) == BRANCH_TO_ITSELF; }, 100000, true), 0u);
    }

    static void load(const char* name)
    {
        fs::path exe = fs::path(RUN_ROOT) / "guest" / (std::string(name) + ".exe");
        ASSERT_EQ(fioDetect(exe.c_str()), FIO_EXE);
        fioLoad(exe.c_str(), FIO_EXE, 0xFFFFFFFF);
    }

    // Runs until the program ends; answers the stop code.
    static uint32_t runToEnd() { return runUntil([] { return false; }); }
};

TEST_F(BootRomTest, BootReachesTheIdleLoopWithInterruptsOff)
{
    boot();
    EXPECT_EQ(cpu->cp0[CP0_SR] & 1, 0u);
    EXPECT_NE(cpu->cp0[CP0_SR] & 0x400, 0u);
    EXPECT_EQ(cpu->imask, 0u);
    EXPECT_EQ(cpu->cp0[CP0_BPC], 0xCCCCCCCCu) << "the ROM leaves cp0 register 3 alone";
    EXPECT_EQ(peek(0x1F801060), 0x00000B88u);
    EXPECT_EQ(peek(0x1F801000), 0x1F000000u);
    EXPECT_EQ(peek(PS1_IRQ_HOOK), 0u);
    // Video memory cleared to black with four fills of 512 x 256; the display
    // set-up is left to the idle screen or the program.
    std::vector<uint32_t> clear = { 0x02000000, 0x00000000, 0x01000200, 0x02000000, 0x00000200, 0x01000200,
                                    0x02000000, 0x01000000, 0x01000200, 0x02000000, 0x01000200, 0x01000200 };
    EXPECT_EQ(gp0Words, clear);
    EXPECT_TRUE(gp1Words.empty());
}

TEST_F(BootRomTest, IdleScreenSetsUpTheDisplayDrawsAndStays)
{
    bootToIdleLoop();
    uint32_t loop = cpu->pc;
    // Reset first, display on last, once the picture is drawn.
    ASSERT_GE(gp1Words.size(), 3u);
    EXPECT_EQ(gp1Words.front(), 0x00000000u);
    EXPECT_EQ(gp1Words.back(), 0x03000000u);
    for (uint32_t word : {0x08000001u, 0x05000000u})
        EXPECT_NE(std::find(gp1Words.begin(), gp1Words.end(), word), gp1Words.end()) << std::hex << word;
    // A full-screen fill, then coloured rectangles.
    std::vector<uint32_t> fill = { 0x02401808, 0x00000000, 0x00F00140 };
    auto at = std::search(gp0Words.begin(), gp0Words.end(), fill.begin(), fill.end());
    ASSERT_NE(at, gp0Words.end());
    EXPECT_GE(std::count_if(at, gp0Words.end(), [](uint32_t w) { return w >> 24 == 0x60; }), 4);
    EXPECT_EQ(cpu->cp0[CP0_SR] & 1, 0u) << "interrupts stay disabled";

    size_t written = gp0Words.size() + gp1Words.size();
    EXPECT_EQ(runUntil([&] { return cpu->pc != loop && cpu->pc != loop + 4; }, 1000), LIMIT_REACHED);
    EXPECT_EQ(gp0Words.size() + gp1Words.size(), written) << "drawn once";
}

TEST_F(BootRomTest, UnhookedInterruptIsAcknowledgedAndRegistersSurvive)
{
    bootToIdleLoop();
    cpu->imask = IRQ_TEST;
    cpu->cp0[CP0_SR] |= 1;
    for (int r = 1; r < 32; r++)
        cpu->gpr[r] = 0x1000 * r + 7;
    cpu->hi = 0x12345678;
    cpu->lo = 0x9ABCDEF0;
    uint32_t saved[32];
    std::memcpy(saved, cpu->gpr, sizeof saved);
    irqRaise(IRQ_TEST | 0x100);
    ASSERT_EQ(runUntil([] { return cpu->pc == PS1_VECTOR; }, 100), 0u);
    uint32_t epc = cpu->cp0[CP0_EPC];
    ASSERT_EQ(runUntil([&] { return cpu->pc == epc; }, 1000), 0u);
    for (int r = 1; r < 32; r++) {
        if (r != 26 && r != 27) {
            EXPECT_EQ(cpu->gpr[r], saved[r]) << "register " << r;
        }
    }
    EXPECT_EQ(cpu->hi, 0x12345678u);
    EXPECT_EQ(cpu->lo, 0x9ABCDEF0u);
    EXPECT_EQ(cpu->cp0[CP0_SR] & 1, 1u) << "interrupts enabled again after rfe";
    EXPECT_EQ(cpu->istat & IRQ_TEST, 0u);
    EXPECT_EQ(peek(PS1_IRQ_COUNT), 1u);
    EXPECT_EQ(peek(PS1_IRQ_LAST), IRQ_TEST);
    // No second interrupt follows.
    EXPECT_EQ(runUntil([] { return cpu->pc == PS1_VECTOR; }, 500), LIMIT_REACHED);
}

TEST_F(BootRomTest, SystemCallsAndHookFromAGuestProgram)
{
    boot();
    load("rom_calls");
    constexpr uint32_t RESULT = 0x80100000;
    auto phase = [] { return peek(0x80100000); };
    ASSERT_EQ(runUntil([&] { return phase() == 1; }), 0u);
    EXPECT_EQ(peek(RESULT + 4), 0u);
    EXPECT_EQ(peek(RESULT + 8), 1u);
    EXPECT_EQ(peek(RESULT + 12), 0u);
    for (uint32_t n = 1; n <= 3; n++) {
        irqRaise(n == 2 ? 0x09 : 0x01);
        // Counted, and back in the program (interrupts enabled again).
        ASSERT_EQ(runUntil([&] { return peek(RESULT + 16) == n && (cpu->cp0[CP0_SR] & 1); }, 5000), 0u) << n;
    }
    ASSERT_EQ(runUntil([&] { return phase() == 2; }, 5000), 0u);
    EXPECT_EQ(peek(RESULT + 20), 0x08u) << "the hook saw the DMA bit raised with the second blank";
    uint32_t hookStack = peek(RESULT + 28);
    EXPECT_LT(hookStack, static_cast<uint32_t>(PS1_EXC_STACK)) << "the hook runs on the exception stack";
    EXPECT_GT(hookStack, static_cast<uint32_t>(PS1_EXC_STACK - 0x100));
    irqRaise(0x08);
    ASSERT_EQ(runToEnd(), STOP_EXIT);
    EXPECT_EQ(phase(), 3u);
    EXPECT_EQ(peek(RESULT + 24), 1u);
    EXPECT_EQ(machineExitValue(), 0x600Du) << "main's result, through exit";
    EXPECT_EQ(cpu->istat & 0x09, 0u);
}

// The same program linked at the default address and, through the build's
// LOAD_ADDRESS and STACK options, elsewhere.
struct SortCrcProgram : BootRomTest, ::testing::WithParamInterface<const char*> {};

TEST_P(SortCrcProgram, LeavesTheHostComputedResult)
{
    boot();
    load(GetParam());
    ASSERT_EQ(runToEnd(), STOP_EXIT);
    std::vector<uint32_t> buffer(SORT_CRC_COUNT);
    uint32_t table[256];
    SortCrcResult expected;
    sortCrcRun(&expected, buffer.data(), table);
    SortCrcResult got;
    std::memcpy(&got, mapPointer(SORT_CRC_RESULT), sizeof got);
    EXPECT_EQ(got.magic, expected.magic);
    EXPECT_EQ(got.crc, expected.crc);
    EXPECT_EQ(got.sorted, 1u);
    EXPECT_EQ(got.checksum, expected.checksum);
    EXPECT_EQ(got.count, expected.count);
    EXPECT_EQ(got.minimum, expected.minimum);
    EXPECT_EQ(got.maximum, expected.maximum);
    EXPECT_EQ(machineExitValue(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Builds, SortCrcProgram, ::testing::Values("sort_crc", "sort_crc_high"));

}  // namespace
