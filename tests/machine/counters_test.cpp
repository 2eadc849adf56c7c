// Root counters against the console's rules: registers at both widths, the
// clock sources at their rates, reads exact to the reading instruction's
// cycle (both interpreters), target and 0xFFFF with their flags and
// interrupts, the sync modes, and the video timing of the half-lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/cpu-block.h"
#include "app/cpu-core.h"
#include "app/pause.h"
#include "gen/fieldwork.h"
#include "app/stop.h"
#include "cpu_fixture.h"
#include "gpu/api.h"
#include "gpu/display.h"
#include "platform/keyboard.h"
#include "support/child_process.h"
#include "support/plugin_run.h"
#include "sys/counters.h"

namespace {

constexpr uint32_t VALUE = 0x1100, MODE = 0x1104, TARGET = 0x1108;
constexpr uint32_t offsetOf(int counter, uint32_t reg) { return reg + 0x10 * counter; }
constexpr uint32_t IRQ_BIT[3] = { 0x10, 0x20, 0x40 };

// Mode bits by the console's names.
constexpr uint32_t SYNC = 0x0001, RESET_AT_TARGET = 0x0008, IRQ_TARGET = 0x0010, IRQ_MAX = 0x0020,
                   REPEAT = 0x0040, TOGGLE = 0x0080, SOURCE1 = 0x0100, SOURCE2 = 0x0200, NO_REQUEST = 0x0400,
                   REACHED_TARGET = 0x0800, REACHED_MAX = 0x1000;
constexpr uint32_t syncMode(uint32_t m) { return SYNC | m << 1; }

class CountersTest : public ::testing::Test {
protected:
    ps1CPU* savedCpu = nullptr;
    ps1GPU* savedGpu = nullptr;
    uint32_t interrupts[3] = {};

    void SetUp() override
    {
        savedCpu = cpu;
        savedGpu = gpu;
        cpu = static_cast<ps1CPU*>(calloc(1, sizeof(ps1CPU)));
        cpu->sched = static_cast<Scheduler*>(calloc(1, sizeof(Scheduler)));
        schedInit(cpu->sched, SYSTEM_CLOCK);
        gpu = static_cast<ps1GPU*>(calloc(1, sizeof(ps1GPU)));
        gpu->gpuStat = GPU_STAT_RESET;
        ASSERT_EQ(rtcInit(), 0);
        // The vertical blank's steps of the GPU and of the run, as the machine registers them.
        fieldStepSet(FIELD_GPU, gpuVsync);
        pauseStepsInit();
    }

    void TearDown() override
    {
        pauseStepsTerm();
        fieldStepSet(FIELD_GPU, nullptr);
        rtcTerm();
        free(gpu);
        free(cpu->sched);
        free(cpu);
        cpu = savedCpu;
        gpu = savedGpu;
        keyboardRelease();
    }

    // The run loop's synchronisation after `steps` instructions: the
    // scheduler advanced by their cycles, the interrupts counted.
    void sync(uint32_t steps)
    {
        cpu->slice = steps;
        schedAdvance(cpu->sched, static_cast<int32_t>(steps * 3));
        cpu->cycles += steps * 3;
        cpu->slice = 0;
        for (int n = 0; n < 3; n++)
            if (cpu->istat & IRQ_BIT[n])
                interrupts[n]++;
        cpu->istat = 0;
    }

    // Runs whole slices of 24 instructions for at least `cycles` cycles.
    void runCycles(uint64_t cycles)
    {
        for (uint64_t done = 0; done < cycles; done += 72)
            sync(24);
    }

    // Runs instruction by instruction (one synchronisation each) until the
    // next half-line has been counted.
    void halfLine()
    {
        uint32_t before = rtc->halfLine;
        while (rtc->halfLine == before)
            sync(1);
    }

    void halfLines(int count)
    {
        for (int i = 0; i < count; i++)
            halfLine();
    }

