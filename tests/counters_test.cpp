// Root counters driven through their own scheduler: registers, the restart
// rules, counter 1 on the half-lines, counter 2's divided clock and the
// vertical blank.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "app/cpu-core.h"
#include "app/stop.h"
#include "cpu_fixture.h"
#include "gpu/api.h"
#include "gpu/display.h"
#include "platform/keyboard.h"
#include "support/child_process.h"
#include "sys/counters.h"

namespace {

// Drives the root counters without running a guest program: a test writes a register through its
// handler, moves time on, then checks the registers, the scheduler's entries and the interrupt
// bits. Time moves either by ending steps of the counters' scheduler or by setting the CPU's cycle
// count directly, which fires no event. The first fixture stands on zeroed CPU and GPU structures,
// which must be in place before rtcInit registers its events. A second fixture at the end uses the
// machine's memory map instead, to check which access widths are served.
class CountersTest : public ::testing::Test {
protected:
    ps1CPU* savedCpu = nullptr;
    ps1GPU* savedGpu = nullptr;

    // The order matters: rtcInit adds its events to cpu->sched and reads the current cycle, so the
    // CPU and an initialised scheduler have to exist before it is called. The zeroed CPU makes
    // every test begin at cycle 0.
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
    }

    // The saved globals go back last, so that no later test meets the freed structures. The
    // keyboard is released here as well because a failed ASSERT leaves a test before its own
    // release.
    void TearDown() override
    {
        rtcTerm();
        free(gpu);
        free(cpu->sched);
        free(cpu);
        cpu = savedCpu;
        gpu = savedGpu;
        keyboardRelease();
    }

    // Ends exactly one step of the counters' scheduler, with the CPU's cycle
    // count moved on by its length.
    void step()
    {
        // The length is read first because schedAdvance changes the countdown. The cycle count
        // moves before the events run, so that their handlers see the cycle at which the step
        // ends.
        int32_t length = rtc->sched->countdown;
        cpu->cycles += length;
        schedAdvance(rtc->sched, length);
    }

    // Steps until the next half-line has been counted.
    void halfLine()
    {
        // A step can end without a half-line, hence the loop. The test is for a different number,
        // not a greater one, because the count goes from 1048 back to 0.
        uint32_t before = rtc->halfLine;
        while (rtc->halfLine == before)
            step();
    }

    void halfLines(int count)
    {
        for (int i = 0; i < count; i++)
            halfLine();
    }

    // Cycles until the next firing of one of the counters' events, by stepping.
    uint64_t cyclesUntilIrq(uint32_t bit)
    {
        // An interrupt left pending would end the loop at once with 0 cycles. The counter must be
        // set up to raise this bit, as nothing else ends the loop.
        cpu->istat = 0;
        uint64_t start = cpu->cycles;
        while ((cpu->istat & bit) == 0)
            step();
        return cpu->cycles - start;
    }
};

using WriteHandler = void (*)(uint32_t, uint32_t);

struct ModeCase {
    const char* name;
    WriteHandler write;
    uint32_t value;
    // False when the write must end in a MachineStop carrying STOP_ERROR.
    bool accepted;
    uint32_t* reg;
};

