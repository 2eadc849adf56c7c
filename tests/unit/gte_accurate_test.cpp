// GTE commands decoded by their fields, in both arithmetics, against the
// reference of the console's formulas in gte_reference.h: bit for bit with
// --accurate, within the rounding of doubles otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/settings.h"
#include "gte/api.h"
#include "gte_reference.h"
#include "support/temp_root.h"

namespace {

// The console's functions (bits 0-5), with the SDKs' word for each.
struct Function {
    uint32_t word;
    const char* name;
};

constexpr Function FUNCTIONS[] = {
    { 0x0180001, "RTPS" },  { 0x1400006, "NCLIP" }, { 0x170000C, "OP" },    { 0x0780010, "DPCS" },
    { 0x0980011, "INTPL" }, { 0x0400012, "MVMVA" }, { 0x0E80413, "NCDS" },  { 0x1280414, "CDP" },
    { 0x0F80416, "NCDT" },  { 0x108041B, "NCCS" },  { 0x138041C, "CC" },    { 0x0C8041E, "NCS" },
    { 0x0D80420, "NCT" },   { 0x0A00428, "SQR" },   { 0x0680029, "DCPL" },  { 0x0F8002A, "DPCT" },
    { 0x158002D, "AVSZ3" }, { 0x168002E, "AVSZ4" }, { 0x0280030, "RTPT" },  { 0x190003D, "GPF" },
    { 0x1A0003E, "GPL" },   { 0x118043F, "NCCT" },
};

constexpr uint32_t SF = 1u << 19, LM = 1u << 10;
// The FLAG bits the fast arithmetic sets too (it saturates without flags).
constexpr uint32_t FAST_FLAGS = 0x7E000000 | GTE_FLAG_MAC0_POSITIVE | GTE_FLAG_MAC0_NEGATIVE;

// Every word the tests run: each function with each sf and lm, MVMVA with
// every matrix, vector and translation as well.
std::vector<uint32_t> everyCombination()
{
    std::vector<uint32_t> words;
    for (const Function& f : FUNCTIONS) {
        uint32_t base = f.word & ~(SF | LM | 0x7E000u);
        for (uint32_t fields : { 0u, SF, LM, SF | LM }) {
            if ((f.word & 0x3F) != 0x12) {
                words.push_back(base | fields);
                continue;
            }
            for (uint32_t mvmva = 0; mvmva < 64; mvmva++)
                words.push_back(base | fields | mvmva << 13);
        }
    }
    return words;
}

uint32_t pack(int low, int high) { return static_cast<uint16_t>(low) | static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16; }

struct Registers {
    uint32_t data[32];
    uint32_t ctrl[32];
};

// Any words at all: overflows, saturation and division overflow come up often.
Registers wildRegisters(std::mt19937& rng)
{
    Registers r;
    for (int i = 0; i < 32; i++) {
        r.data[i] = rng();
        r.ctrl[i] = rng();
    }
    // Translations at the ends of their range, so that the accumulators
    // overflow 44 bits and the later terms run on from the wrapped value.
    if (rng() % 2) {
        for (int reg : { 5, 6, 7, 13, 14, 15, 21, 22, 23 })
            r.ctrl[reg] = (rng() % 2 ? 0x7FFF0000u : 0x80000000u) | (rng() & 0xFFFF);
    }
    // Small depths and screen points now and then.
    if (rng() % 2) {
        for (int reg : { 1, 3, 5 })
            r.data[reg] &= 0x0FFF;
        r.ctrl[26] &= 0x03FF;
    }
    return r;
}

// The magnitudes programs use: matrices up to +-1.0, vectors and IR up to
// +-0x1000, depths in front of the projection plane. Nothing overflows
// 32 bits, so the only difference between the arithmetics is rounding.
Registers usualRegisters(std::mt19937& rng)
{
    auto in = [&rng](int low, int high) { return low + static_cast<int>(rng() % static_cast<uint32_t>(high - low + 1)); };
    Registers r {};
    for (int n = 0; n < 3; n++) {
        r.data[2 * n] = pack(in(-0x1000, 0x1000), in(-0x1000, 0x1000));
        r.data[2 * n + 1] = static_cast<uint32_t>(in(-0x1000, 0x1000));
    }
    r.data[6] = rng();
    r.data[8] = static_cast<uint32_t>(in(0, 0x1000));
    for (int i = 9; i < 12; i++)
        r.data[i] = static_cast<uint32_t>(in(-0x1000, 0x1000));
    for (int i = 12; i < 15; i++)
        r.data[i] = pack(in(-0x400, 0x3FF), in(-0x400, 0x3FF));
    for (int i = 16; i < 20; i++)
        r.data[i] = static_cast<uint32_t>(in(0, 0xFFFF));
    for (int i = 20; i < 23; i++)
        r.data[i] = rng();
    for (int i = 25; i < 28; i++)
        r.data[i] = static_cast<uint32_t>(in(-0x100000, 0x100000));
    for (int base : { 0, 8, 16 }) {
        for (int k = 0; k < 4; k++)
            r.ctrl[base + k] = pack(in(-0x1000, 0x1000), in(-0x1000, 0x1000));
        r.ctrl[base + 4] = static_cast<uint32_t>(in(-0x1000, 0x1000));
    }
    r.ctrl[5] = static_cast<uint32_t>(in(-0x1000, 0x1000));
    r.ctrl[6] = static_cast<uint32_t>(in(-0x1000, 0x1000));
    r.ctrl[7] = static_cast<uint32_t>(in(0x4000, 0x8000));
    for (int i = 13; i < 16; i++)
        r.ctrl[i] = static_cast<uint32_t>(in(0, 0x1000));
    for (int i = 21; i < 24; i++)
        r.ctrl[i] = static_cast<uint32_t>(in(0, 0xFF0));
    r.ctrl[24] = static_cast<uint32_t>(in(0, 320) << 16);
    r.ctrl[25] = static_cast<uint32_t>(in(0, 240) << 16);
    r.ctrl[26] = static_cast<uint32_t>(in(0x100, 0x400));
    r.ctrl[27] = static_cast<uint32_t>(in(-0x200, 0));
    r.ctrl[28] = static_cast<uint32_t>(in(0, 0x1000000));
    r.ctrl[29] = 0x155;
    r.ctrl[30] = 0x100;
    return r;
}

struct GteFieldsTest : ::testing::Test {
    TempRoot root;
    bool savedAccurate = false;
    gteref::Gte ref;

