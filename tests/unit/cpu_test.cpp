/*
 * Runs short instruction sequences on the emulated CPU and compares registers, memory, coprocessor
 * 0 state and the program counter with exact values. A test usually seeds the state through the
 * global cpu object, executes encoded words with run, then reads the same object back. Tables of
 * cases reuse that state from row to row, so whatever a row could disturb is set again inside the
 * loop. The later tests depend on one rule: a branch and its delay slot complete in a single step,
 * and pending interrupts are looked at when that step settles.
 */
#include "cpu_fixture.h"

namespace {

using namespace mips;
using CpuTest = MachineTest;

// Code and data lie 64 KB apart, so the words a test places at or shortly after P do not overwrite
// its operands at DATA.
constexpr uint32_t P = 0x80010000;
constexpr uint32_t DATA = 0x80020000;

// Returns a reference into the live register array, so the same call serves to seed a register and
// to check it.
uint32_t& reg(uint32_t index) { return cpu->gpr[index]; }

TEST_F(CpuTest, ResetState)
{
    // Spoiled first, so that the checks below can pass only if cpuReset really writes these
    // fields.
    cpu->pc = 0;
    cpu->gpr[5] = 0;
    cpuReset();
    EXPECT_EQ(cpu->pc, 0xBFC00000u);
    EXPECT_EQ(cpu->cp0[CP0_SR], 0x10D00000u) << "boot exception vectors on";
    EXPECT_EQ(cpu->cp0[CP0_CAUSE], 0u);
    EXPECT_EQ(cpu->cp0[CP0_EPC], 0u);
    EXPECT_EQ(cpu->cp0[CP0_PRID], 2u);
    EXPECT_EQ(cpu->gpr[0], 0u);
    // Registers other than zero start with a recognisable fill rather than 0, which makes a
    // program that reads one before setting it stand out.
    for (int r = 1; r < 32; r++)
        EXPECT_EQ(cpu->gpr[r], 0xCCCCCCCCu) << r;
    for (int r : { 0, 3, 11, 16, 31 })
        EXPECT_EQ(cpu->cp0[r], 0xCCCCCCCCu) << r;
    EXPECT_EQ(cpu->hi, 0xCCCCCCCCu);
    EXPECT_EQ(cpu->lo, 0xCCCCCCCCu);
    EXPECT_EQ(cpu->slice, 0u);
    EXPECT_EQ(cpu->cycles, 0u);
    EXPECT_EQ(cpu->istat, 0u);
    EXPECT_EQ(cpu->imask, 0u);
    ASSERT_NE(cpu->sched, nullptr);
    EXPECT_EQ(cpu->sched->clock, SYSTEM_CLOCK);
}

// rs in t0, rt in t1; the result lands in t2 (R-type) or t1 (I-type).
TEST_F(CpuTest, AluAndShifts)
{
    struct Case {
        const char* name;
        uint32_t word;
        // Variable shifts use only the low five bits of rs: 33 & 31 = 1, so sllv turns 1 into 2,
        // and 36 acts as 4 in srlv. The add, addi and sub rows avoid signed overflow, so they give
        // the same results as the unsigned forms.
        uint32_t rs, rt;
        // The destination is stored per row because immediate forms write rt, not rd. Arithmetic
        // and compare immediates are sign-extended: addiu with 0x8000 computes 0x10000 - 0x8000 =
        // 0x8000, and sltiu with 0xFFFF compares 5 with 0xFFFFFFFF.
        uint32_t dest, expected;
    } cases[] = {
        { "sll", sll(T2, T1, 4), 0, 0x8000000F, T2, 0x000000F0 },
        { "srl", rType(2, 0, T1, T2, 4), 0, 0x800000F0, T2, 0x0800000F },
        { "sra", rType(3, 0, T1, T2, 4), 0, 0x800000F0, T2, 0xF800000F },
        { "sllv", rType(4, T0, T1, T2), 33, 0x1, T2, 0x2 },
        { "srlv", rType(6, T0, T1, T2), 36, 0x80000000, T2, 0x08000000 },
        { "srav", rType(7, T0, T1, T2), 4, 0x80000000, T2, 0xF8000000 },
        { "add", rType(32, T0, T1, T2), 0xFFFFFFFF, 2, T2, 1 },
        { "addu", addu(T2, T0, T1), 0xFFFFFFFF, 2, T2, 1 },
        { "sub", rType(34, T0, T1, T2), 1, 2, T2, 0xFFFFFFFF },
        { "subu", subu(T2, T0, T1), 1, 2, T2, 0xFFFFFFFF },
        { "and", rType(36, T0, T1, T2), 0xF0F0, 0xFF00, T2, 0xF000 },
        { "or", rType(37, T0, T1, T2), 0xF0F0, 0xFF00, T2, 0xFFF0 },
        { "xor", xor_(T2, T0, T1), 0xF0F0, 0xFF00, T2, 0x0FF0 },
        { "nor", rType(39, T0, T1, T2), 0xF0F0, 0xFF00, T2, 0xFFFF000F },
        { "slt signed", rType(42, T0, T1, T2), 0xFFFFFFFF, 1, T2, 1 },
        { "sltu unsigned", rType(43, T0, T1, T2), 0xFFFFFFFF, 1, T2, 0 },
        { "addi", iType(8, T0, T1, 0xFFFF), 0, 0, T1, 0xFFFFFFFF },
        { "addiu", addiu(T1, T0, 0x8000), 0x10000, 0, T1, 0x8000 },
        { "slti", iType(10, T0, T1, 0xFFFF), 0xFFFFFFFE, 0, T1, 1 },
        { "sltiu sign-extends then compares unsigned", iType(11, T0, T1, 0xFFFF), 5, 0, T1, 1 },
        { "sltiu false", iType(11, T0, T1, 0x0005), 5, 0, T1, 0 },
        { "andi zero-extends", iType(12, T0, T1, 0x8001), 0xFFFFFFFF, 0, T1, 0x8001 },
        { "ori zero-extends", ori(T1, T0, 0x8000), 0x00010000, 0, T1, 0x00018000 },
        { "xori zero-extends", iType(14, T0, T1, 0xFFFF), 0xFFFFFFFF, 0, T1, 0xFFFF0000 },
        { "lui", lui(T1, 0x1F80), 0, 0, T1, 0x1F800000 },
    };
    for (const Case& c : cases) {
        reg(T0) = c.rs;
        reg(T1) = c.rt;
        // No row expects this value in T2, so an instruction that fails to write its result cannot
        // match by accident.
        reg(T2) = 0xAAAAAAAA;
        run(P, { c.word }, 1);
        EXPECT_EQ(reg(c.dest), c.expected) << c.name;
        EXPECT_EQ(cpu->pc, P + 4) << c.name;
    }
}

TEST_F(CpuTest, MultiplyAndDivide)
{
    struct Case {
        const char* name;
        uint32_t word;
        uint32_t rs, rt;
        // Products are 64 bits split over the pair: 0xFFFFFFFE * 3 is 0x2FFFFFFFA unsigned, giving
        // hi 2, but -6 signed, giving hi 0xFFFFFFFF. Division puts the quotient in lo and the
        // remainder in hi, so -7 / 2 gives -3 and -1. The quotient of 0x80000000 by -1 does not
        // fit a signed word, and the same division is undefined in C++, so the emulator has to
        // treat it apart.
        uint32_t hi, lo;
    } cases[] = {
        { "mult", mult(T0, T1), 0xFFFFFFFE, 3, 0xFFFFFFFF, 0xFFFFFFFA },
        { "multu", multu(T0, T1), 0xFFFFFFFE, 3, 0x00000002, 0xFFFFFFFA },
        { "div rounds toward zero", div(T0, T1), static_cast<uint32_t>(-7), 2, static_cast<uint32_t>(-1),
          static_cast<uint32_t>(-3) },
        { "div by zero keeps hi and lo", div(T0, T1), 7, 0, 0x11111111, 0x22222222 },
        { "div overflow wraps", div(T0, T1), 0x80000000, 0xFFFFFFFF, 0, 0x80000000 },
        { "div by minus one", div(T0, T1), 9, 0xFFFFFFFF, 0, static_cast<uint32_t>(-9) },
        { "divu", divu(T0, T1), 0xFFFFFFFF, 16, 15, 0x0FFFFFFF },
        { "divu by zero keeps hi and lo", divu(T0, T1), 7, 0, 0x11111111, 0x22222222 },
    };
    for (const Case& c : cases) {
        reg(T0) = c.rs;
        reg(T1) = c.rt;
        // Known markers let the divide-by-zero rows prove that neither register was touched.
        cpu->hi = 0x11111111;
        cpu->lo = 0x22222222;
        run(P, { c.word }, 1);
        EXPECT_EQ(cpu->hi, c.hi) << c.name;
        EXPECT_EQ(cpu->lo, c.lo) << c.name;
    }
    reg(T0) = 0x1234;
    // Moves T0 to hi and zero to lo, then reads both back. The two values differ, so a mix-up of
    // hi and lo would show.
    run(P, { rType(17, T0, 0, 0), rType(19, 0, 0, 0), rType(16, 0, 0, T1), rType(18, 0, 0, T2) }, 4);
    EXPECT_EQ(reg(T1), 0x1234u);
    EXPECT_EQ(reg(T2), 0u);
}

TEST_F(CpuTest, RegisterZeroIsNeverWritten)
{
    put(DATA, { 0x55555555 });
    reg(T0) = P + 0x100;
    reg(T3) = DATA;
    // Four ways to target register zero: arithmetic, a coprocessor move, a load of a nonzero word
    // and a link address. The addu is the delay slot of jalr, so it runs within the fourth step,
    // and T1 shows what an instruction reads from register zero afterwards.
    run(P, { addiu(0, 0, 1), mfc0(0, CP0_SR), lw(0, 0, T3), jalr(0, T0), addu(T1, 0, 0) }, 4);
    EXPECT_EQ(reg(0), 0u);
    EXPECT_EQ(reg(T1), 0u);
    EXPECT_EQ(cpu->pc, P + 0x100);
}

// There is no load delay here: the instruction right after lw already sees the new value, so 21 +
// 21 gives 42. A real R3000 would still supply the old register value.
TEST_F(CpuTest, LoadedValueIsUsableAtOnce)
{
    put(DATA, { 21 });
    reg(T3) = DATA;
    run(P, { lw(T0, 0, T3), addu(T1, T0, T0) }, 2);
    EXPECT_EQ(reg(T1), 42u);
}

TEST_F(CpuTest, LoadsExtendAndMerge)
{
    struct Case {
        const char* name;
        uint32_t word;
        // The old register value matters for lwl and lwr, which replace only part of it. Memory is
        // little-endian, holding bytes 50 60 70 80: lwl at offset 1 puts bytes 1 and 0 on top,
        // giving 0x60503344, while lwr at offset 1 puts bytes 3 to 1 at the bottom, giving
        // 0x11807060.
        uint32_t before, expected;
    } cases[] = {
        { "lb", lb(T1, 3, T3), 0, 0xFFFFFF80 },
        { "lbu", lbu(T1, 3, T3), 0, 0x80 },
        { "lh", lh(T1, 2, T3), 0, 0xFFFF8070 },
        { "lhu", lhu(T1, 2, T3), 0, 0x8070 },
        { "lw", lw(T1, 0, T3), 0, 0x80706050 },
        { "lwl +0", lwl(T1, 0, T3), 0x11223344, 0x50223344 },
        { "lwl +1", lwl(T1, 1, T3), 0x11223344, 0x60503344 },
        { "lwl +2", lwl(T1, 2, T3), 0x11223344, 0x70605044 },
        { "lwl +3", lwl(T1, 3, T3), 0x11223344, 0x80706050 },
        { "lwr +0", lwr(T1, 0, T3), 0x11223344, 0x80706050 },
        { "lwr +1", lwr(T1, 1, T3), 0x11223344, 0x11807060 },
        { "lwr +2", lwr(T1, 2, T3), 0x11223344, 0x11228070 },
        { "lwr +3", lwr(T1, 3, T3), 0x11223344, 0x11223380 },
    };
    put(DATA, { 0x80706050 });
    for (const Case& c : cases) {
        reg(T3) = DATA;
        reg(T1) = c.before;
        run(P, { c.word }, 1);
        EXPECT_EQ(reg(T1), c.expected) << c.name;
    }
}

TEST_F(CpuTest, StoresAndUnalignedMerges)
{
    struct Case {
        const char* name;
        uint32_t word;
        // The expected value is the whole memory word, so neighbouring bytes are checked too. At
        // offset 1, swl stores the top half of AABBCCDD into bytes 1 and 0, giving 0x4433AABB; swr
        // stores the low three bytes into bytes 3 to 1, giving 0xBBCCDD11.
        uint32_t rt, expected;
    } cases[] = {
        { "sb", sb(T1, 1, T3), 0x123456AB, 0x4433AB11 },
        { "sh", sh(T1, 2, T3), 0x1234ABCD, 0xABCD2211 },
        { "sw", sw(T1, 0, T3), 0x1234ABCD, 0x1234ABCD },
        { "swl +0 keeps the upper bytes", swl(T1, 0, T3), 0x80000000, 0x44332280 },
        { "swl +1", swl(T1, 1, T3), 0xAABBCCDD, 0x4433AABB },
        { "swl +2", swl(T1, 2, T3), 0xAABBCCDD, 0x44AABBCC },
        { "swl +3", swl(T1, 3, T3), 0xAABBCCDD, 0xAABBCCDD },
        { "swr +0", swr(T1, 0, T3), 0xAABBCCDD, 0xAABBCCDD },
        { "swr +1", swr(T1, 1, T3), 0xAABBCCDD, 0xBBCCDD11 },
        { "swr +2", swr(T1, 2, T3), 0xAABBCCDD, 0xCCDD2211 },
        { "swr +3", swr(T1, 3, T3), 0xAABBCCDD, 0xDD332211 },
    };
    for (const Case& c : cases) {
        // Restored for each row, since the partial stores merge with whatever the previous row
        // left there.
        put(DATA, { 0x44332211 });
        reg(T3) = DATA;
        reg(T1) = c.rt;
        run(P, { c.word }, 1);
        EXPECT_EQ(peek(DATA), c.expected) << c.name;
    }
}

// A partial store to a hardware register is a read, a merge and a full-word write: 0x11223344 with
// the top half of T1 in its low half becomes 0x1122AABB.
TEST_F(CpuTest, UnalignedStoreOnIoPageReadsBeforeWriting)
{
    wr32(0x1F801060, 0x11223344);
    reg(T3) = 0x1F801060;
    reg(T1) = 0xAABBCCDD;
    run(P, { swl(T1, 1, T3) }, 1);
    EXPECT_EQ(rd32(0x1F801060), 0x1122AABBu);
    std::string log = pluginLog();
    // Both searches include the value, so neither the setup write of 11223344 nor the read-back of
    // 1122AABB above can be taken for the accesses made by swl.
    size_t read = log.find("rd32(1060) = 11223344");
    size_t write = log.find("wr32(1060) : 1122AABB");
    ASSERT_NE(read, std::string::npos);
    ASSERT_NE(write, std::string::npos);
    EXPECT_LT(read, write);
}

TEST_F(CpuTest, IsolatedCacheTurnsLoadsAndStoresIntoNoOps)
{
    put(DATA, { 0x12345678 });
    cpu->cp0[CP0_SR] |= SR_ISOLATE_CACHE;
    reg(T3) = DATA;
    reg(T1) = 0xCAFE;
    // The last two accesses use this base, one of them at the misaligned offset 2. With the cache
    // isolated even that store raises no exception, and the program counter passes all nine
    // instructions.
    reg(T2) = 0x00800000;
    run(P,
        { lw(T1, 0, T3), lb(T1, 0, T3), lwl(T1, 1, T3), sw(0, 0, T3), sh(0, 0, T3), sb(0, 0, T3), swr(0, 1, T3),
          lw(T1, 0, T2), sw(T1, 2, T2) },
        9);
    EXPECT_EQ(reg(T1), 0xCAFEu);
    EXPECT_EQ(peek(DATA), 0x12345678u);
    EXPECT_EQ(cpu->pc, P + 36);
    // Repeating a store with the bit cleared shows that the bit, not the address, was what held
    // the earlier ones back.
    cpu->cp0[CP0_SR] &= ~SR_ISOLATE_CACHE;
    run(P, { sw(0, 0, T3) }, 1);
    EXPECT_EQ(peek(DATA), 0u);
}

// Codes no instruction has (with the GTE usable) raise a reserved
// instruction exception; cpu_exceptions_test has every kind of exception.
TEST_F(CpuTest, UnassignedCodesAreReservedInstructions)
{
    struct Case {
        const char* name;
        // An instruction the disassembler can name may still be reserved here: 0x42000001 prints
        // as tlbr but raises the exception.
        uint32_t word;
    } cases[] = {
        { "op 63", 0xFC000000 },
        { "special funct 1", rType(1, 0, 0, 0) },
        { "special funct 63", rType(63, 0, 0, 0) },
        { "regimm rt 2", iType(1, T0, 2, 0) },
        { "cfc0", 0x40400000 },
        { "ctc0", 0x40C00000 },
        { "tlbr", 0x42000001 },
        { "cop0 rs 17", 0x42200010 },
        { "cop2 rs 1", 0x48200000 },
        { "cop2 rs 8", 0x49000000 },
        { "cop2 rs 15", 0x49E00000 },
    };
    for (const Case& c : cases) {
        put(P, { c.word });
        // Bit 30 makes coprocessor 2 usable; without it the cop2 rows would raise a
        // coprocessor-unusable exception instead. The boot vector bit is clear, so the normal
        // vector applies.
        cpu->cp0[CP0_SR] = 0x40000000;
        cpu->pc = P;
        cpuStep();
        EXPECT_EQ(cpu->pc, EXCEPTION_VECTOR) << c.name;
        EXPECT_EQ((cpu->cp0[CP0_CAUSE] >> 2) & 31, EXC_RESERVED) << c.name;
        EXPECT_EQ(cpu->cp0[CP0_EPC], P) << c.name;
    }
}

// BREAK is an exception the kernel offers to the programs.
TEST_F(CpuTest, BreakEntersTheExceptionVector)
{
    uint32_t before[32];
    memcpy(before, cpu->gpr, sizeof before);
    // Entering an exception shifts the low status bits left by two: the 1 in 0x401 becomes 4,
    // leaving interrupts disabled with the old setting one level up.
    cpu->cp0[CP0_SR] = 0x401;
    run(P, { BREAK }, 1);
    EXPECT_EQ(cpu->pc, EXCEPTION_VECTOR);
    EXPECT_EQ(cpu->cp0[CP0_EPC], P);
    EXPECT_EQ(cpu->cp0[CP0_CAUSE] & 0x7C, EXC_BREAK << 2);
    EXPECT_EQ(cpu->cp0[CP0_SR] & 0x3F, 0x04u) << "the status stack is pushed";
    EXPECT_EQ(memcmp(before, cpu->gpr, sizeof before), 0);
}

// Instruction fetch must also work outside RAM, here from the start of the expansion region.
TEST_F(CpuTest, CodeRunsFromExpansionRom)
{
    reg(T0) = 5;
    run(0x1F000000, { addiu(T0, T0, 6) }, 1);
    EXPECT_EQ(reg(T0), 11u);
}

TEST_F(CpuTest, ConditionalBranches)
{
    struct Case {
        const char* name;
        // Opcode 1 is selected by its rt field: 0 encodes bltz and 1 encodes bgez. The branch
        // offset of 4 counts words from the delay slot.
        uint32_t word;
        uint32_t rs, rt;
        bool taken;
    } cases[] = {
        { "beq taken", beq(T0, T1, 4), 3, 3, true },
        { "beq not taken", beq(T0, T1, 4), 3, 4, false },
        { "bne taken", bne(T0, T1, 4), 3, 4, true },
        { "bne not taken", bne(T0, T1, 4), 3, 3, false },
        { "blez zero", iType(6, T0, 0, 4), 0, 0, true },
        { "blez positive", iType(6, T0, 0, 4), 1, 0, false },
        { "bgtz positive", iType(7, T0, 0, 4), 1, 0, true },
        { "bgtz negative", iType(7, T0, 0, 4), 0x80000000, 0, false },
        { "bltz negative", iType(1, T0, 0, 4), 0xFFFFFFFF, 0, true },
        { "bltz zero", iType(1, T0, 0, 4), 0, 0, false },
        { "bgez zero", iType(1, T0, 1, 4), 0, 0, true },
        { "bgez negative", iType(1, T0, 1, 4), 0x80000000, 0, false },
    };
    for (const Case& c : cases) {
        reg(T0) = c.rs;
        reg(T1) = c.rt;
        reg(T2) = 0;
        // Cleared per row because the count accumulates over steps; the branch and its delay slot
        // should add exactly 2.
        cpu->slice = 0;
        run(P, { c.word, addiu(T2, 0, 1) }, 1);
        EXPECT_EQ(cpu->pc, c.taken ? P + 4 + 16 : P + 8) << c.name;
        EXPECT_EQ(reg(T2), 1u) << c.name << ": delay slot";
        EXPECT_EQ(cpu->slice, 2u) << c.name;
    }
}

TEST_F(CpuTest, BackwardBranchLoops)
{
    reg(T0) = 0;
    // A pass takes three steps, as bne and its NOP count as one, so ten passes need 30. The offset
    // of -3 leads from P + 12 back to P, and the tenth pass falls through to P + 16.
    run(P, { addiu(T0, T0, 1), ori(T1, 0, 10), bne(T0, T1, -3), NOP }, 3 * 10);
    EXPECT_EQ(reg(T0), 10u);
    EXPECT_EQ(cpu->pc, P + 16);
}

TEST_F(CpuTest, LinkingBranchesLinkWhetherOrNotTaken)
{
    // With T0 at 0, rt 16 (bltzal) is not taken and rt 17 (bgezal) is, so the pair covers both
    // outcomes with the same link address.
    for (uint32_t rt : { 16u, 17u }) {
        reg(T0) = 0;
        reg(RA) = 0;
        run(P, { iType(1, T0, rt, 8), NOP }, 1);
        EXPECT_EQ(reg(RA), P + 8) << rt;
        EXPECT_EQ(cpu->pc, rt == 17 ? P + 36 : P + 8) << rt;
    }
}

// The delay slot changes T0 to 2, which would make the comparison fail if it were made afterwards;
// the branch still reaches P + 4 + 32.
TEST_F(CpuTest, BranchDecidesOnRegistersBeforeItsDelaySlot)
{
    reg(T0) = 1;
    reg(T1) = 1;
    run(P, { beq(T0, T1, 8), addiu(T0, 0, 2) }, 1);
    EXPECT_EQ(reg(T0), 2u);
    EXPECT_EQ(cpu->pc, P + 36);
}

// The target must be saved before the delay slot runs, because the slot overwrites the very
// register that holds it. The jalr half repeats this with a link into T1.
TEST_F(CpuTest, JumpRegisterUsesValueBeforeDelaySlot)
{
    reg(T0) = P + 0x40;
    run(P, { jr(T0), addiu(T0, 0, 0x1234) }, 1);
    EXPECT_EQ(cpu->pc, P + 0x40);
    EXPECT_EQ(reg(T0), 0x1234u);
    reg(T0) = P + 0x80;
    run(P, { jalr(T1, T0), addiu(T0, 0, 0) }, 1);
    EXPECT_EQ(cpu->pc, P + 0x80);
    EXPECT_EQ(reg(T1), P + 8);
}

TEST_F(CpuTest, JumpsStayInTheirRegion)
{
    run(P, { jal(0x00123450), NOP }, 1);
    EXPECT_EQ(cpu->pc, 0x80123450u);
    EXPECT_EQ(reg(RA), P + 8);
    // The top four address bits come from the running code, so 0x500 jumped to from 0xBFC00100
    // becomes 0xB0000500.
    run(0xBFC00100, { j(0x00000500), NOP }, 1);
    EXPECT_EQ(cpu->pc, 0xB0000500u);
}

TEST_F(CpuTest, DelaySlotRunsWithBdSet)
{
    // The delay slot itself copies the cause register, the only point at which the flag can be
    // seen; once the step ends it is clear again.
    run(P, { beq(0, 0, 4), mfc0(T0, CP0_CAUSE) }, 1);
    EXPECT_EQ(reg(T0) & CAUSE_BD, CAUSE_BD);
    EXPECT_EQ(cpu->cp0[CP0_CAUSE] & CAUSE_BD, 0u);
}

// A jump whose delay slot holds a branch: the branch's own delay slot runs,
// BD stays set until the outer jump settles, and the jump's target wins.
TEST_F(CpuTest, BranchInDelaySlotNests)
{
    put(P + 8, { mfc0(T1, CP0_CAUSE) });
    run(P, { j(P + 0x200), beq(0, 0, 0x10) }, 1);
    EXPECT_EQ(cpu->pc, P + 0x200);
    // One step covers three instructions: the jump, the branch in its slot, and the branch's own
    // slot.
    EXPECT_EQ(cpu->slice, 3u);
    EXPECT_EQ(reg(T1) & CAUSE_BD, CAUSE_BD);
    EXPECT_EQ(cpu->cp0[CP0_CAUSE] & CAUSE_BD, 0u);
}

TEST_F(CpuTest, NestedBranchDefersTheInterruptToTheOuterJump)
{
    cpu->imask = 0x01;
    cpu->cp0[CP0_SR] = 0x00000401;
    irqRaise(0x01);
    run(P, { j(P + 0x200), beq(0, 0, 0x10), NOP }, 1);
    EXPECT_EQ(cpu->pc, EXCEPTION_VECTOR);
    // Had the interrupt been taken as the inner branch settled, the saved address would be that
    // branch's target, P + 0x48. It must be the outer target, or the return would resume on the
    // wrong path.
    EXPECT_EQ(cpu->cp0[CP0_EPC], P + 0x200);
    EXPECT_EQ(cpu->cp0[CP0_CAUSE] & CAUSE_BD, 0u);
}

TEST_F(CpuTest, UnboundedBranchNestingEndsTheRun)
{
    // Each branch sits in the delay slot of the one before, so a single step keeps nesting. The
    // run must stop with an error before all 64 have been counted.
    for (uint32_t i = 0; i < 64; i++)
        put(P + i * 4, { beq(0, 0, 0x100) });
    cpu->pc = P;
    EXPECT_EQ(stopOf(cpuStep), STOP_ERROR);
    EXPECT_LT(cpu->slice, 64u);

    // The machine is usable again from a fresh state.
    cpuReset();
    run(P + 0x1000, { beq(0, 0, 2), NOP }, 1);
    EXPECT_EQ(cpu->pc, P + 0x100C);
    EXPECT_EQ(cpu->slice, 2u);
    put(P + 0x100C, { SYSCALL });
    cpuStep();
    EXPECT_EQ(cpu->pc, EXCEPTION_VECTOR_BOOT) << "a reset turns the boot exception vectors on";
}

TEST_F(CpuTest, SyscallEntersTheVector)
{
    cpu->cp0[CP0_SR] = 0x0000040D;
    // The cause starts with unrelated bits set: entry replaces the exception code with 8 (0x20 in
    // place) and drops 0x300, while 0x10000 and the low two bits survive. In the status, 0x0D
    // shifted left by two and cut to six bits gives 0x34.
    cpu->cp0[CP0_CAUSE] = 0x00010303;
    run(P, { SYSCALL }, 1);
    EXPECT_EQ(cpu->pc, EXCEPTION_VECTOR);
    EXPECT_EQ(cpu->cp0[CP0_EPC], P);
    EXPECT_EQ(cpu->cp0[CP0_CAUSE] & 0x7C, 0x20u);
    EXPECT_EQ(cpu->cp0[CP0_CAUSE], 0x00010023u);
    EXPECT_EQ(cpu->cp0[CP0_SR], 0x00000434u);
}

// An exception raised with the program counter already at the vector stops the run instead of
// entering again, and leaves the saved address untouched.
TEST_F(CpuTest, ExceptionDoesNotNestAtTheVector)
{
    cpu->pc = EXCEPTION_VECTOR;
    EXPECT_EQ(stopOf([] { cpuException(CAUSE_SYSCALL); }), STOP_ERROR);
    EXPECT_EQ(cpu->cp0[CP0_EPC], 0u);
}

struct IrqCase {
    bool taken;
    // Where execution should resume: the branch target if taken, otherwise the instruction after
    // the delay slot.
    uint32_t epc;
};

TEST_F(CpuTest, InterruptTakenWhenTheBranchSettles)
{
    for (IrqCase c : { IrqCase { true, P + 4 + 32 }, IrqCase { false, P + 8 } }) {
        // The previous row ended inside an exception, so status, cause and saved address need a
        // fresh start.
        cpuReset();
        cpu->imask = 0x01;
        cpu->cp0[CP0_SR] = 0x00000401;
        irqRaise(0x01);
        reg(T0) = c.taken ? 0 : 1;
        run(P, { beq(T0, 0, 8), NOP }, 1);
        EXPECT_EQ(cpu->pc, EXCEPTION_VECTOR);
        EXPECT_EQ(cpu->cp0[CP0_EPC], c.epc);
        EXPECT_EQ(cpu->cp0[CP0_CAUSE] & 0x7C, 0u);
        EXPECT_EQ(cpu->cp0[CP0_CAUSE] & 0x400, 0x400u);
        EXPECT_EQ(cpu->cp0[CP0_SR], 0x00000404u);
        // Taking an interrupt does not acknowledge it; the pending bit remains until the program
        // clears it.
        EXPECT_EQ(cpu->istat, 0x01u);
    }
}

TEST_F(CpuTest, InterruptWaitsForBothEnableBits)
{
    struct Case {
        // Each row lacks one condition: the line enable in bit 10 of the status, the global enable
        // in bit 0, or a mask bit matching the raised source. A branch is used because that is
        // where a pending interrupt would be taken.
        uint32_t sr, imask;
    } cases[] = { { 0x00000001, 0x01 }, { 0x00000400, 0x01 }, { 0x00000401, 0x02 } };
    for (const Case& c : cases) {
        cpuReset();
        cpu->cp0[CP0_SR] = c.sr;
        cpu->imask = c.imask;
        irqRaise(0x01);
        run(P, { beq(0, 0, 8), NOP }, 1);
        EXPECT_EQ(cpu->pc, P + 36);
        EXPECT_EQ(cpu->istat, 0x01u);
        EXPECT_EQ(cpu->cp0[CP0_SR], c.sr);
    }
}

// A pending, fully enabled interrupt is not noticed between ordinary instructions; it takes an
// explicit cpuCheckIrq, which saves the address of the next instruction.
TEST_F(CpuTest, NoInterruptBetweenPlainInstructions)
{
    cpu->imask = 0x08;
    cpu->cp0[CP0_SR] = 0x00000401;
    irqRaise(0x08);
    run(P, { NOP, NOP }, 2);
    EXPECT_EQ(cpu->pc, P + 8);
    cpuCheckIrq();
    EXPECT_EQ(cpu->pc, EXCEPTION_VECTOR);
    EXPECT_EQ(cpu->cp0[CP0_EPC], P + 8);
}

TEST_F(CpuTest, InterruptStatusWritesAcknowledge)
{
    struct Case {
        const char* name;
        // A word write leaves istat & value & imask: 0x0C with mask 0x04 and all ones leaves 0x04.
        // A zero bit thus acknowledges a source, and a one cannot raise any. A halfword write does
        // the same to the low half only.
        uint32_t istat, imask, value;
        bool halfword;
        uint32_t expected;
    } cases[] = {
        { "masked source cleared", 0x0C, 0x04, 0xFFFFFFFF, false, 0x04 },
        { "zero bit clears", 0x0C, 0x0C, 0xFFFFFFFB, false, 0x08 },
        { "ones keep", 0x8C, 0xFF, 0xFFFFFFFF, false, 0x8C },
        { "halfword keeps high bits", 0x0003000C, 0x0C, 0xFFFF, true, 0x0003000C },
        { "halfword acknowledges low bits", 0x0003000C, 0x0C, 0xFFF7, true, 0x00030004 },
    };
    for (const Case& c : cases) {
        cpu->istat = c.istat;
        cpu->imask = c.imask;
        if (c.halfword)
            wr16(0x1F801070, static_cast<uint16_t>(c.value));
        else
            wr32(0x1F801070, c.value);
        EXPECT_EQ(cpu->istat, c.expected) << c.name;
    }
    cpu->imask = 0xABCD1234;
    wr16(0x1F801074, 0x00FF);
    EXPECT_EQ(cpu->imask, 0xABCD00FFu);
    EXPECT_EQ(rd16(0x1F801074), 0x00FF);
    cpu->istat = 0x12345678;
    EXPECT_EQ(rd16(0x1F801070), 0x5678);
}

TEST_F(CpuTest, MoveToCop0Masks)
{
    struct Case {
        const char* name;
        // Only some bits accept writes. The two status rows give complementary results, 0x527FFF3F
        // and 0xAD8000C0, so together they fix the whole mask; for the cause it is just 0xC00.
        uint32_t reg, before, value, expected;
    } cases[] = {
        { "sr writable bits", CP0_SR, 0, 0xFFFFFFFF, 0x527FFF3F },
        { "sr keeps fixed bits", CP0_SR, 0xFFFFFFFF, 0, 0xAD8000C0 },
        { "cause software bits ignored", CP0_CAUSE, 0, 0x300, 0 },
        { "cause clears ip2, keeps code", CP0_CAUSE, 0x420, 0, 0x20 },
        { "cause sets ip2 and ip3", CP0_CAUSE, 0x80000020, 0xFFFFFFFF, 0x80000C20 },
        { "bpc plain storage", CP0_BPC, 0, 0x80030000, 0x80030000 },
        { "prid plain storage", CP0_PRID, 2, 7, 7 },
    };
    for (const Case& c : cases) {
        // Stored directly in the array, bypassing the write mask, so that bits mtc0 cannot set can
        // still be shown to survive.
        cpu->cp0[c.reg] = c.before;
        reg(T0) = c.value;
        run(P, { mtc0(T0, c.reg), mfc0(T1, c.reg) }, 2);
        EXPECT_EQ(cpu->cp0[c.reg], c.expected) << c.name;
        EXPECT_EQ(reg(T1), c.expected) << c.name;
    }
}

TEST_F(CpuTest, ReturnFromExceptionPopsTheStack)
{
    struct Case {
        // RFE copies bits 5 to 2 down into bits 3 to 0 and leaves bits 5 and 4 as they were, so
        // 0x3C becomes 0x3F rather than 0x0F, and 0x10 becomes 0x14.
        uint32_t before, expected;
    } cases[] = { { 0x0C, 0x03 }, { 0x3C, 0x3F }, { 0x10000410, 0x10000414 } };
    for (const Case& c : cases) {
        cpu->cp0[CP0_SR] = c.before;
        run(P, { RFE }, 1);
        EXPECT_EQ(cpu->cp0[CP0_SR], c.expected) << std::hex << c.before;
        EXPECT_EQ(cpu->pc, P + 4);
    }
}

}