TEST_F(CountersTest, ModeAcceptance)
{
    // The table is built inside the test because it takes addresses within rtc, which is set only
    // once SetUp has run.
    const ModeCase cases[] = {
        { "counter 0 mode 0", ps1RTCwr32r1104, 0x0000, true, &rtc->unit[0].mode },
        { "counter 0 mode 1", ps1RTCwr16r1104, 0x0001, false, &rtc->unit[0].mode },
        { "counter 0 mode 0x0100", ps1RTCwr32r1104, 0x0100, false, &rtc->unit[0].mode },
        { "counter 1 mode 0", ps1RTCwr16r1114, 0x0000, true, &rtc->unit[1].mode },
        { "counter 1 mode 0x0100", ps1RTCwr16r1114, 0x0100, true, &rtc->unit[1].mode },
        { "counter 1 mode 0x0158", ps1RTCwr32r1114, 0x0158, true, &rtc->unit[1].mode },
        { "counter 1 mode 0x0008", ps1RTCwr16r1114, 0x0008, false, &rtc->unit[1].mode },
        { "counter 1 mode 0x0050", ps1RTCwr32r1114, 0x0050, false, &rtc->unit[1].mode },
        { "counter 2 mode 0", ps1RTCwr16r1124, 0x0000, true, &rtc->unit[2].mode },
        { "counter 2 mode 0x0208", ps1RTCwr16r1124, 0x0208, true, &rtc->unit[2].mode },
        { "counter 2 mode 0x0259", ps1RTCwr32r1124, 0x0259, true, &rtc->unit[2].mode },
        { "counter 2 mode 0x0200", ps1RTCwr16r1124, 0x0200, false, &rtc->unit[2].mode },
        { "counter 2 mode 0x0008", ps1RTCwr32r1124, 0x0008, false, &rtc->unit[2].mode },
    };
    for (const ModeCase& c : cases) {
        // Stays 0 when the write returns normally, so one comparison covers accepted and refused
        // modes alike.
        uint32_t code = 0;
        try {
            c.write(0, c.value);
        } catch (const MachineStop& stop) {
            code = stop.code;
        }
        EXPECT_EQ(code, c.accepted ? 0u : STOP_ERROR) << c.name;
        EXPECT_EQ(*c.reg, c.value) << c.name << ": the register keeps the value written";
        *c.reg = 0;
    }
}

TEST_F(CountersTest, TargetWritesApplyTheModeRules)
{
    // The modes are put straight into the fields, since writing these values through the mode
    // registers would already stop the machine. The stop seen here therefore comes from the target
    // write.
    rtc->unit[0].mode = 1;
    EXPECT_THROW(ps1RTCwr16r1108(0, 5), MachineStop);
    rtc->unit[1].mode = 0x0008;
    EXPECT_THROW(ps1RTCwr32r1118(0, 5), MachineStop);
    rtc->unit[2].mode = 0x0200;
    EXPECT_THROW(ps1RTCwr16r1128(0, 5), MachineStop);
    rtc->unit[0].mode = 0;
    rtc->unit[1].mode = 0x0100;
    ps1RTCwr32r1108(0, 0x12345678);
    EXPECT_EQ(rtc->unit[0].target, 0x5678u);
    ps1RTCwr32r1118(0, 0xFFFF0010);
    EXPECT_EQ(rtc->unit[1].target, 0x0010u);
    rtc->unit[2].mode = 0x0208;
    // Only the low 16 bits count: 0x0064 is 100 ticks, and at eight cycles a tick the event's
    // period is 800 cycles.
    ps1RTCwr32r1128(0, 0x10000064);
    EXPECT_EQ(rtc->unit[2].target, 0x0064u);
    EXPECT_EQ(rtc->sched->events[RTC_SLOT_RC2].div, 800);
}

TEST_F(CountersTest, Counter0FollowsTheCycles)
{
    // Starting away from cycle 0 shows that reads are relative to the mode write: 5072 - 5000
    // gives 72.
    cpu->cycles = 5000;
    ps1RTCwr16r1104(0, 0);
    EXPECT_EQ(rtc->unit[0].start, 5000u);
    EXPECT_EQ(rtc->sched->events[RTC_SLOT_RC0].div, 65536);
    cpu->cycles += 72;
    EXPECT_EQ(ps1RTCrd16r1100(0), 72u);
    EXPECT_EQ(ps1RTCrd32r1100(0), 72u);
    // The next "RC0" sets it back to 0.
    while (rtc->unit[0].start == 5000)
        step();
    EXPECT_EQ(ps1RTCrd32r1100(0), 0u);
    rtc->unit[0].mode = 1;
    EXPECT_THROW(ps1RTCrd16r1100(0), MachineStop);
}