    void SetUp() override
    {
        savedAccurate = settings.accurate;
        ASSERT_EQ(gteInit(), 0);
    }

    void TearDown() override
    {
        settings.accurate = savedAccurate;
        gteTerm();
        logClose(logGTE);
    }

    std::string log() const { return root.read("log/ps1/gte-api.log"); }

    // The same writes to the engine and to the reference.
    void load(const Registers& r)
    {
        ref = {};
        for (int i = 0; i < 32; i++) {
            gteWriteCtrl(static_cast<uint32_t>(i), r.ctrl[i]);
            ref.writeCtrl(i, r.ctrl[i]);
        }
        for (int i = 0; i < 32; i++) {
            gteWriteData(static_cast<uint32_t>(i), r.data[i]);
            ref.writeData(i, r.data[i]);
        }
    }

    void writeCtrl(int reg, uint32_t value)
    {
        gteWriteCtrl(static_cast<uint32_t>(reg), value);
        ref.writeCtrl(reg, value);
    }

    void writeData(int reg, uint32_t value)
    {
        gteWriteData(static_cast<uint32_t>(reg), value);
        ref.writeData(reg, value);
    }

    void run(uint32_t word)
    {
        ASSERT_TRUE(ref.command(word));
        gteCommand(word);
    }

    // Every register as the CPU reads it, against the reference.
    void expectExact(uint32_t word) const
    {
        for (uint32_t reg = 0; reg < 32; reg++) {
            EXPECT_EQ(gteReadData(reg), ref.readData(static_cast<int>(reg)))
                << "data " << reg << " after " << std::hex << word;
            EXPECT_EQ(gteReadCtrl(reg), ref.readCtrl(static_cast<int>(reg)))
                << "control " << reg << " after " << std::hex << word;
        }
    }
};

TEST_F(GteFieldsTest, AccurateMatchesTheConsoleBitForBit)
{
    settings.accurate = true;
    std::mt19937 rng(21);
    std::vector<uint32_t> words = everyCombination();
    for (int round = 0; round < 24; round++) {
        Registers inputs = round % 2 ? wildRegisters(rng) : usualRegisters(rng);
        for (uint32_t word : words) {
            // The SDKs' command numbers and the other unused bits change nothing.
            uint32_t noise = (rng() & 0x1F) << 20 | (rng() & 0xF) << 6 | (rng() & 3) << 11;
            load(inputs);
            run(word | noise);
            expectExact(word | noise);
            if (HasFailure())
                return;
        }
    }
}

// With sf clear nothing is shifted, so doubles round nothing: every command
// but the perspective ones (whose division differs) gives the console's
// results, and the overflow bits the fast arithmetic keeps.
TEST_F(GteFieldsTest, FastWithoutShiftMatchesTheConsole)
{
    settings.accurate = false;
    std::mt19937 rng(9);
    for (int round = 0; round < 16; round++) {
        Registers inputs = usualRegisters(rng);
        for (uint32_t word : everyCombination()) {
            uint32_t function = word & 0x3F;
            if ((word & SF) || function == 0x01 || function == 0x30)
                continue;
            load(inputs);
            run(word);
            for (uint32_t reg = 0; reg < 32; reg++)
                EXPECT_EQ(gteReadData(reg), ref.readData(static_cast<int>(reg))) << reg << " after " << std::hex << word;
            EXPECT_EQ(gteReadCtrl(31) & FAST_FLAGS, ref.readCtrl(31) & FAST_FLAGS) << std::hex << word;
            if (HasFailure())
                return;
        }
    }
}

// How far the fast arithmetic may be from the console's with sf set. Each
// shift by 12 rounds down on the console and not in doubles: a difference
// below 1 at each shift, carried on by the later stages' factors (matrix
// rows up to 3.0, colours up to 255/256, IR0 up to 1.0).
struct Tolerance {
    int mac, color;
};

Tolerance toleranceOf(uint32_t function)
{
    switch (function) {
    case 0x12: case 0x28: case 0x0C: case 0x3D:
        return { 1, 1 };          // one shift
    case 0x10: case 0x11: case 0x29: case 0x2A: case 0x3E:
        return { 2, 1 };          // the far-colour step and the final shift
    case 0x1C: case 0x14:
        return { 6, 1 };          // colour matrix, colour, far colour
    default:
        return { 12, 2 };         // light, colour matrix, colour, far colour
    }
}

int16_t lo(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
int16_t hi(uint32_t w) { return static_cast<int16_t>(w >> 16); }

TEST_F(GteFieldsTest, FastStaysWithinRoundingOfTheConsole)
{
    settings.accurate = false;
    std::mt19937 rng(4);
    for (int round = 0; round < 16; round++) {
        Registers inputs = usualRegisters(rng);
        for (uint32_t word : everyCombination()) {
            if (!(word & SF))
                continue;
            uint32_t function = word & 0x3F;
            load(inputs);
            run(word);
            SCOPED_TRACE(testing::Message() << std::hex << word);
            if (function == 0x01 || function == 0x30) {
                // The depth rounds down to SZ3 on the console before the
                // division, which is itself within 1/0x8000; the fast one
                // divides by the exact depth.
                for (uint32_t reg : { 16u, 17u, 18u, 19u })
                    EXPECT_NEAR(gteReadData(reg), ref.readData(static_cast<int>(reg)), 1.0) << reg;
                // The quotient (16.16) differs by its share of the dropped
                // depth fraction and the table's two last bits; it multiplies
                // IR1 and IR2 (up to 0x4000) and DQA (up to 0x200).
                double depth = ref.readData(19);
                double quotient = (ref.readCtrl(26) & 0xFFFF) * 65536.0 / depth;
                double quotientError = quotient / depth + 2.0;
                for (uint32_t reg : { 12u, 13u, 14u }) {
                    uint32_t fast = gteReadData(reg), console = ref.readData(static_cast<int>(reg));
                    double margin = 2.0 + 0x4000 * quotientError / 65536.0;
                    EXPECT_NEAR(lo(fast), lo(console), margin) << reg;
                    EXPECT_NEAR(hi(fast), hi(console), margin) << reg;
                }
                double cueMargin = 0x200 * quotientError + 2.0;
                EXPECT_NEAR(static_cast<int32_t>(gteReadData(24)), static_cast<int32_t>(ref.readData(24)), cueMargin);
                EXPECT_NEAR(gteReadData(8), ref.readData(8), cueMargin / 0x1000 + 2.0);
                for (uint32_t reg : { 9u, 10u, 11u, 25u, 26u, 27u })
                    EXPECT_NEAR(static_cast<int32_t>(gteReadData(reg)), static_cast<int32_t>(ref.readData(static_cast<int>(reg))), 1.0) << reg;
            } else {
                Tolerance t = toleranceOf(function);
                for (uint32_t reg : { 9u, 10u, 11u, 25u, 26u, 27u })
                    EXPECT_NEAR(static_cast<int32_t>(gteReadData(reg)), static_cast<int32_t>(ref.readData(static_cast<int>(reg))), t.mac) << reg;
                for (uint32_t reg : { 20u, 21u, 22u }) {
                    uint32_t fast = gteReadData(reg), console = ref.readData(static_cast<int>(reg));
                    for (int i = 0; i < 4; i++)
                        EXPECT_NEAR((fast >> (8 * i)) & 0xFF, (console >> (8 * i)) & 0xFF, i == 3 ? 0 : t.color) << reg;
                }
                for (uint32_t reg : { 7u, 24u })
                    EXPECT_EQ(gteReadData(reg), ref.readData(static_cast<int>(reg))) << reg;
            }
            if (HasFailure())
                return;
        }
    }
}

// The commands that were only logged, in the fast arithmetic on inputs whose
// shifts are exact, against the console's formulas (GPL saturates here).
TEST_F(GteFieldsTest, FormerlyLoggedCommandsCompute)
{
    settings.accurate = false;
    struct Case {
        const char* name;
        uint32_t word;
    } cases[] = {
        { "DPCS", 0x0780010 }, { "DPCT", 0x0F8002A }, { "INTPL", 0x0980011 }, { "NCS", 0x0C8041E },
        { "NCT", 0x0D80420 },  { "CDP", 0x1280414 },  { "CC", 0x138041C },    { "OP", 0x170000C },
        { "OP sf", 0x178000C }, { "GPL", 0x1A0003E }, { "GPL sf", 0x1A8003E },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Registers r {};
        // Vectors and IR in steps of 0x100, matrix entries in steps of 0x400:
        // every product is a multiple of 0x1000 whatever it is shifted by.
        r.data[0] = pack(0x1000, 0x800);
        r.data[1] = 0x400;
        r.data[2] = pack(0x200, 0x300);
        r.data[3] = 0x800;
        r.data[4] = pack(0xC00, 0x100);
        r.data[5] = 0x100;
        r.data[6] = 0x2C804020;  // R 0x20, G 0x40, B 0x80, code 0x2C
        r.data[8] = 0x800;       // IR0 one half
        r.data[9] = 0x400;
        r.data[10] = 0x800;
        r.data[11] = 0xC00;
        r.data[20] = 0x00102030;
        r.data[21] = 0x00405060;
        r.data[22] = 0x00708090;
        r.data[25] = 0x100000;
        r.data[26] = static_cast<uint32_t>(-0x40000);
        r.data[27] = 0x1000;
        r.ctrl[0] = pack(0x1000, 0x400);
        r.ctrl[2] = pack(0x800, 0);
        r.ctrl[4] = static_cast<uint32_t>(-0x1000);
        r.ctrl[8] = pack(0x1000, 0x400);
        r.ctrl[10] = pack(0x1000, 0);
        r.ctrl[12] = 0x800;
        r.ctrl[16] = pack(0x800, 0);
        r.ctrl[17] = pack(0, 0x400);
        r.ctrl[18] = pack(0x1000, 0);
        r.ctrl[20] = 0xC00;
        r.ctrl[13] = 0x100;
        r.ctrl[15] = 0x200;
        r.ctrl[21] = 0xFF0;  // far colour (255, 128, 0)
        r.ctrl[22] = 0x800;
        load(r);
        run(c.word);
        for (uint32_t reg = 0; reg < 32; reg++)
            EXPECT_EQ(gteReadData(reg), ref.readData(static_cast<int>(reg))) << reg;
        EXPECT_EQ(gteReadCtrl(31) & FAST_FLAGS, ref.readCtrl(31) & FAST_FLAGS);
    }
}

// Results worked out by hand from the formulas for the edges of the fixed point.
TEST_F(GteFieldsTest, AccurateEdgesWithTheirFlags)
{
    settings.accurate = true;
    struct Case {
        const char* name;
        void (*setup)();
        uint32_t word;
        uint32_t reg;       // a data register to check
        uint32_t value;     // its value
        uint32_t flag;
    } cases[] = {
        { "44-bit overflow wraps, IR1 saturates",
          [] {
              gteWriteCtrl(0, 0x7FFF);
              gteWriteCtrl(5, 0x7FFFFFFF);
              gteWriteData(0, 0x7FFF);
          },
          0x0480012, 25,
          static_cast<uint32_t>(((int64_t(0x7FFFFFFF) * 4096 + 0x7FFF * 0x7FFF) - (int64_t(1) << 44)) >> 12),
          0xC1000000 },
        { "overflow, then wrapped below the negative limit",
          [] {
              gteWriteCtrl(0, pack(0x7FFF, -0x8000));
              gteWriteCtrl(5, 0x7FFFFFFF);
              gteWriteData(0, pack(0x7FFF, 0x7FFF));
          },
          0x0480012, 25,
          static_cast<uint32_t>(((int64_t(0x7FFFFFFF) * 4096 + 0x7FFF * 0x7FFF) - (int64_t(1) << 44) - 0x8000 * 0x7FFF +
                                 (int64_t(1) << 44)) >> 12),
          0xC9000000 },
        { "negative overflow",
          [] {
              gteWriteCtrl(6, 0x80000000);
              gteWriteCtrl(1, 0x80000000); // RT21 = -0x8000
              gteWriteData(0, 0x7FFF);
          },
          0x0480012, 26,
          static_cast<uint32_t>(((int64_t(-0x80000000LL) * 4096 - 0x8000 * 0x7FFF) + (int64_t(1) << 44)) >> 12),
          0x84800000 },
        { "lm saturates at 0",
          [] {
              gteWriteCtrl(0, 0x1000);
              gteWriteData(0, static_cast<uint16_t>(-5));
          },
          0x0486412, 9, 0, 0x81000000 },
        { "colour above 0xFF",
          [] {
              gteWriteData(6, 0x00FFFFFF);
              gteWriteData(9, 0x7FFF);
              gteWriteData(8, 0x1000);
          },
          0x198003D, 22, 0x000000FF, 0x00200000 },
        { "SZ3 and IR3 saturate",
          [] {
              gteWriteCtrl(7, 0x10000);
              gteWriteCtrl(26, 1000);
          },
          0x0180001, 19, 0xFFFF, 0x80440000 },
        { "division overflow",
          [] {
              gteWriteCtrl(0, 0x1000);
              gteWriteCtrl(7, 499);
              gteWriteCtrl(26, 1000);
              gteWriteData(0, 100);
          },
          0x0180001, 14, (100 * 0x1FFFF) >> 16, 0x80020000 },
        { "division at the table's top saturates without a flag",
          [] {
              gteWriteCtrl(7, 0x7F20);
              gteWriteCtrl(26, 0xFE3F);
              gteWriteCtrl(27, 1);
          },
          0x0180001, 24, 0x1FFFF, 0 },
        { "division of equal values is one",
          [] {
              gteWriteCtrl(7, 1000);
              gteWriteCtrl(26, 1000);
              gteWriteCtrl(27, 1);
          },
          0x0180001, 24, 0x10000, 0 },
        { "screen X saturates",
          [] {
              gteWriteCtrl(0, 0x1000);
              gteWriteCtrl(7, 1000);
              gteWriteCtrl(26, 1000);
              gteWriteData(0, 2000);
          },
          0x0180001, 14, 0x3FF, 0x80004000 },
        { "screen X saturates from the whole sum beyond 32 bits",
          [] {
              gteWriteCtrl(0, 0x1000);
              gteWriteCtrl(24, 0x7FFFFFFF);
              gteWriteData(0, 0x7FFF);
          },
          0x0180001, 14, 0x3FF, 0x80034000 },
        { "IR0 saturates, bit 31 stays clear",
          [] {
              gteWriteCtrl(7, 1000);
              gteWriteCtrl(26, 1000);
              gteWriteCtrl(28, 0x2000000);
          },
          0x0180001, 8, 0x1000, 0x00001000 },
        { "MAC0 overflow of AVSZ4",
          [] {
              for (uint32_t reg = 16; reg < 20; reg++)
                  gteWriteData(reg, 0xFFFF);
              gteWriteCtrl(30, 0x7FFF);
          },
          0x168002E, 7, 0, 0x80050000 }, // OTZ from MAC0's low 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t reg = 0; reg < 32; reg++) {
            gteWriteCtrl(reg, 0);
            gteWriteData(reg, 0);
        }
        c.setup();
        gteCommand(c.word);
        EXPECT_EQ(gteReadData(c.reg), c.value);
        EXPECT_EQ(gteReadCtrl(31), c.flag);
    }
}

// The same edge in both arithmetics: a depth below H / 2.
TEST_F(GteFieldsTest, DepthBelowHalfHByArithmetic)
{
    struct Case {
        bool accurate;
        uint32_t sz3, sxy2;
    } cases[] = {
        { false, 500, pack(200, 0) },                   // raised to H / 2, quotient 2
        { true, 499, pack((100 * 0x1FFFF) >> 16, 0) }, // kept, quotient 0x1FFFF
    };
    for (const Case& c : cases) {
        settings.accurate = c.accurate;
        for (uint32_t reg = 0; reg < 32; reg++) {
            gteWriteCtrl(reg, 0);
            gteWriteData(reg, 0);
        }
        gteWriteCtrl(0, 0x1000);
        gteWriteCtrl(7, 499);
        gteWriteCtrl(26, 1000);
        gteWriteData(0, 100);
        gteCommand(0x0180001);
        EXPECT_EQ(gteReadData(19), c.sz3) << c.accurate;
        EXPECT_EQ(gteReadData(14), c.sxy2) << c.accurate;
        EXPECT_EQ(gteReadCtrl(31), 0x80020000u) << c.accurate;
    }
}

// The division of every depth for a few distances, read from MAC0 with
// DQA = 1 and DQB = 0, against the documented algorithm and its listed table.
TEST_F(GteFieldsTest, AccurateDivisionForEveryDepth)
{
    settings.accurate = true;
    for (uint32_t h : { 1u, 0x155u, 1000u, 0x7FFFu, 0xFFFFu }) {
        for (uint32_t sz3 = 1; sz3 <= 0xFFFF; sz3 += (sz3 < 0x400 ? 1 : 13)) {
            for (uint32_t reg = 0; reg < 32; reg++)
                writeCtrl(static_cast<int>(reg), 0);
            writeCtrl(7, sz3);
            writeCtrl(26, h);
            writeCtrl(27, 1);
            run(0x0180001);
            ASSERT_EQ(gteReadData(24), ref.readData(24)) << h << " / " << sz3;
            ASSERT_EQ(gteReadCtrl(31), ref.readCtrl(31)) << h << " / " << sz3;
        }
    }
}

TEST_F(GteFieldsTest, UnusedBitsChangeNothing)
{
    for (bool accurate : { false, true }) {
        settings.accurate = accurate;
        for (uint32_t word : { 0x1400006u, 0x0140006u, 0x1F40FC6u }) {
            gteWriteData(12, 0);
            gteWriteData(13, 10);
            gteWriteData(14, 10 << 16);
            gteWriteData(24, 0);
            gteCommand(word);
            EXPECT_EQ(gteReadData(24), 100u) << std::hex << word;
        }
    }
    std::string text = log();
    EXPECT_NE(text.find("[NCLIP       ]:00140006"), std::string::npos);
    EXPECT_NE(text.find("[NCLIP       ]:01F40FC6"), std::string::npos);
}

TEST_F(GteFieldsTest, MvmvaLogNamesItsFields)
{
    struct Case {
        uint32_t word;
        const char* line;
    } cases[] = {
        { 0x0480012, "[MVMVA:RTV0TR]:00480012" }, { 0x04A6412, "[MVMVA:LL    ]:004A6412" },
        { 0x04AA012, "[MVMVA:LLV1BK]:004AA012" }, { 0x0454012, "[MVMVA:LCV2FC]:00454012" },
        { 0x047E012, "[MVMVA:M3IR  ]:0047E012" }, { 0x04A0012, "[MVMVA:LLV0TR]:004A0012" },
    };
    for (const Case& c : cases)
        gteCommand(c.word);
    std::string text = log();
    for (const Case& c : cases)
        EXPECT_NE(text.find(c.line), std::string::npos) << c.line;
}

}
