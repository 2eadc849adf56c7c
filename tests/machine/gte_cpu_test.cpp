/*
 * Checks the interpreter's coprocessor 2 path by running real instruction words and comparing the
 * registers, RAM and GTE state they leave. Small encoders build the words, which are written into
 * emulated RAM at pc and stepped one at a time, so decoding is exercised along with execution. The
 * tests share the global cpu and gte state, which the fixture sets up and tears down around each
 * one. The last test runs a compiled guest program instead and reads the results it leaves in RAM.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "app/cpu-core.h"
#include "app/cpu-trace.h"
#include "app/memmap.h"
#include "gte/api.h"
#include "support/temp_root.h"

namespace {

constexpr uint32_t CODE = 0x80010000;
constexpr uint32_t SR_CU2 = 0x40000000;
constexpr uint32_t BUFFER = 0x80020000;

// Register numbers of the general registers used below.
constexpr uint32_t ZR = 0, T0 = 8, T1 = 9, T2 = 10, T3 = 11, T4 = 12, T5 = 13, T6 = 14, S0 = 16, S1 = 17, A0 = 4;

uint32_t mfc2(uint32_t rt, uint32_t rd) { return 0x48000000 | rt << 16 | rd << 11; }
uint32_t cfc2(uint32_t rt, uint32_t rd) { return 0x48400000 | rt << 16 | rd << 11; }
uint32_t mtc2(uint32_t rt, uint32_t rd) { return 0x48800000 | rt << 16 | rd << 11; }
uint32_t ctc2(uint32_t rt, uint32_t rd) { return 0x48C00000 | rt << 16 | rd << 11; }
uint32_t cop2(uint32_t command) { return 0x4A000000 | command; }
// The offset is ORed in unmasked, so it must fit in 16 bits and not be negative, or it would spill
// into the rt and base fields.
uint32_t lwc2(uint32_t rt, uint32_t offset, uint32_t base) { return 0xC8000000 | base << 21 | rt << 16 | offset; }
uint32_t swc2(uint32_t rt, uint32_t offset, uint32_t base) { return 0xE8000000 | base << 21 | rt << 16 | offset; }

uint32_t ramWord(uint32_t address)
{
    uint32_t value;
    memcpy(&value, mapPointer(address), sizeof value);
    return value;
}

void setRamWord(uint32_t address, uint32_t value) { memcpy(mapPointer(address), &value, sizeof value); }

// TempRoot is a member, so it exists before SetUp and outlives TearDown, which closes the logs
// while it is still there.
struct GteCpuTest : ::testing::Test {
    TempRoot root;

    void SetUp() override
    {
        ASSERT_EQ(mapInit(), 0);
        ASSERT_EQ(cpuInit(), 0);
        ASSERT_EQ(gteInit(), 0);
        ASSERT_NE(mapPointer(CODE), nullptr);
        ASSERT_NE(mapPointer(BUFFER), nullptr);
        cpu->pc = CODE;
        cpu->cp0[CP0_SR] = SR_CU2; // the GTE usable, as programs enable it
    }

    void TearDown() override
    {
        gteTerm();
        cpuTerm();
        mapTerm();
        logClose(logGTE);
        logClose(logMemmap);
        logClose(logTrace);
    }

    // Places the words at pc and steps through them one by one.
    static void run(std::initializer_list<uint32_t> words)
    {
        // Starting at the current pc lets a second call in the same test continue after the words
        // of the first.
        uint32_t at = cpu->pc;
        for (uint32_t word : words) {
            setRamWord(at, word);
            at += 4;
        }
        for (size_t i = 0; i < words.size(); i++) {
            uint32_t before = cpu->pc;
            cpuStep();
            // Advancing by exactly 4 shows that the instruction raised no exception. A failure
            // here returns from run only; the calling test goes on to its own checks.
            ASSERT_EQ(cpu->pc, before + 4);
        }
    }
};

// Depth and projection distance are both 1000, so the scale is 1 and the point lands at (160 +
// 100, 120 + 50) = (260, 170), packed with y in the high half. S1 puts a nonzero value in FLAG
// first, so reading back 0 proves that the command cleared it.
TEST_F(GteCpuTest, PerspectiveTransformThroughCoprocessorInstructions)
{
    uint32_t* r = cpu->gpr;
    r[T0] = 0x00001000;
    r[T1] = 1000;
    r[T2] = 160 << 16;
    r[T3] = 120 << 16;
    r[T4] = 0x00320064; // (100, 50)
    r[A0] = BUFFER;
    r[S1] = 0x12345678;
    setRamWord(BUFFER + 8, 0);
    run({
        ctc2(T0, 0), ctc2(T0, 2), ctc2(T0, 4), // identity rotation
        ctc2(T1, 7), ctc2(T1, 26), ctc2(T2, 24), ctc2(T3, 25),
        mtc2(T4, 0), lwc2(1, 8, A0), // V0.z from memory
        ctc2(S1, 31),                // FLAG, cleared by the command
        cop2(0x0180001),             // RTPS
        mfc2(S0, 14), swc2(19, 4, A0), cfc2(S1, 31), swc2(9, 12, A0),
    });
    EXPECT_EQ(r[S0], 0x00AA0104u); // (260, 170)
    EXPECT_EQ(ramWord(BUFFER + 4), 1000u);
    EXPECT_EQ(r[S1], 0u);
    EXPECT_EQ(ramWord(BUFFER + 12), 100u);
    EXPECT_EQ(gte->rotMatrix[1][1], 1.0);
}

// Both values read into register 0 are nonzero, so a write that got through would show. 0x00010000
// has 15 leading zeros.
TEST_F(GteCpuTest, ReadsIntoZeroRegisterWriteNothing)
{
    uint32_t* r = cpu->gpr;
    r[T0] = 0x00010000;
    r[T5] = 0xCAFEF00D;
    run({ mtc2(T0, 30), ctc2(T5, 13), mfc2(ZR, 31), cfc2(ZR, 13), mfc2(T6, 31), cfc2(T1, 13) });
    EXPECT_EQ(r[ZR], 0u);
    EXPECT_EQ(r[T6], 15u); // LZCR computed on the read
    EXPECT_EQ(r[T1], 0xCAFEF00Du);
}

TEST_F(GteCpuTest, MemoryFormsDoNothingWhileCacheIsolated)
{
    uint32_t* r = cpu->gpr;
    r[A0] = BUFFER;
    setRamWord(BUFFER, 0x11111111);
    setRamWord(BUFFER + 4, 0x22222222);
    gteWriteData(25, 0x33333333);
    gteWriteData(26, 0x44444444);
    // The code words are still placed while this bit is set, because setRamWord copies through the
    // host pointer and not through the CPU. Repeating the same pair with the bit clear shows that
    // the instructions do transfer otherwise.
    cpu->cp0[CP0_SR] |= SR_ISOLATE_CACHE;
    run({ lwc2(25, 0, A0), swc2(26, 4, A0) });
    EXPECT_EQ(gteReadData(25), 0x33333333u);
    EXPECT_EQ(ramWord(BUFFER + 4), 0x22222222u);
    cpu->cp0[CP0_SR] &= ~SR_ISOLATE_CACHE;
    run({ lwc2(25, 0, A0), swc2(26, 4, A0) });
    EXPECT_EQ(gteReadData(25), 0x11111111u);
    EXPECT_EQ(ramWord(BUFFER + 4), 0x44444444u);
}

TEST_F(GteCpuTest, MisalignedMemoryFormsRaiseAddressErrors)
{
    cpu->gpr[A0] = BUFFER;
    struct Case {
        uint32_t word, code, address;
    } cases[] = { { lwc2(0, 2, A0), EXC_ADDRESS_LOAD, BUFFER + 2 },
                  { swc2(0, 1, A0), EXC_ADDRESS_STORE, BUFFER + 1 },
                  { lwc2(0, 3, A0), EXC_ADDRESS_LOAD, BUFFER + 3 } };
    for (const Case& c : cases) {
        // The previous case left pc at the exception vector. For the same reason run can't be used
        // here: it expects pc to advance by 4.
        cpu->pc = CODE;
        setRamWord(CODE, c.word);
        cpuStep();
        EXPECT_EQ(cpu->pc, EXCEPTION_VECTOR) << std::hex << c.word;
        EXPECT_EQ((cpu->cp0[CP0_CAUSE] >> 2) & 31, c.code) << std::hex << c.word;
        EXPECT_EQ(cpu->cp0[CP0_BADVADDR], c.address) << std::hex << c.word;
    }
}

// The first command takes the corners (0, 0), (10, 0) and (0, 10), whose cross product is 10 * 10
// = 100, read from register 24. The second is not recognised, and the number it prints shows which
// bits arrived.
TEST_F(GteCpuTest, CommandPassesLow25Bits)
{
    gteWriteData(12, 0);
    gteWriteData(13, 10);
    gteWriteData(14, 10 << 16);
    testing::internal::CaptureStdout();
    // The opcode and the coprocessor-operation bit must not reach the engine.
    run({ cop2(0x1400006), cop2(0x1400007) });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "GTE:1400007\n");
    EXPECT_EQ(gteReadData(24), 100u);
}

// A PS-X EXE placed straight into RAM: header words at 0x10 (pc), 0x14 (gp),
// 0x18 (load address), 0x1C (size) and 0x30 (stack), the text from 0x800.
uint32_t headerWord(const std::vector<uint8_t>& exe, size_t offset)
{
    uint32_t value;
    memcpy(&value, exe.data() + offset, sizeof value);
    return value;
}

TEST_F(GteCpuTest, GuestProgramRunsGteCommands)
{
    constexpr uint32_t RESULT = 0x80100000;
    std::ifstream in(RUN_ROOT "/guest/gte.exe", std::ios::binary);
    ASSERT_TRUE(in) << "guest program not built";
    std::vector<uint8_t> exe((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Keeps the header reads inside the buffer and stops the subtraction in the size check below
    // from wrapping around.
    ASSERT_GE(exe.size(), 0x800u);
    uint32_t base = headerWord(exe, 0x18);
    uint32_t size = headerWord(exe, 0x1C);
    ASSERT_LE(size, exe.size() - 0x800);
    ASSERT_GE(mapSpan(base), size);
    memcpy(mapPointer(base), exe.data() + 0x800, size);
    cpu->pc = headerWord(exe, 0x10);
    cpu->gpr[28] = headerWord(exe, 0x14);
    // A zero stack field means the header names no stack, so one near the top of the 2 MB RAM is
    // used.
    cpu->gpr[29] = headerWord(exe, 0x30) ? headerWord(exe, 0x30) : 0x801FFFF0;
    cpu->cp0[CP0_SR] = SR_CU2;

    // No kernel here: the program ends where crt0 calls exit (A0:06).
    bool ended = false;
    for (int i = 0; i < 10000 && !ended; i++) {
        cpuStep();
        // The mask drops the segment bits, so 0xA0 matches through any of the mirrored address
        // ranges. The step limit turns a runaway program into a failure instead of a hang.
        ended = (cpu->pc & 0x1FFFFFFF) == 0xA0;
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(cpu->gpr[9], 0x06u) << "exit's number";
    EXPECT_EQ(cpu->gpr[4], 0u) << "main's result";

    // The order must match the words the guest stores from RESULT on. In the second projection
    // 1000 / 499 is just over 2, giving (160 + 200, 120 + 100) = (360, 220), and its flag word has
    // bit 17 for the divide overflow and bit 31 as the error summary.
    const uint32_t expected[] = {
        0x00AA0104, 1000, 100, 0,   // RTPS: (260, 170), depth, IR1, FLAG
        0x00DC0168, 0x80020000,     // TRZ 499: (360, 220), depth below H / 2
        100, 199, 90000, 0x7FFF, 15,
        0x30204080,                 // NCS: lit colour (0x80, 0x40, 0x20), code 0x30
        0x47544532,
    };
    for (size_t i = 0; i < std::size(expected); i++)
        EXPECT_EQ(ramWord(RESULT + 4 * static_cast<uint32_t>(i)), expected[i]) << "word " << i;
}

}