TEST_F(CountersTest, CycleResetReadsModuloTheWidth)
{
    cpu->cycles = 100000;
    ps1RTCwr32r1104(0, 0);
    ps1RTCwr32r1124(0, 0);
    cpu->cycles = 30; // genSYSstart begins counting again
    // The subtraction wraps in 64 bits on purpose. 30 - 100000 is -99970, whose low 16 bits are
    // 0x797E and whose low 32 bits are 0xFFFE797E, so the two read widths give different values.
    uint64_t difference = 30 - uint64_t { 100000 };
    EXPECT_EQ(ps1RTCrd16r1100(0), difference & 0xFFFF);
    EXPECT_EQ(ps1RTCrd32r1100(0), difference & 0xFFFFFFFF);
    EXPECT_EQ(ps1RTCrd16r1120(0), difference & 0xFFFF);
}

TEST_F(CountersTest, Counter1CountsEverySecondHalfLine)
{
    ps1RTCwr16r1114(0, 0x0100);
    halfLines(21);
    EXPECT_EQ(ps1RTCrd16r1110(0), 10u);
    EXPECT_EQ(ps1RTCrd32r1110(0), 10u);
    rtc->unit[1].mode = 0;
    EXPECT_THROW(ps1RTCrd16r1110(0), MachineStop);
}

struct Counter1Case {
    uint32_t mode;
    uint32_t target;
    uint32_t start;   // count1 before the lines
    int counts;       // horizontal blanks counted
    uint32_t count;   // count1 after
    int interrupts;
};

TEST_F(CountersTest, Counter1TargetAndInterrupt)
{
    // With 0x08 set the count returns to 0 on reaching the target: 25 blanks with target 10 wrap
    // at 10 and 20 and leave 5. Without it the count runs through 16 bits, so 0xFFFE and three
    // blanks leave 1. Interrupts are expected only where 0x10 and 0x40 are both set.
    const Counter1Case cases[] = {
        { 0x0158, 10, 0, 10, 0, 1 },
        { 0x0158, 10, 0, 25, 5, 2 },
        { 0x0108, 10, 0, 25, 5, 0 },
        { 0x0100, 10, 0, 25, 25, 0 },
        { 0x0100, 0, 0xFFFE, 3, 1, 0 },
        { 0x0150, 0, 0xFFFE, 3, 1, 1 },
        { 0x0118, 10, 0, 10, 0, 0 }, // one of the two interrupt bits only
    };
    for (const Counter1Case& c : cases) {
        ps1RTCwr16r1118(0, c.target);
        ps1RTCwr16r1114(0, c.mode);
        // Set after both register writes, because a mode write may clear the count.
        rtc->count1 = c.start;
        int interrupts = 0;
        for (int i = 0; i < c.counts; i++) {
            cpu->istat = 0;
            // Two half-lines hold one horizontal blank. The table's 101 blanks take 202
            // half-lines, well short of the wrap at 1049, where the odd length would break this
            // pairing. Clearing the pending bits first lets each blank be checked for its own
            // interrupt.
            halfLines(2);
            interrupts += (cpu->istat & 0x20) ? 1 : 0;
        }
        EXPECT_EQ(rtc->count1, c.count) << "mode " << std::hex << c.mode;
        EXPECT_EQ(interrupts, c.interrupts) << "mode " << std::hex << c.mode;
    }
}

TEST_F(CountersTest, Counter1ModeWriteKeepsTheCount)
{
    ps1RTCwr16r1114(0, 0x0100);
    // Eight half-lines are four blanks. The count of 4 must survive the change to 0x0158, which
    // still counts blanks, and be cleared by mode 0, which does not.
    halfLines(8);
    ps1RTCwr16r1114(0, 0x0158);
    EXPECT_EQ(rtc->count1, 4u);
    ps1RTCwr16r1114(0, 0);
    EXPECT_EQ(rtc->count1, 0u);
}