    static uint32_t read16(int counter, uint32_t reg) { return ps1RTCrd16(offsetOf(counter, reg)); }
    static void write16(int counter, uint32_t reg, uint32_t value) { ps1RTCwr16(offsetOf(counter, reg), value); }
};

TEST_F(CountersTest, RegistersReadBackAtBothWidths)
{
    struct Case {
        int counter;
        uint32_t reg;
        unsigned bits;
        uint32_t written;
        uint32_t read;
    } cases[] = {
        { 0, TARGET, 16, 0x1234, 0x1234 },
        { 1, TARGET, 32, 0xABCD5678, 0x5678 },
        { 2, TARGET, 16, 0xFFFF, 0xFFFF },
        // The mode keeps bits 0-9, with bit 10 set by the write; 11 and 12
        // are the counter's own.
        { 0, MODE, 16, 0x03FF, 0x07FF },
        { 1, MODE, 32, 0xFFFF1F58, 0x0758 },
        { 2, MODE, 16, 0x0000, 0x0400 },
        // A value written is the value read (no cycle has gone by).
        { 0, VALUE, 16, 0x4321, 0x4321 },
        { 2, VALUE, 32, 0x00018765, 0x8765 },
    };
    for (const Case& c : cases) {
        uint32_t offset = offsetOf(c.counter, c.reg);
        if (c.reg == VALUE)
            ps1RTCwr16(offsetOf(c.counter, MODE), SYNC); // counter 2 stopped, 0 and 1 paused in a blank
        if (c.bits == 16)
            ps1RTCwr16(offset, c.written);
        else
            ps1RTCwr32(offset, c.written);
        EXPECT_EQ(ps1RTCrd16(offset), c.read) << std::hex << offset;
        EXPECT_EQ(ps1RTCrd32(offset), c.read) << std::hex << offset << ": the upper half reads 0";
    }
}

TEST_F(CountersTest, ModeWriteResetsTheValue)
{
    runCycles(3000);
    EXPECT_GE(read16(2, VALUE), 3000u);
    write16(2, MODE, 0);
    EXPECT_EQ(read16(2, VALUE), 0u);
    cpu->slice = 5;
    EXPECT_EQ(read16(2, VALUE), 15u) << "five instructions into the slice";
}

// Each source counted over a stretch of cycles, against the rate the console
// gives it: the system clock, the system clock / 8, the dot clock of each
// horizontal resolution (the NTSC video clock 53.693175 MHz divided by 10, 8,
// 7, 5 or 4).
TEST_F(CountersTest, ClockSourcesCountAtTheirRates)
{
    struct Case {
        const char* name;
        int counter;
        uint32_t mode;
        uint32_t gpuStat; // display mode bits 16-18
        uint64_t divider; // video clock cycles per tick, 0: system clock / perTick
        uint64_t perTick;
    } cases[] = {
        { "counter 0 system clock", 0, 0x0000, 0, 0, 1 },
        { "counter 0 source 2 is the system clock", 0, SOURCE2, 0, 0, 1 },
        { "counter 1 system clock", 1, 0x0000, 0, 0, 1 },
        { "counter 2 system clock", 2, SOURCE1, 0, 0, 1 },
        { "counter 2 divided", 2, SOURCE2, 0, 0, 8 },
        { "counter 2 divided, source 3", 2, SOURCE1 | SOURCE2, 0, 0, 8 },
        { "dot clock 256", 0, SOURCE1, 0u << 17, 10, 0 },
        { "dot clock 320", 0, SOURCE1 | SOURCE2, 1u << 17, 8, 0 },
        { "dot clock 512", 0, SOURCE1, 2u << 17, 5, 0 },
        { "dot clock 640", 0, SOURCE1, 3u << 17, 4, 0 },
        { "dot clock 368", 0, SOURCE1, 1u << 16, 7, 0 },
    };
    const uint64_t stretches[] = { 3, 72, 4999, 20000 };
    for (const Case& c : cases) {
        gpu->gpuStat = (GPU_STAT_RESET & ~0x00070000u) | c.gpuStat;
        for (uint64_t cycles : stretches) {
            write16(c.counter, MODE, c.mode);
            uint64_t steps = cycles / 3;
            cpu->slice = static_cast<uint32_t>(steps);
            uint64_t elapsed = steps * 3;
            uint64_t expected = c.divider ? elapsed * 53693175 / (33868800 * c.divider) : elapsed / c.perTick;
            EXPECT_EQ(read16(c.counter, VALUE), expected & 0xFFFF) << c.name << " after " << elapsed;
            sync(static_cast<uint32_t>(steps));
        }
    }
}

TEST_F(CountersTest, ReadsAreExactAcrossSynchronisations)
{
    write16(2, MODE, 0);
    uint64_t start = cpuCycleNow();
    const uint32_t steps[] = { 1, 5, 23, 24, 7, 24, 24, 2 };
    for (uint32_t s : steps) {
        for (uint32_t k = 1; k <= s; k++) {
            cpu->slice = k;
            EXPECT_EQ(read16(2, VALUE), (cpuCycleNow() - start) & 0xFFFF);
        }
        sync(s);
    }
    EXPECT_EQ(read16(2, VALUE), 3u * (1 + 5 + 23 + 24 + 7 + 24 + 24 + 2));
}

TEST_F(CountersTest, HorizontalBlanksCountOnceALine)
{
    // From just after a horizontal blank (an even half-line).
    while (rtc->halfLine % 2 != 0)
        halfLine();
    write16(1, MODE, SOURCE1);
    const int lines[] = { 1, 10, 262 };
    int counted = 0;
    for (int n : lines) {
        halfLines(2 * n);
        counted += n;
        EXPECT_EQ(read16(1, VALUE), static_cast<uint32_t>(counted));
    }
    // Half a line more is no blank; a whole frame of 1049 half-lines has 524.
    halfLine();
    EXPECT_EQ(read16(1, VALUE), static_cast<uint32_t>(counted));
    write16(1, MODE, SOURCE1 | 0x0200);
    uint32_t from = rtc->halfLine;
    halfLines(1049);
    EXPECT_EQ(rtc->halfLine, from);
    EXPECT_EQ(read16(1, VALUE), 524u);
}

// A read between a half-line's time and its event sees the blank already.
TEST_F(CountersTest, HorizontalBlankCountedAtItsOwnCycle)
{
    while (rtc->halfLine % 2 != 1)
        halfLine();
    write16(1, MODE, SOURCE1);
    // One half-line takes about 1076 cycles: the next blank comes within the
    // next 400 instructions; find the instruction it falls on, one at a time,
    // without synchronising.
    uint32_t before = read16(1, VALUE);
    uint32_t k = 0;
    while (read16(1, VALUE) == before && k < 1000)
        cpu->slice = ++k;
    ASSERT_LT(k, 1000u);
    EXPECT_EQ(read16(1, VALUE), before + 1);
    uint32_t halfLineBefore = rtc->halfLine;
    sync(k);
    EXPECT_EQ(rtc->halfLine, halfLineBefore + 1) << "the event itself came only now";
    EXPECT_EQ(read16(1, VALUE), before + 1) << "and did not count the blank twice";
}

struct TargetCase {
    const char* name;
    uint32_t mode;
    uint32_t target;
    uint32_t value; // written after the mode
    uint64_t ticks; // whole instructions of 3 cycles
};

// Counter 2 on the system clock: the value, the interrupts, bit 10 and the
// reached flags after a number of ticks, each computed from the rules.
TEST_F(CountersTest, TargetAndMaximumRules)
{
    const TargetCase cases[] = {
        { "reset at target, irq repeat pulse", RESET_AT_TARGET | IRQ_TARGET | REPEAT, 99, 0, 999 },
        { "reset at target, irq once", RESET_AT_TARGET | IRQ_TARGET, 99, 0, 999 },
        { "reset at target, toggle repeat", RESET_AT_TARGET | IRQ_TARGET | REPEAT | TOGGLE, 99, 0, 999 },
        { "reset at target, toggle once", RESET_AT_TARGET | IRQ_TARGET | TOGGLE, 99, 0, 999 },
        { "free run, irq at target", IRQ_TARGET | REPEAT, 300, 0, 139998 },
        { "free run, irq at 0xFFFF", IRQ_MAX | REPEAT, 300, 0, 139998 },
        { "both irqs once", IRQ_MAX | IRQ_TARGET, 300, 0, 139998 },
        { "reset at target, irq at 0xFFFF only", RESET_AT_TARGET | IRQ_MAX | REPEAT, 500, 0, 69999 },
        { "value above target runs to 0xFFFF first", RESET_AT_TARGET | IRQ_TARGET | IRQ_MAX | REPEAT, 100, 0xFF00,
          999 },
        { "no interrupt bits", RESET_AT_TARGET, 50, 0, 501 },
    };
    for (const TargetCase& c : cases) {
        write16(2, TARGET, c.target);
        write16(2, MODE, c.mode);
        if (c.value)
            write16(2, VALUE, c.value);
        // The console's sequence, tick by tick.
        uint32_t value = c.value;
        bool request = true;
        bool fired = false;
        bool reachedTarget = false;
        bool reachedMax = false;
        int expectedIrqs = 0;
        bool resetAtTarget = c.mode & RESET_AT_TARGET;
        bool pastTarget = value > c.target;
        for (uint64_t t = 0; t < c.ticks; t++) {
            if (resetAtTarget && !pastTarget && value == c.target)
                value = 0;
            else if (value == 0xFFFF) {
                value = 0;
                pastTarget = false;
            } else
                value++;
            bool atTarget = value == c.target && value != 0;
            bool atMax = value == 0xFFFF;
            reachedTarget |= atTarget;
            reachedMax |= atMax;
            bool irq = (atTarget && (c.mode & IRQ_TARGET)) || (atMax && (c.mode & IRQ_MAX));
            if (!irq || (fired && !(c.mode & REPEAT)))
                continue;
            fired = true;
            if (c.mode & TOGGLE) {
                request = !request;
                expectedIrqs += request ? 0 : 1;
            } else {
                expectedIrqs++;
            }
        }
        interrupts[2] = 0;
        // In slices of 24 instructions, the rest in a last one.
        uint64_t steps = c.ticks / 3;
        for (uint64_t s = 0; s + 24 <= steps; s += 24)
            sync(24);
        sync(static_cast<uint32_t>(steps % 24));
        uint32_t mode = read16(2, MODE);
        EXPECT_EQ(interrupts[2], static_cast<uint32_t>(expectedIrqs)) << c.name;
        EXPECT_EQ((mode & NO_REQUEST) != 0, request) << c.name;
        EXPECT_EQ((mode & REACHED_TARGET) != 0, reachedTarget) << c.name;
        EXPECT_EQ((mode & REACHED_MAX) != 0, reachedMax) << c.name;
        EXPECT_EQ(read16(2, MODE) & (REACHED_TARGET | REACHED_MAX), 0u) << c.name << ": cleared by the read";
        EXPECT_EQ(read16(2, VALUE), value) << c.name;
    }
}

// The sync modes over one line, from just before a horizontal blank (counter
// 0) or over a field (counter 1, the vertical blank from half-line 519 or
// 1044 to the display line 39 or 564), against what each mode counts there.
TEST_F(CountersTest, HorizontalSyncModes)
{
    struct Case {
        const char* name;
        uint32_t mode;
    } cases[] = {
        { "pause in the blank", syncMode(0) },
        { "reset at the blank", syncMode(1) },
        { "reset at the blank, pause outside", syncMode(2) },
        { "wait for the first blank", syncMode(3) },
        { "free run", 0 },
    };
    for (const Case& c : cases) {
        while (rtc->halfLine % 2 != 1)
            halfLine();
        write16(0, MODE, c.mode);
        uint64_t written = cpuCycleNow();
        halfLine(); // a horizontal blank starts
        uint64_t blank = rtc->hblankAt;
        ASSERT_GT(blank, written);
        ASSERT_LE(cpuCycleNow() - blank, 3u);
        // Into the blank and past its end.
        runCycles(RTC_HBLANK_CYCLES + 300);
        uint64_t now = cpuCycleNow();
        uint64_t before = blank - written, inside = RTC_HBLANK_CYCLES, after = now - blank - RTC_HBLANK_CYCLES;
        uint64_t expected = 0;
        switch (c.mode >> 1 & 3) {
        case 0:
            expected = (c.mode & SYNC) ? before + after : before + inside + after;
            break;
        case 1:
            expected = inside + after;
            break;
        case 2:
            expected = inside;
            break;
        case 3:
            expected = inside + after;
            break;
        }
        EXPECT_EQ(read16(0, VALUE), expected & 0xFFFF) << c.name;
    }
}

TEST_F(CountersTest, VerticalSyncModes)
{
    // Half-line 1 (after the wrap), then the field to half-line 1 of the next.
    struct Case {
        const char* name;
        uint32_t mode;
        bool countsInBlank;
        bool countsOutside;
        bool resetsAtBlank;
    } cases[] = {
        { "pause in the blank", syncMode(0), false, true, false },
        { "reset at the blank", syncMode(1), true, true, true },
        { "reset at the blank, pause outside", syncMode(2), true, false, true },
    };
    for (const Case& c : cases) {
        while (rtc->halfLine != RTC_DISPLAY_LINE_0)
            halfLine();
        write16(1, MODE, c.mode);
        uint64_t start = cpuCycleNow();
        while (rtc->halfLine != RTC_VBLANK_LINE_0)
            halfLine();
        uint64_t blankStart = cpuCycleNow();
        while (rtc->halfLine != RTC_VBLANK_LINE_0 + 10)
            halfLine();
        uint64_t now = cpuCycleNow();
        uint64_t expected = 0;
        if (!c.resetsAtBlank && c.countsOutside)
            expected += blankStart - start;
        if (c.countsInBlank)
            expected += now - blankStart;
        // Each half-line ends within one instruction of its event.
        uint32_t value = read16(1, VALUE);
        EXPECT_NEAR(static_cast<double>(value), static_cast<double>(expected & 0xFFFF), 3.0) << c.name;
    }
}

TEST_F(CountersTest, Counter2SyncModesStopOrRun)
{
    const uint32_t modes[] = { syncMode(0), syncMode(1), syncMode(2), syncMode(3) };
    for (uint32_t mode : modes) {
        write16(2, MODE, mode);
        runCycles(720);
        bool runs = (mode >> 1 & 3) == 1 || (mode >> 1 & 3) == 2;
        EXPECT_EQ(read16(2, VALUE), runs ? 720u : 0u) << std::hex << mode;
    }
}

// A counter's interrupt comes at its own cycle, not the next half-line's:
// the cycles between two interrupts of counter 2 at target 99, reset at the
// target, are 100, within a synchronisation of one instruction.
TEST_F(CountersTest, InterruptsComeAtTheirCycle)
{
    write16(2, TARGET, 99);
    write16(2, MODE, RESET_AT_TARGET | IRQ_TARGET | REPEAT);
    std::vector<uint64_t> at;
    while (at.size() < 20) {
        sync(1);
        if (interrupts[2] != at.size())
            at.push_back(cpuCycleNow());
    }
    for (size_t i = 1; i < at.size(); i++)
        EXPECT_NEAR(static_cast<double>(at[i] - at[i - 1]), 100.0, 3.0) << i;
    EXPECT_NEAR(static_cast<double>(at.back() - at.front()), 1900.0, 3.0);
}

TEST_F(CountersTest, Counter1HorizontalBlankTargetInterrupt)
{
    while (rtc->halfLine % 2 != 1)
        halfLine();
    write16(1, TARGET, 10);
    write16(1, MODE, SOURCE1 | RESET_AT_TARGET | IRQ_TARGET | REPEAT);
    halfLines(2 * 33);
    // 0 to 10 is eleven lines: the target at lines 10, 21, 32.
    EXPECT_EQ(interrupts[1], 3u);
    EXPECT_EQ(read16(1, VALUE), 33u - 33u);
}

TEST_F(CountersTest, VerticalBlankAndDisplayLines)
{
    std::vector<uint32_t> blanks;
    std::vector<uint64_t> blankAt;
    std::vector<uint32_t> displays;
    uint64_t lines = 0;
    displayStartRun();
    for (int i = 0; i < 3 * 1049; i++) {
        cpu->istat = 0;
        uint32_t fields = displayFieldCount();
        halfLine();
        lines++;
        if (rtc->halfLine == RTC_VBLANK_LINE_0 || rtc->halfLine == RTC_VBLANK_LINE_1) {
            blanks.push_back(rtc->halfLine);
            blankAt.push_back(lines);
        }
        if (displayFieldCount() != fields)
            displays.push_back(rtc->halfLine);
    }
    ASSERT_EQ(blanks.size(), 6u);
    for (size_t i = 0; i < blanks.size(); i++)
        EXPECT_EQ(blanks[i], i % 2 ? 1044u : 519u);
    for (size_t i = 1; i < blankAt.size(); i++)
        EXPECT_EQ(blankAt[i] - blankAt[i - 1], i % 2 ? 525u : 524u);
    ASSERT_EQ(displays.size(), 6u);
    for (size_t i = 0; i < displays.size(); i++)
        EXPECT_EQ(displays[i], i % 2 ? 564u : 39u);
    // Every vertical sync toggles the odd-field bit: six leave it as it was.
    EXPECT_EQ(gpu->gpuStat, GPU_STAT_RESET);
}

TEST_F(CountersTest, EscapeStopsAtVerticalBlank)
{
    keyboardPostEscape();
    halfLines(518);
    cpu->istat = 0;
    try {
        halfLine();
        FAIL() << "no stop at the vertical blank";
    } catch (const MachineStop& stop) {
        EXPECT_EQ(stop.code, STOP_ESCAPE);
    }
    EXPECT_EQ(rtc->halfLine, 519u);
    EXPECT_EQ(cpu->istat & 0x01, 0x01u) << "the interrupt is raised before the key is read";
    EXPECT_FALSE(keyboardWaiting());
}

TEST_F(CountersTest, OtherKeyIsConsumed)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ASSERT_TRUE(keyboardAttach(slave));
    ASSERT_EQ(write(master, "q", 1), 1);
    pollfd entry { slave, POLLIN, 0 };
    ASSERT_EQ(poll(&entry, 1, static_cast<int>(WAIT_LIMIT_SECONDS * 1000)), 1);
    EXPECT_NO_THROW(halfLines(519));
    EXPECT_FALSE(keyboardWaiting());
    keyboardRelease();
    close(slave);
    close(master);
}

