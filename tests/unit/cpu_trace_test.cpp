/*
 * Jumps the emulated CPU to the kernel call entries 0xA0, 0xB0 and 0xC0 and compares the lines the
 * call tracer logs with the expected text. callThrough loads the registers and executes one jump,
 * and entries strips the log down to the call texts. The log grows over a whole test, so the table
 * tests compare the full list, in call order, after their last jump.
 */
#include "cpu_fixture.h"

namespace {

using namespace mips;
using TraceTest = MachineTest;

constexpr uint32_t P = 0x80010000;

// The entries of the trace log after its opening line, one text each.
std::vector<std::string> entries(const std::string& log)
{
    std::vector<std::string> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        size_t colon = line.find(": ");
        if (line.rfind("  ", 0) == 0 && colon != std::string::npos)
            out.push_back(line.substr(colon + 2));
    }
    return out;
}

// Jumps through JR to the target with the given function number and arguments.
void callThrough(uint32_t target, uint32_t number, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0,
                 uint32_t a3 = 0)
{
    cpu->gpr[T0] = target;
    cpu->gpr[T1] = number;
    cpu->gpr[A0] = a0;
    cpu->gpr[A1] = a1;
    cpu->gpr[A2] = a2;
    cpu->gpr[A3] = a3;
    // One step covers the jump and its delay slot, so the CPU stands on the target when run
    // returns.
    MachineTest::run(P, { jr(T0), NOP }, 1);
}

TEST_F(TraceTest, EntryPointSeenInEverySegment)
{
    // The three targets are one physical address seen through KUSEG, KSEG0 and KSEG1, so the text
    // must not differ.
    for (uint32_t target : { 0x000000A0u, 0x800000A0u, 0xA00000A0u })
        callThrough(target, 0x17, 0x80010000, 0x80020000);
    std::vector<std::string> expected(3, "?strcmp( 80010000, 80020000 )");
    EXPECT_EQ(entries(traceLog()), expected);
    EXPECT_TRUE(contains(traceLog(), "[src/app/cpu-trace]"));
}

TEST_F(TraceTest, KnownFunctionsWithTheirArguments)
{
    // Addresses and bit patterns print as eight hex digits and counts as signed decimal, which is
    // why memset's 0xFFFFFFFF reads -1.
    struct Case {
        uint32_t entry, number;
        uint32_t a0, a1, a2, a3;
        const char* line;
    } cases[] = {
        { 0xA0, 0x13, 0, 0, 0, 0, "?setjmp" },
        { 0xA0, 0x18, 0x80001000, 0x80002000, 12, 0, "?strncmp( 80001000, 80002000, 12 )" },
        { 0xA0, 0x2B, 0x80001000, 0xFF, 0xFFFFFFFF, 0, "?memset( 80001000, 000000FF, -1 )" },
        { 0xA0, 0x33, 64, 0, 0, 0, "?malloc( 64 )" },
        { 0xA0, 0xA3, 0, 0, 0, 0, "?DequeueCdIntr" },
        { 0xB0, 0x00, 0, 0, 0, 0, "?SysMalloc" },
        { 0xB0, 0x08, 0xF0000001, 2, 0x1000, 0x80040000, "?OpenEvent( F0000001, 00000002, 00001000, 80040000 )" },
        { 0xB0, 0x47, 0x80050000, 0, 0, 0, "?AddDevice([80050000])" },
        { 0xB0, 0x5B, 1, 0, 0, 0, "?ChangeClearPAD( 1 )" },
        { 0xC0, 0x00, 0, 0, 0, 0, "?InitRCnt" },
        { 0xC0, 0x1C, 0, 0, 0, 0, "?PatchAOTable" },
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        callThrough(c.entry, c.number, c.a0, c.a1, c.a2, c.a3);
        expected.push_back(c.line);
    }
    EXPECT_EQ(entries(traceLog()), expected);
}

TEST_F(TraceTest, UnknownNumbersAndSilentCalls)
{
    // Twelve calls leave eight lines, because B0:3D, B0:0B, B0:17 and B0:3F log nothing. The
    // number is not cut to a byte: 0x123 must not pass for 0x23.
    struct Case {
        uint32_t entry, number;
    } cases[] = {
        { 0xB0, 0x3D }, { 0xB0, 0x3E }, { 0xB0, 0x0B }, { 0xA0, 0x12 }, { 0xA0, 0x123 }, { 0xA0, 0xA4 },
        { 0xB0, 0x17 }, { 0xB0, 0x3F }, { 0xB0, 0x5C }, { 0xC0, 0x1D }, { 0xC0, 0x04 }, { 0xA0, 0xFFFFFFFF },
    };
    for (const Case& c : cases)
        callThrough(c.entry, c.number);
    std::vector<std::string> expected = { "B0:3E", "A0:12", "A0:123", "A0:A4", "B0:5C", "C0:1D", "C0:04",
                                          "A0:FFFFFFFF" };
    EXPECT_EQ(entries(traceLog()), expected);
}

TEST_F(TraceTest, EveryJumpFormTracesButBranchesDoNot)
{
    cpu->gpr[T1] = 0x2F;
    cpu->gpr[T0] = 0xA0;
    run(P, { jal(0xA0), NOP }, 1);
    EXPECT_EQ(cpu->gpr[RA], P + 8);
    EXPECT_EQ(cpu->pc, 0x800000A0u);
    run(P, { j(0xA0), NOP }, 1);
    run(P, { jalr(RA, T0), NOP }, 1);
    // The branch goes to 0x84 + 7 * 4 = 0xA0, so the CPU lands on an entry without a jump and no
    // line may appear.
    run(0x00000080, { beq(0, 0, 7), NOP }, 1);
    EXPECT_EQ(cpu->pc, 0xA0u);
    run(P, { j(0xB4), NOP }, 1);
    EXPECT_EQ(entries(traceLog()), std::vector<std::string>(3, "?rand"));
}

TEST_F(TraceTest, InterruptAtTheLandingHidesTheCall)
{
    cpu->imask = 0x01;
    // Bit 0 of SR enables interrupts and bit 10 unmasks the hardware line, so the interrupt is
    // taken at the landing, before the call is traced.
    cpu->cp0[CP0_SR] = 0x00000401;
    irqRaise(0x01);
    callThrough(0xA0, 0x2F);
    EXPECT_EQ(cpu->pc, EXCEPTION_VECTOR);
    EXPECT_TRUE(entries(traceLog()).empty());
}

TEST_F(TraceTest, TracerChangesNoState)
{
    cpu->gpr[T0] = 0xB0;
    cpu->gpr[T1] = 0x07;
    put(P, { jr(T0), NOP });
    cpu->pc = P;
    cpuStep();
    uint32_t gpr[32];
    memcpy(gpr, cpu->gpr, sizeof gpr);
    // cpuStep has already logged this call; tracing it again by hand gives the second entry.
    traceCall();
    EXPECT_EQ(memcmp(gpr, cpu->gpr, sizeof gpr), 0);
    EXPECT_EQ(cpu->pc, 0xB0u);
    EXPECT_EQ(entries(traceLog()).size(), 2u);
}

}