TEST_F(CountersTest, Counter2DividedModeRate)
{
    ps1RTCwr16r1128(0, 100);
    ps1RTCwr16r1124(0, 0x0258);
    const SchedEvent& rc2 = rtc->sched->events[RTC_SLOT_RC2];
    EXPECT_EQ(rc2.div, 800);
    EXPECT_EQ(rc2.rem, 0);
    cyclesUntilIrq(0x40); // the event first runs out its old counter
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(cyclesUntilIrq(0x40), 800u);
    // Divided read: cycles / 8 since the last event.
    uint64_t since = cpu->cycles - rtc->unit[2].start;
    EXPECT_EQ(ps1RTCrd16r1120(0), (since >> 3) & 0xFFFF);
}

TEST_F(CountersTest, Counter2StoppedRaisesNothing)
{
    ps1RTCwr16r1128(0, 100);
    // This is the mode of the divided rate test plus bit 0, which turns synchronisation on; with
    // sync mode 0 that stops counter 2. The interrupt bits are unchanged, so the silence is due to
    // the stop.
    ps1RTCwr16r1124(0, 0x0259);
    cpu->istat = 0;
    for (int i = 0; i < 400; i++)
        step();
    EXPECT_EQ(cpu->istat & 0x40, 0u);
}

TEST_F(CountersTest, Counter2ZeroTargetBecomesFullRange)
{
    ps1RTCwr16r1124(0, 0x0208);
    EXPECT_EQ(rtc->unit[2].target, 0x10000u);
    const SchedEvent& rc2 = rtc->sched->events[RTC_SLOT_RC2];
    EXPECT_EQ(rc2.frq, 64);
    // 0x10000 ticks of eight cycles are 524288 cycles. The system clock of 33868800 Hz divided by
    // that is about 64.6, kept as the whole number 64.
    EXPECT_EQ(rc2.div, 524288);
    EXPECT_EQ(ps1RTCrd16r1128(0), 0u);
    EXPECT_EQ(ps1RTCrd16r1124(0), 0x0208u);
}

TEST_F(CountersTest, VerticalBlankAndDisplayLines)
{
    std::vector<uint32_t> blanks;
    std::vector<uint64_t> blankAt;
    std::vector<uint32_t> displays;
    uint64_t lines = 0;
    displayStartRun();
    // Three rounds of 1049 half-lines, each with two vertical blanks and two display starts, which
    // gives the six of each expected below.
    for (int i = 0; i < 3 * 1049; i++) {
        cpu->istat = 0;
        uint32_t fields = displayFieldCount();
        halfLine();
        lines++;
        if (cpu->istat & 0x01) {
            blanks.push_back(rtc->halfLine);
            blankAt.push_back(lines);
        }
        if (displayFieldCount() != fields)
            displays.push_back(rtc->halfLine);
    }
    ASSERT_EQ(blanks.size(), 6u);
    for (size_t i = 0; i < blanks.size(); i++)
        EXPECT_EQ(blanks[i], i % 2 ? 1044u : 519u);
    // From 519 to 1044 is 525 half-lines; from 1044 through the wrap to 519 is 1049 - 1044 + 519 =
    // 524.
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
    // The half-line is counted before the vertical blank's steps run, so the number stands
    // although the stop left the handler early.
    EXPECT_EQ(rtc->halfLine, 519u);
    EXPECT_EQ(cpu->istat & 0x01, 0x01u) << "the interrupt is raised before the key is read";
    EXPECT_FALSE(keyboardWaiting());
}