// The whole machine: a program writes a counter's mode and reads its value
// twice, a known number of instructions apart, through either interpreter;
// each read gives the count of the cycles from the mode write to the end of
// the reading instruction (three an instruction) at the source's rate.
TEST(CountersMachine, ReadsTwiceAKnownNumberOfInstructionsApart)
{
    using namespace mips;
    struct Source {
        const char* name;
        uint32_t counter;
        uint32_t mode;
        uint64_t num; // ticks per cycle: num / den
        uint64_t den;
    } sources[] = {
        { "counter 2, system clock", 2, 0x0000, 1, 1 },
        { "counter 1, system clock", 1, 0x0000, 1, 1 },
        { "counter 2, system clock / 8", 2, 0x0200, 1, 8 },
        // GPUSTAT's reset value: 256 pixels, the video clock / 10.
        { "counter 0, dot clock", 0, 0x0100, 53693175, 33868800ull * 10 },
    };
    const uint32_t gaps[] = { 0, 1, 7, 23, 24, 25, 100, 1000 };
    for (const Source& source : sources) {
        for (bool stepwise : { true, false }) {
            for (uint32_t gap : gaps) {
                PluginRun run;
                cpu->stepwise = stepwise;
                int16_t base = static_cast<int16_t>(0x1100 + 0x10 * source.counter);
                std::vector<uint32_t> code = { lui(T0, 0x1F80), ori(A0, 0, source.mode), sh(A0, base + 4, T0),
                                               lhu(T1, base, T0) };
                code.insert(code.end(), gap, NOP);
                code.push_back(lhu(T2, base, T0));
                code.push_back(lw(T3, base, T0));
                code.push_back(beq(0, 0, -1));
                code.push_back(NOP);
                uint32_t at = 0x80010000;
                memcpy(mapPointer(at), code.data(), code.size() * 4);
                cpuCodeWritten(at, static_cast<uint32_t>(code.size() * 4));
                cpu->pc = at;
                cpu->cp0[CP0_SR] = 0;
                cpu->slice = 0;
                runSlice(20000);
                auto ticks = [&](uint64_t instructions) { return instructions * 3 * source.num / source.den; };
                std::string what = std::string(source.name) + (stepwise ? ", stepwise" : ", blocks") + ", gap " +
                                   std::to_string(gap);
                EXPECT_EQ(cpu->gpr[T1], ticks(1)) << what;
                EXPECT_EQ(cpu->gpr[T2], ticks(gap + 2)) << what;
                EXPECT_EQ(cpu->gpr[T3], ticks(gap + 3)) << what;
                if (source.den == 1) {
                    EXPECT_EQ(cpu->gpr[T2] - cpu->gpr[T1], 3 * (gap + 1)) << what;
                }
            }
        }
    }
}

}
