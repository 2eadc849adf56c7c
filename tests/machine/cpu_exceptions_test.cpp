// The exceptions an instruction raises, as the console's R3000A raises them:
// every kind outside a delay slot and in one, through the reference
// interpreter and the block interpreter. Each enters the vector with EPC,
// CAUSE (code, coprocessor number, BD) and, for address errors only,
// BadVaddr, the faulting instruction having had no effect.
#include "cpu_fixture.h"

#include "../guest/tests/own_exceptions.h"
#include "app/cpu-block.h"
#include "gte/api.h"
#include "support/plugin_run.h"

namespace {

using namespace mips;
using CpuExceptions = MachineTest;

constexpr uint32_t P = 0x80010000;
constexpr uint32_t DATA = 0x80020000;
constexpr uint32_t DATA_WORD = 0x13579BDF;
constexpr uint32_t UNMAPPED = 0x60000000;
constexpr uint32_t T4 = 12, T5 = 13, T6 = 14;
constexpr uint32_t UNTOUCHED = 0x77;
constexpr uint32_t BADVADDR_BEFORE = 0xBAD0BAD0;
constexpr uint32_t SR_CU0 = 0x10000000, SR_CU2 = 0x40000000, SR_USER = 0x00000002;
constexpr uint32_t SR_INTERRUPTS = 0x00000401;

uint32_t& reg(uint32_t index) { return cpu->gpr[index]; }

constexpr uint32_t rtype(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd) { return rType(funct, rs, rt, rd); }

struct Kind {
    const char* name;
    uint32_t word;    // the faulting instruction (a jr for the fetch kinds)
    uint32_t sr;      // SR while it runs, besides IEc and IM2
    uint32_t code;
    uint32_t coprocessor;
    bool address;     // an address error: BadVaddr set
    uint32_t bad;     // BadVaddr, or for a fetch the address fetched
    bool fetch;       // raised by the fetch at the jr's target
};

const Kind KINDS[] = {
    { "lw misaligned", lw(T1, 2, T3), SR_CU2, EXC_ADDRESS_LOAD, 0, true, DATA + 2, false },
    { "lh misaligned", lh(T1, 1, T3), SR_CU2, EXC_ADDRESS_LOAD, 0, true, DATA + 1, false },
    { "lhu misaligned", lhu(T1, 3, T3), SR_CU2, EXC_ADDRESS_LOAD, 0, true, DATA + 3, false },
    { "sw misaligned", sw(T2, 3, T3), SR_CU2, EXC_ADDRESS_STORE, 0, true, DATA + 3, false },
    { "sh misaligned", sh(T2, 1, T3), SR_CU2, EXC_ADDRESS_STORE, 0, true, DATA + 1, false },
    { "lwc2 misaligned", iType(50, T3, 9, 2), SR_CU2, EXC_ADDRESS_LOAD, 0, true, DATA + 2, false },
    { "lw unmapped", lw(T1, 0, T4), SR_CU2, EXC_BUS_DATA, 0, false, 0, false },
    { "lb unmapped", lb(T1, 1, T4), SR_CU2, EXC_BUS_DATA, 0, false, 0, false },
    { "sw unmapped", sw(T2, 0, T4), SR_CU2, EXC_BUS_DATA, 0, false, 0, false },
    { "op 63", 0xFC000000, SR_CU2, EXC_RESERVED, 0, false, 0, false },
    { "special funct 1", rtype(1, 0, 0, T1), SR_CU2, EXC_RESERVED, 0, false, 0, false },
    { "regimm rt 2", iType(1, T0, 2, 0), SR_CU2, EXC_RESERVED, 0, false, 0, false },
    { "tlbr", 0x42000001, SR_CU2, EXC_RESERVED, 0, false, 0, false },
    { "mfc1", 0x44000000 | T1 << 16, SR_CU2, EXC_COPROCESSOR, 1, false, 0, false },
    { "cop3", 0x4C000000, SR_CU2, EXC_COPROCESSOR, 3, false, 0, false },
    { "lwc0", iType(48, T3, 1, 0), SR_CU2, EXC_COPROCESSOR, 0, false, 0, false },
    { "swc1", iType(57, T3, 1, 0), SR_CU2, EXC_COPROCESSOR, 1, false, 0, false },
    { "lwc3", iType(51, T3, 1, 0), SR_CU2, EXC_COPROCESSOR, 3, false, 0, false },
    { "mfc2 without CU2", 0x48000000 | T1 << 16 | 9 << 11, 0, EXC_COPROCESSOR, 2, false, 0, false },
    { "gte command without CU2", 0x4A180001, 0, EXC_COPROCESSOR, 2, false, 0, false },
    { "lwc2 without CU2", iType(50, T3, 9, 0), 0, EXC_COPROCESSOR, 2, false, 0, false },
    { "mfc0 in user mode", mfc0(T1, CP0_SR), SR_USER, EXC_COPROCESSOR, 0, false, 0, false },
    { "mtc0 in user mode", mtc0(T1, CP0_SR), SR_USER, EXC_COPROCESSOR, 0, false, 0, false },
    { "rfe in user mode", RFE, SR_USER, EXC_COPROCESSOR, 0, false, 0, false },
    { "add overflow", rtype(32, T5, T5, T1), SR_CU2, EXC_OVERFLOW, 0, false, 0, false },
    { "sub overflow", rtype(34, T6, T5, T1), SR_CU2, EXC_OVERFLOW, 0, false, 0, false },
    { "addi overflow", iType(8, T5, T1, 1), SR_CU2, EXC_OVERFLOW, 0, false, 0, false },
    { "addi negative overflow", iType(8, T6, T1, 0xFFFF), SR_CU2, EXC_OVERFLOW, 0, false, 0, false },
    { "syscall", SYSCALL, SR_CU2, EXC_SYSCALL, 0, false, 0, false },
    { "break", BREAK, SR_CU2, EXC_BREAK, 0, false, 0, false },
    { "fetch misaligned", jr(T0), SR_CU2, EXC_ADDRESS_LOAD, 0, true, P + 0x102, true },
    { "fetch unmapped", jr(T0), SR_CU2, EXC_BUS_FETCH, 0, false, 0x00800000, true },
    { "fetch from the scratchpad", jr(T0), SR_CU2, EXC_BUS_FETCH, 0, false, 0x1F800000, true },
    { "fetch from I/O in KSEG1", jr(T0), SR_CU2, EXC_BUS_FETCH, 0, false, 0xBF801000, true },
};

void setUpRegisters(const Kind& k)
{
    reg(T0) = k.bad;
    reg(T1) = UNTOUCHED;
    reg(T2) = 0xFEEDFACE;
    reg(T3) = DATA;
    reg(T4) = UNMAPPED;
    reg(T5) = 0x7FFFFFFF;
    reg(T6) = 0x80000000;
    uint32_t data = DATA_WORD;
    memcpy(mapPointer(DATA), &data, 4);
    cpu->cp0[CP0_SR] = k.sr | SR_INTERRUPTS;
    cpu->cp0[CP0_CAUSE] = 0;
    cpu->cp0[CP0_EPC] = 0;
    cpu->cp0[CP0_BADVADDR] = BADVADDR_BEFORE;
    cpu->slice = 0; // blockRun runs up to the run loop's synchronisation
}

// Steps (or runs blocks) until pc reaches the vector, at most a few steps.
void runToVector(bool blocks)
{
    for (int step = 0; step < 4 && cpu->pc != EXCEPTION_VECTOR; step++) {
        if (blocks)
            blockRun(EXCEPTION_VECTOR);
        else
            cpuStep();
    }
}

void expectTaken(const Kind& k, uint32_t epc, bool bd, uint32_t srBefore, const std::string& what)
{
    EXPECT_EQ(cpu->pc, EXCEPTION_VECTOR) << what;
    EXPECT_EQ(cpu->cp0[CP0_EPC], epc) << what;
    uint32_t cause = cpu->cp0[CP0_CAUSE];
    EXPECT_EQ((cause >> 2) & 31, k.code) << what;
    EXPECT_EQ((cause >> 28) & 3, k.coprocessor) << what;
    EXPECT_EQ((cause & CAUSE_BD) != 0, bd) << what;
    EXPECT_EQ(cpu->cp0[CP0_BADVADDR], k.address ? k.bad : BADVADDR_BEFORE) << what;
    EXPECT_EQ(cpu->cp0[CP0_SR] & 0x3F, (srBefore << 2) & 0x3F) << what << ": the status stack is pushed";
    EXPECT_EQ(reg(T1), UNTOUCHED) << what << ": no register written";
    EXPECT_EQ(MachineTest::peek(DATA), DATA_WORD) << what << ": no memory written";
    EXPECT_FALSE(cpu->delaySlot) << what;
}

TEST_F(CpuExceptions, EveryKindOutsideADelaySlot)
{
    for (bool blocks : { false, true }) {
        for (const Kind& k : KINDS) {
            std::string what = std::string(k.name) + (blocks ? " (blocks)" : " (reference)");
            cpuCodeFlush();
            put(P, { k.word, NOP, NOP, NOP });
            setUpRegisters(k);
            uint32_t sr = cpu->cp0[CP0_SR];
            cpu->pc = P;
            runToVector(blocks);
            // A fetch fault comes at the jump's target, after the jump.
            expectTaken(k, k.fetch ? k.bad : P, false, sr, what);
        }
    }
}

TEST_F(CpuExceptions, EveryKindInADelaySlot)
{
    for (bool blocks : { false, true }) {
        for (const Kind& k : KINDS) {
            if (k.fetch)
                continue; // a delay slot's own fetch: below
            std::string what = std::string(k.name) + " in a delay slot" + (blocks ? " (blocks)" : " (reference)");
            cpuCodeFlush();
            put(P, { beq(0, 0, 2), k.word, NOP, NOP, NOP });
            setUpRegisters(k);
            uint32_t sr = cpu->cp0[CP0_SR];
            cpu->pc = P;
            runToVector(blocks);
            expectTaken(k, P, true, sr, what);
        }
    }
}

// A branch in the last word of RAM's KSEG0 window: its delay slot is fetched
// from the unmapped page after it.
TEST_F(CpuExceptions, FetchOfADelaySlotFromAnUnmappedPage)
{
    constexpr uint32_t LAST = 0x807FFFFC;
    const Kind k { "delay slot fetch", 0, SR_CU2, EXC_BUS_FETCH, 0, false, 0, true };
    for (bool blocks : { false, true }) {
        cpuCodeFlush();
        put(LAST, { beq(0, 0, 4) });
        setUpRegisters(k);
        uint32_t sr = cpu->cp0[CP0_SR];
        cpu->pc = LAST;
        runToVector(blocks);
        expectTaken(k, LAST, true, sr, blocks ? "blocks" : "reference");
    }
}

// What does not raise: COP0 in user mode with CU0, its garbage registers
// without it, COP2 with CU2, the non-trapping forms at the limits.
TEST_F(CpuExceptions, WhatRaisesNothing)
{
    struct Quiet {
        const char* name;
        uint32_t word;
        uint32_t sr;
    } quiet[] = {
        { "mfc0 in user mode with CU0", mfc0(T1, CP0_SR), SR_USER | SR_CU0 },
        { "mfc0 of register 16 in user mode", mfc0(T1, 16), SR_USER },
        { "mfc2 with CU2", 0x48000000 | T1 << 16 | 9 << 11, SR_CU2 },
        { "addu past the top", addu(T1, T5, T6), 0 },
        { "addiu past the top", addiu(T1, T5, 1), 0 },
        { "add without overflow", rtype(32, T5, T6, T1), 0 },
        { "subu past the bottom", subu(T1, T6, T5), 0 },
    };
    ASSERT_EQ(gteInit(), 0);
    for (bool blocks : { false, true }) {
        for (const Quiet& q : quiet) {
            cpuCodeFlush();
            put(P, { q.word, NOP });
            reg(T5) = 0x7FFFFFFF;
            reg(T6) = 0x80000000;
            cpu->cp0[CP0_SR] = q.sr;
            cpu->cp0[CP0_CAUSE] = 0;
            cpu->slice = 0;
            cpu->pc = P;
            if (blocks)
                blockRun(P + 4);
            else
                cpuStep();
            EXPECT_EQ(cpu->pc, P + 4) << q.name;
            EXPECT_EQ(cpu->cp0[CP0_CAUSE] & 0x7C, 0u) << q.name;
        }
    }
    gteTerm();
    logClose(logGTE);
}

// The slices an exception's steps count are the same both ways, so the
// block interpreter keeps the reference's timing.
TEST_F(CpuExceptions, BlocksCountTheStepsTheReferenceCounts)
{
    for (const Kind& k : KINDS) {
        if (k.fetch)
            continue;
        uint32_t slices[2];
        for (bool blocks : { false, true }) {
            cpuCodeFlush();
            put(P, { addiu(T2, T2, 1), addiu(T2, T2, 1), beq(0, 0, 2), k.word, NOP, NOP, NOP });
            setUpRegisters(k);
            cpu->pc = P;
            cpu->slice = 0;
            for (int step = 0; step < 8 && cpu->pc != EXCEPTION_VECTOR; step++)
                blocks ? blockRun(EXCEPTION_VECTOR) : cpuStep();
            slices[blocks] = cpu->slice;
        }
        EXPECT_EQ(slices[1], slices[0]) << k.name;
    }
}

// An exception raised by the vector's first instruction would repeat for
// ever: the run stops with the report instead.
TEST_F(CpuExceptions, FaultAtTheVectorStops)
{
    put(EXCEPTION_VECTOR, { 0xFC000000 });
    cpu->pc = EXCEPTION_VECTOR;
    EXPECT_EQ(stopOf(cpuStep), STOP_ERROR);
    EXPECT_TRUE(contains(pluginLog(), "unhandled exception: reserved instruction (cause 00000028) at 80000080"));
}

// Code that runs on into unmapped memory, with a vector that runs on into it
// too, faults there for ever: after a few dozen rounds the run stops.
TEST_F(CpuExceptions, FaultThatComesBackForEverStops)
{
    constexpr uint32_t LAST = 0x807FFFF0;
    put(LAST, { NOP, NOP, NOP, NOP });
    put(EXCEPTION_VECTOR, { lui(T0, 0x807F), ori(T0, T0, 0xFFF0), jr(T0), NOP });
    cpu->pc = LAST;
    uint32_t code = 0;
    int steps = 0;
    for (; steps < 100000 && code == 0; steps++)
        code = stopOf(cpuStep);
    EXPECT_EQ(code, STOP_ERROR);
    EXPECT_LT(steps, 1000);
    EXPECT_TRUE(contains(pluginLog(), "unhandled exception: bus error on fetch (cause 00000018) at 80800000"));
}

// A bare-metal program with its own handler meets each kind on the whole
// machine (our kernel's vector replaced): the console's EPC, CAUSE and
// BadVaddr, the faulting instruction without effect.
TEST(CpuExceptionsOwnHandler, ProgramSeesWhatTheConsoleReports)
{
    PluginRun run({ "--unpaced", "--frames", "20" });
    ASSERT_EQ(genSYSreset(), 0);
    std::string program = std::string(RUN_ROOT) + "/guest/own_exceptions.exe";
    genSYSload(program.data());
    for (int slice = 0; slice < 10 && MachineTest::peek(OWN_EXCEPTIONS_STATE) != OWN_EXCEPTIONS_DONE; slice++)
        ASSERT_EQ(runSlice(677376), 0u) << run.log("app-plugin.log");
    ASSERT_EQ(MachineTest::peek(OWN_EXCEPTIONS_STATE), static_cast<uint32_t>(OWN_EXCEPTIONS_DONE));
    struct Expected {
        const char* name;
        uint32_t code, coprocessor;
        bool bd, address;
        uint32_t bad; // the address of an address error, from the case's own address
    } expected[OWN_EXCEPTIONS_CASES] = {
        { "lw misaligned", EXC_ADDRESS_LOAD, 0, false, true, 0x80020002 },
        { "lw misaligned in a delay slot", EXC_ADDRESS_LOAD, 0, true, true, 0x80020001 },
        { "sw unmapped", EXC_BUS_DATA, 0, false, false, 0 },
        { "sw unmapped in a delay slot", EXC_BUS_DATA, 0, true, false, 0 },
        { "reserved", EXC_RESERVED, 0, false, false, 0 },
        { "reserved in a delay slot", EXC_RESERVED, 0, true, false, 0 },
        { "cop1", EXC_COPROCESSOR, 1, false, false, 0 },
        { "cop1 in a delay slot", EXC_COPROCESSOR, 1, true, false, 0 },
        { "add overflow", EXC_OVERFLOW, 0, false, false, 0 },
        { "addi overflow in a delay slot", EXC_OVERFLOW, 0, true, false, 0 },
        { "fetch from the scratchpad", EXC_BUS_FETCH, 0, false, false, 0 },
        { "fetch misaligned", EXC_ADDRESS_LOAD, 0, false, true, 0 },
    };
    for (uint32_t n = 0; n < OWN_EXCEPTIONS_CASES; n++) {
        const Expected& e = expected[n];
        uint32_t at = OWN_EXCEPTIONS_RECORD + 4 * OWN_EXCEPTIONS_WORDS * n;
        uint32_t where = MachineTest::peek(at);
        uint32_t cause = MachineTest::peek(at + 8);
        EXPECT_EQ(MachineTest::peek(at + 4), where) << e.name << ": EPC";
        EXPECT_EQ((cause >> 2) & 31, e.code) << e.name;
        EXPECT_EQ((cause >> 28) & 3, e.coprocessor) << e.name;
        EXPECT_EQ((cause & CAUSE_BD) != 0, e.bd) << e.name;
        uint32_t bad = e.address ? (e.bad ? e.bad : where) : OWN_EXCEPTIONS_BADVADDR;
        EXPECT_EQ(MachineTest::peek(at + 12), bad) << e.name << ": BadVaddr";
        EXPECT_EQ(MachineTest::peek(at + 16), 0x77u) << e.name << ": t1 untouched";
    }
}

}