TEST_F(CountersTest, OtherKeyIsConsumed)
{
    // A pseudo-terminal plays the console: the test types on the master side and the keyboard code
    // reads the slave side.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ASSERT_TRUE(keyboardAttach(slave));
    ASSERT_EQ(write(master, "q", 1), 1);
    // Waiting until the byte has arrived keeps the test from racing the terminal. A lone "q"
    // without a newline becomes readable only when the slave is out of line mode.
    pollfd entry { slave, POLLIN, 0 };
    ASSERT_EQ(poll(&entry, 1, static_cast<int>(WAIT_LIMIT_SECONDS * 1000)), 1);
    EXPECT_NO_THROW(halfLines(519));
    EXPECT_FALSE(keyboardWaiting());
    keyboardRelease();
    close(slave);
    close(master);
}

TEST_F(CountersTest, BridgeTracksTheCountersSteps)
{
    ASSERT_EQ(cpu->sched->count, 1);
    SchedEvent& bridge = cpu->sched->events[0];
    EXPECT_STREQ(bridge.name, "RCx");
    // 33868800 cycles a second at 1000 Hz make 33868 cycles, with 800 left over as the remainder.
    EXPECT_EQ(bridge.div, 33868);
    EXPECT_EQ(bridge.rem, 800);
    // The first bridge call comes after 33868 cycles and takes the counters
    // one step: the first half-line.
    schedAdvance(cpu->sched, 33867);
    // Advancing by nothing, one cycle before the period ends, must not fire the bridge.
    schedAdvance(cpu->sched, 0);
    EXPECT_EQ(rtc->halfLine, 0u);
    schedAdvance(cpu->sched, 1);
    EXPECT_EQ(rtc->halfLine, 1u);
    // After firing, the bridge takes the length of the counters' next step as its own period, so
    // the two schedulers stay in step.
    EXPECT_EQ(bridge.div, rtc->sched->step);
}

// The counters as the memory map installs them: the widths that the register
// table leaves out stop the machine before any counter handler runs.
struct CountersMapTest : MachineTest {
    void SetUp() override
    {
        // The base fixture comes first, as rtcInit takes its state from the machine and registers
        // events with the CPU's scheduler.
        MachineTest::SetUp();
        ASSERT_EQ(rtcInit(), 0);
    }

    void TearDown() override
    {
        rtcTerm();
        // rtcInit opens this log but rtcTerm leaves it open, so the fixture closes it.
        logClose(logRTC);
        MachineTest::TearDown();
    }
};

TEST_F(CountersMapTest, OnlyTheListedWidthsAreServed)
{
    struct Case {
        const char* name;
        std::function<void()> access;
        bool served;
    } cases[] = {
        { "rd16 1104", [] { rd16(0x1F801104); }, false },
        { "rd32 1104", [] { rd32(0x1F801104); }, true },
        { "rd16 1108", [] { rd16(0x1F801108); }, false },
        { "rd32 1108", [] { rd32(0x1F801108); }, true },
        { "rd16 1114", [] { rd16(0x1F801114); }, false },
        { "rd32 1118", [] { rd32(0x1F801118); }, false },
        { "rd32 1120", [] { rd32(0x1F801120); }, false },
        { "rd16 1124", [] { rd16(0x1F801124); }, true },
        { "rd16 1128", [] { rd16(0x1F801128); }, true },
        { "rd32 1128", [] { rd32(0x1F801128); }, false },
        { "rd08 1100", [] { rd08(0x1F801100); }, false },
        { "wr08 1104", [] { wr08(0x1F801104, 0); }, false },
        { "wr16 1104", [] { wr16(0x1F801104, 0); }, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(stopOf(c.access), c.served ? 0u : STOP_ERROR) << c.name;
    std::string log = readLog("ps1/sys-rtc.log");
    // The log names a register by the low part of its address and prints one digit for four bits:
    // eight for a 32-bit access, four for a 16-bit one.
    EXPECT_TRUE(contains(log, "rd32(1104) : 00000000")) << log;
    EXPECT_TRUE(contains(log, "wr16(1104) : 0000")) << log;
    EXPECT_FALSE(contains(log, "rd16(1104)")) << log;
}

}
