/*
 * Exercises an emulated GTE through gteWriteData, gteWriteCtrl and gteCommand, then compares the
 * registers, the FLAG word, the cached matrices and the log with worked values. The tests share
 * one pattern: load control and data registers, issue a command word, read the results back. They
 * all act on the global gte object, which the fixture creates before each test and ends after it.
 * Loops that need a fresh state zero that object with memset, and must do so before loading
 * matrices because the cached copies live in it too.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "gte/api.h"
#include "support/temp_root.h"

namespace {

// Command words are passed to gteCommand whole, and the log and stdout tests expect them echoed in
// hex.
constexpr uint32_t RTPS = 0x0180001, RTPT = 0x0280030;
// The two RTIR words differ only in bit 19. With it set, products are divided by 4096; without it
// they are kept whole, so the same inputs give MAC1 300 or 300 * 4096. GPF and GPF_SHIFTED differ
// by the same bit.
constexpr uint32_t MVMVA_RTIR_NOSHIFT = 0x041E012, MVMVA_RTV0TR = 0x0480012, MVMVA_RTV0 = 0x0486012,
                   MVMVA_RTIR = 0x049E012, MVMVA_LL = 0x04A6412;
constexpr uint32_t DCPL = 0x0680029, SQR = 0x0A00428, NCDS = 0x0E80413, NCDT = 0x0F80416, NCCS = 0x108041B,
                   NCCT = 0x118043F, NCLIP = 0x1400006, AVSZ3 = 0x158002D, AVSZ4 = 0x168002E, GPF = 0x190003D,
                   GPF_SHIFTED = 0x198003D;

// Data register numbers.
enum : uint32_t {
    // Indices into gte->data, and 32 + n for gteRegisterWord. Both enums are unscoped and overlap
    // in value, so the compiler will not notice a data number passed to gteWriteCtrl.
    VXY0 = 0, VZ0 = 1, VXY1 = 2, VZ1 = 3, VXY2 = 4, VZ2 = 5, RGBC = 6, OTZ = 7, IR0 = 8, IR1 = 9, IR2 = 10,
    IR3 = 11, SXY0 = 12, SXY1 = 13, SXY2 = 14, SXYP = 15, SZ0 = 16, SZ1 = 17, SZ2 = 18, SZ3 = 19, RGB0 = 20,
    RGB1 = 21, RGB2 = 22, MAC0 = 24, MAC1 = 25, MAC2 = 26, MAC3 = 27, IRGB = 28, ORGB = 29, LZCS = 30, LZCR = 31
};
// Control register numbers.
enum : uint32_t {
    // RT, LL and LC are the first of five consecutive registers holding a 3x3 matrix, and RBK is
    // the first of three background components, which is why tests write RBK + 2.
    RT = 0, TRX = 5, TRY = 6, TRZ = 7, LL = 8, RBK = 13, LC = 16, RFC = 21, GFC = 22, BFC = 23, OFX = 24,
    OFY = 25, H = 26, DQA = 27, DQB = 28, ZSF3 = 29, ZSF4 = 30, FLAG = 31
};

// Both halves go through uint16_t first. Without that, a negative low value would sign-extend and
// overwrite the upper half: pack(-1, 2) must give 0x0002FFFF.
uint32_t pack(int low, int high) { return static_cast<uint16_t>(low) | static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16; }
// The int16_t conversion restores the sign, so a half of 0xFC00 compares as -1024.
int16_t lowHalf(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }
int16_t highHalf(uint32_t word) { return static_cast<int16_t>(word >> 16); }
// Components are not masked, so each must be 0 to 255 or it spills into its neighbour. rgbc(200,
// 100, 50, 0x30) gives 0x303264C8. The code is made unsigned before the shift because it reaches
// the top bit.
uint32_t rgbc(int r, int g, int b, int code) { return r | g << 8 | b << 16 | static_cast<uint32_t>(code) << 24; }

// The root member is constructed before SetUp and destroyed after TearDown, so the directory tree
// exists for the whole time between gteInit and logClose.
struct GteTest : ::testing::Test {
    TempRoot root;

    void SetUp() override
    {
        // Fatal assertions: if either fails, the test body is skipped instead of dereferencing a
        // null gte.
        ASSERT_EQ(gteInit(), 0);
        ASSERT_NE(gte, nullptr);
    }

    void TearDown() override
    {
        EXPECT_EQ(gteTerm(), 0);
        EXPECT_EQ(gte, nullptr);
        // The log is closed separately, after gteTerm, and before root is destroyed.
        logClose(logGTE);
    }

    // Called while the log is still open, so the tests that search it also depend on lines having
    // reached the file by the time a command returns.
    std::string log() const { return root.read("log/ps1/gte-api.log"); }

    // n is 0 to 2. Each vector takes two registers, x and y packed in the first and z in the
    // second, so vector 1 goes to registers 2 and 3.
    static void setVector(int n, int x, int y, int z)
    {
        gteWriteData(VXY0 + 2 * n, pack(x, y));
        gteWriteData(VZ0 + 2 * n, static_cast<uint16_t>(z));
    }

    // Writes a 3x3 matrix of raw 16-bit entries into the five registers from base.
    static void setMatrix(uint32_t base, const int (&m)[9])
    {
        // Entries are row-major and packed in pairs without regard to rows: register base + 1
        // holds m[2], the end of row 0, and m[3], the start of row 1. Going through gteWriteCtrl
        // also keeps the cached double matrices in step.
        for (int r = 0; r < 4; r++)
            gteWriteCtrl(base + r, pack(m[2 * r], m[2 * r + 1]));
        // The ninth entry has no partner, so it sits alone in the low half.
        gteWriteCtrl(base + 4, static_cast<uint16_t>(m[8]));
    }

    // Entries have 12 fraction bits, so 4096 stands for 1.0.
    static void setIdentity(uint32_t base) { setMatrix(base, { 4096, 0, 0, 0, 4096, 0, 0, 0, 4096 }); }

    static void setIr(int a, int b, int c)
    {
        gteWriteData(IR1, static_cast<uint32_t>(a));
        gteWriteData(IR2, static_cast<uint32_t>(b));
        gteWriteData(IR3, static_cast<uint32_t>(c));
    }

    // Reads the stored word directly, bypassing any conversion in gteReadData, so it shows what a
    // command really left in the register.
    static int32_t data(uint32_t reg) { return static_cast<int32_t>(gte->data[reg]); }
};

TEST_F(GteTest, InitZeroFillsAndOpensLog)
{
    // Covers the 32 control words followed by the 32 data words.
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(gteRegisterWord(i), 0u) << i;
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(gte->rotMatrix[i / 3][i % 3], 0.0);
        EXPECT_EQ(gte->lightMatrix[i / 3][i % 3], 0.0);
        EXPECT_EQ(gte->colorMatrix[i / 3][i % 3], 0.0);
    }
    EXPECT_NE(log().find("ps1/gte-api.log"), std::string::npos);
}

// Fills the arrays directly rather than through the write functions, so no masking or side effect
// alters the patterns.
TEST_F(GteTest, RegisterWordsAreControlThenData)
{
    for (int i = 0; i < 32; i++) {
        gte->ctrl[i] = 0x1000u + i;
        gte->data[i] = 0x2000u + i;
    }
    // Viewing the object as plain words pins its layout: ctrl and data must stay its first 64
    // words, in that order, with nothing before or between them.
    const uint32_t* record = reinterpret_cast<const uint32_t*>(gte);
    for (int i = 0; i < 32; i++) {
        EXPECT_EQ(gteRegisterWord(i), 0x1000u + i);
        EXPECT_EQ(gteRegisterWord(32 + i), 0x2000u + i);
        EXPECT_EQ(record[i], 0x1000u + i);
        EXPECT_EQ(record[32 + i], 0x2000u + i);
    }
    // Raw words: ORGB and LZCR are not recomputed for the dump.
    EXPECT_EQ(gteRegisterWord(32 + ORGB), 0x2000u + ORGB);
    EXPECT_EQ(gteRegisterWord(32 + LZCR), 0x2000u + LZCR);
}

// Each register as the console reads it back after a write of the word.
TEST_F(GteTest, RegistersReadBackAsTheConsole)
{
    // Registers that hold one 16-bit value drop the upper half on write and fill it on read. Most
    // signed ones extend the sign, as VZ0 turning 0x12348000 into 0xFFFF8000, while OTZ and the SZ
    // registers fill with zeros. H is sign-extended on read as well.
    struct Case {
        bool control;
        uint32_t reg, written, read;
    } cases[] = {
        { false, VXY0, 0x80017FFF, 0x80017FFF }, { false, VZ0, 0x12348000, 0xFFFF8000 },
        { false, VZ1, 0xFFFF7FFF, 0x00007FFF },  { false, VZ2, 0x0000FFFF, 0xFFFFFFFF },
        { false, RGBC, 0xFEDCBA98, 0xFEDCBA98 }, { false, OTZ, 0xFFFF8001, 0x00008001 },
        { false, IR0, 0x00018000, 0xFFFF8000 },  { false, IR1, 0x12008900, 0xFFFF8900 },
        { false, IR2, 0xFFFF0001, 0x00000001 },  { false, IR3, 0x0000F000, 0xFFFFF000 },
        { false, SXY0, 0x80008000, 0x80008000 }, { false, SZ0, 0xFFFFFFFF, 0x0000FFFF },
        { false, SZ3, 0x00018000, 0x00008000 },  { false, RGB2, 0x12345678, 0x12345678 },
        { false, 23, 0xDEADBEEF, 0xDEADBEEF },   { false, MAC0, 0x80000000, 0x80000000 },
        { false, MAC3, 0x7FFFFFFF, 0x7FFFFFFF }, { false, LZCS, 0xF0000000, 0xF0000000 },
        { true, 0, 0xF0001000, 0xF0001000 },     { true, RT + 4, 0x12348765, 0xFFFF8765 },
        { true, TRX, 0x80000001, 0x80000001 },   { true, LL + 4, 0x0000FFFF, 0xFFFFFFFF },
        { true, RBK, 0xFFFFFFFF, 0xFFFFFFFF },   { true, LC + 4, 0xFFFF7FFF, 0x00007FFF },
        { true, RFC, 0x12345678, 0x12345678 },   { true, OFX, 0x80000000, 0x80000000 },
        { true, H, 0x0000FFFF, 0xFFFFFFFF },     { true, H, 0xFFFF7FFF, 0x00007FFF },
        { true, DQA, 0x00008000, 0xFFFF8000 },   { true, DQB, 0x87654321, 0x87654321 },
        { true, ZSF3, 0x0001FFFF, 0xFFFFFFFF },  { true, ZSF4, 0x00000155, 0x00000155 },
        // FLAG: bits 0-11 read 0; bit 31 from bits 30-23 and 18-13 only.
        { true, FLAG, 0xFFFFFFFF, 0xFFFFF000 },  { true, FLAG, 0x00000FFF, 0 },
        { true, FLAG, 0x00780000, 0x00780000 },  { true, FLAG, 0x00001000, 0x00001000 },
        { true, FLAG, 0x00800000, 0x80800000 },  { true, FLAG, 0x40000000, 0xC0000000 },
        { true, FLAG, 0x00040000, 0x80040000 },  { true, FLAG, 0x00002000, 0x80002000 },
        { true, FLAG, 0x80000000, 0 },
    };
    for (const Case& c : cases) {
        if (c.control) {
            gteWriteCtrl(c.reg, c.written);
            EXPECT_EQ(gteReadCtrl(c.reg), c.read) << "control " << c.reg << " " << std::hex << c.written;
        } else {
            gteWriteData(c.reg, c.written);
            EXPECT_EQ(gteReadData(c.reg), c.read) << "data " << c.reg << " " << std::hex << c.written;
        }
    }
}

TEST_F(GteTest, ReadOnlyDataRegistersIgnoreWrites)
{
    // Divided by 0x80 these give 2, 4 and 6, the three fields expected in ORGB.
    setIr(0x100, 0x200, 0x300);
    gteWriteData(LZCS, 0x00010000);
    // Were this taken as an IRGB write, it would set every IR to 0xF80; the IR1 check at the end
    // rules that out.
    gteWriteData(ORGB, 0x7FFF);
    gteWriteData(LZCR, 5);
    EXPECT_EQ(gteReadData(ORGB), 0x02 | 0x04 << 5 | 0x06 << 10u);
    EXPECT_EQ(gteReadData(LZCR), 15u);
    EXPECT_EQ(gteReadData(IR1), 0x100u);
}

// Writes one register at a time and checks all 27 cached entries, so an update that lands in the
// wrong entry or the wrong matrix shows up as well as a missing one.
TEST_F(GteTest, MatrixCacheFollowsEachRegister)
{
    struct Case {
        uint32_t reg;
        // A pointer to member selects which of the three matrices the register feeds, and is
        // compared with each matrix in turn below.
        double (ps1GTE::*matrix)[3][3];
        int low, high; // flat entry indices, high -1 when the upper half is ignored
    } cases[] = {
        { 0, &ps1GTE::rotMatrix, 0, 1 },    { 1, &ps1GTE::rotMatrix, 2, 3 },    { 2, &ps1GTE::rotMatrix, 4, 5 },
        { 3, &ps1GTE::rotMatrix, 6, 7 },    { 4, &ps1GTE::rotMatrix, 8, -1 },   { 8, &ps1GTE::lightMatrix, 0, 1 },
        { 9, &ps1GTE::lightMatrix, 2, 3 },  { 10, &ps1GTE::lightMatrix, 4, 5 }, { 11, &ps1GTE::lightMatrix, 6, 7 },
        { 12, &ps1GTE::lightMatrix, 8, -1 }, { 16, &ps1GTE::colorMatrix, 0, 1 }, { 17, &ps1GTE::colorMatrix, 2, 3 },
        { 18, &ps1GTE::colorMatrix, 4, 5 }, { 19, &ps1GTE::colorMatrix, 6, 7 }, { 20, &ps1GTE::colorMatrix, 8, -1 },
    };
    for (const Case& c : cases) {
        // Clears the entries set by the previous case, since the loop expects 0.0 everywhere
        // except in the one or two entries under test.
        memset(gte, 0, sizeof *gte);
        // The halves decode to different values, low 0x1000 to 1.0 and high 0xF000 to -1.0, so
        // swapped halves would be caught.
        gteWriteCtrl(c.reg, 0xF0001000);
        for (auto matrix : { &ps1GTE::rotMatrix, &ps1GTE::lightMatrix, &ps1GTE::colorMatrix }) {
            for (int i = 0; i < 9; i++) {
                double expected = 0.0;
                if (matrix == c.matrix && i == c.low)
                    expected = 1.0;
                // A high of -1 never equals i, so for the last register of a matrix no entry may
                // become -1.0.
                if (matrix == c.matrix && i == c.high)
                    expected = -1.0;
                EXPECT_EQ((gte->*matrix)[i / 3][i % 3], expected) << "reg " << c.reg << " entry " << i;
            }
        }
    }
}

TEST_F(GteTest, MatrixCacheLastRegisterTakesLowHalfOnly)
{
    setIdentity(RT);
    // The upper half, 0x1234, must reach neither the cache nor the value read back.
    gteWriteCtrl(4, 0x12345678);
    EXPECT_DOUBLE_EQ(gte->rotMatrix[2][2], 0x5678 / 4096.0);
    EXPECT_EQ(gte->rotMatrix[0][0], 1.0);
    EXPECT_EQ(gte->rotMatrix[1][1], 1.0);
    EXPECT_EQ(gte->rotMatrix[2][1], 0.0);
    EXPECT_EQ(gteReadCtrl(4), 0x00005678u);
    // Registers outside the matrices leave every cached entry alone.
    for (uint32_t reg : { 5u, 7u, 13u, 15u, 21u, 31u })
        gteWriteCtrl(reg, 0x7FFF7FFF);
    EXPECT_DOUBLE_EQ(gte->rotMatrix[2][2], 0x5678 / 4096.0);
    EXPECT_EQ(gte->lightMatrix[0][0], 0.0);
    EXPECT_EQ(gte->colorMatrix[0][0], 0.0);
}

// IRGB: bits 0-4 to IR1, 5-9 to IR2, 10-14 to IR3, each times 0x80; read as ORGB.
TEST_F(GteTest, IrgbWritesIrAndReadsAsOrgb)
{
    // In the last case 0xFFFF8421 has bits 0, 5 and 10 set, giving 1 * 0x80 in each IR, while bit
    // 15 and above are dropped, so it reads back as 0x0421.
    struct Case {
        uint32_t value, ir1, ir2, ir3, read;
    } cases[] = {
        { 0x7FFF, 0xF80, 0xF80, 0xF80, 0x7FFF },
        { 0x001F, 0xF80, 0, 0, 0x001F },
        { 0x03E0, 0, 0xF80, 0, 0x03E0 },
        { 0x7C00, 0, 0, 0xF80, 0x7C00 },
        { 0xFFFF8421, 0x080, 0x080, 0x080, 0x0421 },
    };
    for (const Case& c : cases) {
        gteWriteData(IRGB, c.value);
        EXPECT_EQ(gte->data[IR1], c.ir1) << std::hex << c.value;
        EXPECT_EQ(gte->data[IR2], c.ir2) << std::hex << c.value;
        EXPECT_EQ(gte->data[IR3], c.ir3) << std::hex << c.value;
        EXPECT_EQ(gteReadData(IRGB), c.read);
        EXPECT_EQ(gteReadData(ORGB), c.read);
    }
}

// ORGB: each IR divided by 0x80 and saturated to 0..0x1F, without FLAG bits.
TEST_F(GteTest, OrgbSaturatesEachIr)
{
    // The division drops the remainder: 0x1F0 / 0x80 is 3, and 3 in each field packs to 0x0C63.
    // Negative values and those below 0x80 give 0, and 0x1000 / 0x80 = 32 is held at 0x1F.
    struct Case {
        uint32_t ir1, ir2, ir3, orgb;
    } cases[] = {
        { 0x1F0, 0x1F0, 0x1F0, 0x0C63 },
        { 0xF80, 0, 0, 0x001F },
        { 0, 0xF80, 0, 0x03E0 },
        { 0, 0, 0xF80, 0x7C00 },
        { 0xFFFFFFFF, 0x7F, 0x1000, 0x7C00 },
        { 0x7FFF, 0xFFFF8000, 0x0FFF, 0x7C1F },
    };
    for (const Case& c : cases) {
        setIr(static_cast<int>(c.ir1), static_cast<int>(c.ir2), static_cast<int>(c.ir3));
        gteWriteCtrl(FLAG, 0);
        EXPECT_EQ(gteReadData(ORGB), c.orgb);
        EXPECT_EQ(gteReadData(IRGB), c.orgb);
        // The raw word is compared after the reads, so by then it must hold the value they
        // returned.
        EXPECT_EQ(gte->data[ORGB], c.orgb);
        EXPECT_EQ(gteReadCtrl(FLAG), 0u);
    }
}

// The count covers leading bits equal to bit 31, including that bit. 0xFFFF0000 gives 16 ones,
// 0x00010000 gives 15 zeros, and a word of all equal bits gives 32.
TEST_F(GteTest, LzcrCountsLeadingSignBits)
{
    struct Case {
        uint32_t lzcs, lzcr;
    } cases[] = {
        { 0, 32 }, { 0xFFFFFFFF, 32 }, { 0x00010000, 15 }, { 0x80000000, 1 }, { 0x40000000, 1 },
        { 1, 31 }, { 0xFFFFFFFE, 31 }, { 0xFFFF0000, 16 }, { 0x7FFFFFFF, 1 },
    };
    for (const Case& c : cases) {
        gteWriteData(LZCS, c.lzcs);
        EXPECT_EQ(gteReadData(LZCR), c.lzcr) << std::hex << c.lzcs;
        EXPECT_EQ(gteReadData(LZCS), c.lzcs);
    }
}

// A write to SXYP pushes the screen FIFO; SXYP reads as SXY2. Writes to
// the other FIFO registers change only themselves.
TEST_F(GteTest, SxypWritePushesOtherFifosStay)
{
    gteWriteData(SXY0, 1);
    gteWriteData(SXY1, 2);
    gteWriteData(SXY2, 3);
    gteWriteData(SXYP, 4);
    EXPECT_EQ(gteReadData(SXY0), 2u);
    EXPECT_EQ(gteReadData(SXY1), 3u);
    EXPECT_EQ(gteReadData(SXY2), 4u);
    EXPECT_EQ(gteReadData(SXYP), 4u);
    // A direct write to SXY2 replaces the newest entry without pushing, so SXY1 keeps its 3.
    gteWriteData(SXY2, 9);
    EXPECT_EQ(gteReadData(SXYP), 9u);
    EXPECT_EQ(gteReadData(SXY1), 3u);
    gteWriteData(SZ0, 5);
    gteWriteData(SZ3, 6);
    gteWriteData(RGB0, 7);
    gteWriteData(RGB2, 8);
    EXPECT_EQ(gteReadData(SZ0), 5u);
    // SZ2 is still 0 after the write to SZ3, so that write did not shift the depth FIFO; RGB1
    // shows the same for the colours.
    EXPECT_EQ(gteReadData(SZ2), 0u);
    EXPECT_EQ(gteReadData(RGB0), 7u);
    EXPECT_EQ(gteReadData(RGB1), 0u);
}

// One RTPS run with vector (100, 50, vz) under an identity rotation; ofx is in whole pixels and
// flag is the whole FLAG word expected.
struct RtpsCase {
    const char* name;
    int trz, h, vz, ofx;
    uint32_t flag;
    int sx, sy, sz3;
};

TEST_F(GteTest, RtpsProjectsOneVector)
{
    // Screen x is ofx + 100 * H / depth, with depth held to at least H / 2. At depth 499 and H
    // 1000 the depth becomes 500, the ratio 2 and x 160 + 200 = 360, and bits 17 and 31 of FLAG
    // are set. Depth exactly 500 gives the same point with no flag. The result is then held to
    // -1024..1023, so -3000 + 100 becomes -1024 and FLAG stays 0. H and depth both 0 give the
    // offset alone.
    const RtpsCase cases[] = {
        { "identity", 1000, 1000, 0, 160, 0, 260, 170, 1000 },
        { "below half H", 499, 1000, 0, 160, 0x80020000, 360, 220, 500 },
        { "at half H", 500, 1000, 0, 160, 0, 360, 220, 500 },
        { "behind the eye", -800, 1000, 0, 160, 0x80020000, 360, 220, 500 },
        { "x clamped", 1000, 1000, 0, -3000, 0, -1024, 170, 1000 },
        { "H and depth 0", 0, 0, 0, 160, 0, 160, 120, 0 },
        { "H 0 far", 0, 0, 400, 160, 0, 160, 120, 400 },
    };
    for (const RtpsCase& c : cases) {
        SCOPED_TRACE(c.name);
        memset(gte, 0, sizeof *gte);
        setIdentity(RT);
        gteWriteCtrl(TRZ, static_cast<uint32_t>(c.trz));
        gteWriteCtrl(H, static_cast<uint32_t>(c.h));
        // The offsets are 16.16 fixed point, so whole pixels are scaled by 65536.
        gteWriteCtrl(OFX, static_cast<uint32_t>(c.ofx * 65536));
        gteWriteCtrl(OFY, 120 * 65536);
        // Preset bits that the command must clear, or they would show in the comparison with
        // c.flag.
        gteWriteCtrl(FLAG, 0xFFFFFFFF);
        // Markers in the newest depth and screen entries. One push by RTPS must move them to SZ2
        // and SXY1.
        gteWriteData(SZ3, 0xABCD);
        gteWriteData(SXYP, 0x12345678);
        setVector(0, 100, 50, c.vz);
        gteCommand(RTPS);
        // MAC3 and IR3 carry the unclamped depth, even where SZ3 is held at H / 2: behind the eye
        // they are -800 while SZ3 is 500.
        int depth = c.trz + c.vz;
        EXPECT_EQ(gteReadCtrl(FLAG), c.flag);
        EXPECT_EQ(lowHalf(gte->data[SXY2]), c.sx);
        EXPECT_EQ(highHalf(gte->data[SXY2]), c.sy);
        EXPECT_EQ(gte->data[SZ3], static_cast<uint32_t>(c.sz3));
        EXPECT_EQ(gte->data[SZ2], 0xABCDu);
        EXPECT_EQ(data(MAC1), 100);
        EXPECT_EQ(data(MAC2), 50);
        EXPECT_EQ(data(MAC3), depth);
        EXPECT_EQ(data(IR1), 100);
        EXPECT_EQ(data(IR2), 50);
        EXPECT_EQ(data(IR3), depth);
        EXPECT_EQ(gte->data[SXY1], 0x12345678u);
    }
    EXPECT_NE(log().find("[RTPS        ]:00180001"), std::string::npos);
}

TEST_F(GteTest, RtpsConvertsOutOfRangeMacToMinimumWord)
{
    setIdentity(RT);
    // Adding the vector's 100 exceeds the signed 32-bit range, and TRY with -100 falls below it.
    // MAC1 and MAC2 both become 0x80000000, yet IR1 saturates high and IR2 low, so saturation must
    // use the value before conversion.
    gteWriteCtrl(TRX, 0x7FFFFFFF);
    gteWriteCtrl(TRY, 0x80000000);
    gteWriteCtrl(TRZ, 1000);
    gteWriteCtrl(H, 1000);
    setVector(0, 100, -100, 0);
    gteCommand(RTPS);
    EXPECT_EQ(gte->data[MAC1], 0x80000000u);
    EXPECT_EQ(gte->data[MAC2], 0x80000000u);
    EXPECT_EQ(data(IR1), 32767);
    EXPECT_EQ(data(IR2), -32768);
    EXPECT_EQ(gte->data[IR2], 0xFFFF8000u);
    EXPECT_EQ(lowHalf(gte->data[SXY2]), 1023);
    EXPECT_EQ(highHalf(gte->data[SXY2]), -1024);
    // TR * 0x1000 plus the product leaves 44 bits: MAC1 positive, MAC2 negative.
    EXPECT_EQ(gteReadCtrl(FLAG), 0xC4000000u);
}

// MAC0 holds DQA * q + DQB with 24 fraction bits, IR0 that in units of
// 1/4096 saturated to 0..0x1000, the unit in which the depth-cueing
// commands read it back.
TEST_F(GteTest, RtpsDepthCueScale)
{
    // The ratio q is H / depth. In the first row -128 * 1 * 65536 + 0x01000000 gives MAC0
    // 0x800000, and dividing by 4096 gives IR0 2048. In the third, 256 * 2 * 65536 is 0x2000000,
    // which would give 8192 and is held at 4096. The last row exceeds 32 bits: MAC0 becomes
    // 0x80000000, but IR0 still saturates at the top.
    struct Case {
        int dqa;
        uint32_t dqb;
        int h, trz;
        int mac0, ir0;
    } cases[] = {
        { -128, 0x01000000, 1000, 1000, 0x800000, 2048 }, // 1 - 0.5 * 1
        { 0, 0x00800000, 1000, 1000, 0x800000, 2048 },
        { 256, 0, 1000, 500, 0x2000000, 4096 },           // q = 2
        { 16, 0, 1000, 4000, 0x40000, 64 },               // q = 1/4
        { 0, 0xFF000000, 1000, 1000, -0x1000000, 0 },
        { 0, 0x00800000, 0, 0, 0x800000, 2048 },          // H and depth 0: q = 0
        { 0x7FFF, 0x7FFFFFFF, 1000, 500, static_cast<int>(0x80000000), 4096 },
    };
    for (const auto& c : cases) {
        memset(gte, 0, sizeof *gte);
        setIdentity(RT);
        gteWriteCtrl(DQA, static_cast<uint16_t>(c.dqa));
        gteWriteCtrl(DQB, c.dqb);
        gteWriteCtrl(H, static_cast<uint32_t>(c.h));
        gteWriteCtrl(TRZ, static_cast<uint32_t>(c.trz));
        gteCommand(RTPS);
        EXPECT_EQ(data(MAC0), c.mac0) << c.dqa << " " << c.dqb;
        EXPECT_EQ(data(IR0), c.ir0) << c.dqa << " " << c.dqb;
    }
}

// Runs RTPS and DCPL back to back without touching IR0 between them, so the two must agree on its
// scale.
TEST_F(GteTest, RtpsDepthCueFeedsDcpl)
{
    setIdentity(RT);
    gteWriteCtrl(TRZ, 1000);
    gteWriteCtrl(H, 1000);
    gteWriteCtrl(DQA, static_cast<uint16_t>(-128));
    gteWriteCtrl(DQB, 0x01000000);
    gteCommand(RTPS); // IR0 = half
    gteWriteData(RGBC, rgbc(200, 100, 50, 0x30));
    // Set after RTPS because that command overwrites IR1 to IR3. 4096 is a light of 1.0, which
    // leaves the RGBC colour unscaled before the blend.
    setIr(4096, 4096, 4096);
    gteCommand(DCPL);
    // Half-way from (200, 100, 50) toward the far colour 0.
    EXPECT_EQ(gte->data[RGB2], rgbc(100, 50, 25, 0x30));
}

TEST_F(GteTest, RtptShiftsAllFifos)
{
    setIdentity(RT);
    gteWriteCtrl(H, 1000);
    gteWriteCtrl(DQA, 256);
    // Distinct depths show how far the FIFO moves: three pushes leave only the old SZ3, 14, in
    // SZ0.
    gteWriteData(SZ0, 11);
    gteWriteData(SZ1, 12);
    gteWriteData(SZ2, 13);
    gteWriteData(SZ3, 14);
    gteWriteData(SXY0, 0x11111111);
    setVector(0, 10, 20, 1000);
    setVector(1, 30, 40, 2000);
    setVector(2, 50, 60, 4000);
    gteCommand(RTPT);
    EXPECT_EQ(gte->data[SZ0], 14u);
    EXPECT_EQ(gte->data[SZ1], 1000u);
    EXPECT_EQ(gte->data[SZ2], 2000u);
    EXPECT_EQ(gte->data[SZ3], 4000u);
    // The offsets are 0, so each point is just scaled by 1000 / z. The ratios are 1, 1/2 and 1/4,
    // and the last x of 50 / 4 = 12.5 is cut to 12.
    EXPECT_EQ(gte->data[SXY0], pack(10, 20));
    EXPECT_EQ(gte->data[SXY1], pack(15, 20));
    EXPECT_EQ(gte->data[SXY2], pack(12, 15));
    EXPECT_EQ(data(MAC1), 50);
    EXPECT_EQ(data(IR3), 4000);
    EXPECT_EQ(data(MAC0), 0x400000); // q of the last vector, 1000 / 4000
    EXPECT_EQ(gteReadCtrl(FLAG), 0u);
    EXPECT_NE(log().find("[RTPT        ]:00280030"), std::string::npos);
}

TEST_F(GteTest, RtptAccumulatesFlags)
{
    setIdentity(RT);
    gteWriteCtrl(H, 1000);
    // Only this first vector lies nearer than H / 2 = 500. Its flag must survive the two vectors
    // that follow, and its held depth ends up in SZ1 after three pushes.
    setVector(0, 0, 0, 100);
    setVector(1, 0, 0, 2000);
    setVector(2, 0, 0, 3000);
    gteCommand(RTPT);
    EXPECT_EQ(gteReadCtrl(FLAG), 0x80020000u);
    EXPECT_EQ(gte->data[SZ1], 500u);
}

// word selects the matrix, vector, translation and shift; the rest are the expected results.
struct MvmvaCase {
    const char* name;
    uint32_t word;
    int mac1, mac2, mac3;
    int ir1, ir2, ir3;
};

TEST_F(GteTest, MvmvaVariants)
{
    // The first row of RT adds x and y: 19999 + 19999 = 39998 in MAC1, held to 32767 in IR1. With
    // IR as the vector it is 100 + 200 = 300. LL doubles z, so 7 becomes 14. FLAG is expected to
    // be 0 even where IR saturates.
    const MvmvaCase cases[] = {
        { "RT x V0", MVMVA_RTV0, 39998, -39998, 7, 32767, -32768, 7 },
        { "RT x V0 + TR", MVMVA_RTV0TR, 40098, -39798, 7, 32767, -32768, 7 },
        { "RT x IR", MVMVA_RTIR, 300, -300, 30, 300, -300, 30 },
        { "RT x IR unshifted", MVMVA_RTIR_NOSHIFT, 300 * 4096, -300 * 4096, 30 * 4096, 32767, -32768, 32767 },
        { "LL x V0", MVMVA_LL, -19999, 0, 14, 0, 0, 14 }, // lm: IR saturates at 0
    };
    for (const MvmvaCase& c : cases) {
        SCOPED_TRACE(c.name);
        memset(gte, 0, sizeof *gte);
        setMatrix(RT, { 4096, 4096, 0, -4096, -4096, 0, 0, 0, 4096 });
        setMatrix(LL, { -4096, 0, 0, 0, 0, 0, 0, 0, 8192 });
        gteWriteCtrl(TRX, 100);
        gteWriteCtrl(TRY, 200);
        setVector(0, 19999, 19999, 7);
        // A different second vector, so a command that read V1 instead of V0 would give visibly
        // different sums.
        setVector(1, 1, 1, 1);
        gteWriteCtrl(FLAG, 1);
        setIr(100, 200, 30);
        gteCommand(c.word);
        EXPECT_EQ(data(MAC1), c.mac1);
        EXPECT_EQ(data(MAC2), c.mac2);
        EXPECT_EQ(data(MAC3), c.mac3);
        EXPECT_EQ(data(IR1), c.ir1);
        EXPECT_EQ(data(IR2), c.ir2);
        EXPECT_EQ(data(IR3), c.ir3);
        EXPECT_EQ(gteReadCtrl(FLAG), 0u);
    }
}

// Separates truncation from an arithmetic shift, which rounds down: -4095 / 4096 must give 0, not
// -1, and -8191 / 4096 must give -1, not -2.
TEST_F(GteTest, CommandsTruncateTowardZero)
{
    setMatrix(RT, { 1, 0, 0, 0, 1, 0, 0, 0, 4095 });
    setVector(0, -4095, 4095, -1);
    gteCommand(MVMVA_RTV0);
    EXPECT_EQ(data(MAC1), 0);
    EXPECT_EQ(data(MAC2), 0);
    EXPECT_EQ(data(MAC3), 0);
    setVector(0, -8191, 8191, -2);
    gteCommand(MVMVA_RTV0);
    EXPECT_EQ(data(MAC1), -1);
    EXPECT_EQ(data(MAC2), 1);
    EXPECT_EQ(data(MAC3), -1);
    EXPECT_EQ(data(IR1), -1);
    EXPECT_EQ(gte->data[IR1], 0xFFFFFFFFu);
}

TEST_F(GteTest, CommandsReadHalvesAsSigned)
{
    setIdentity(RT);
    // Low half 0x8000 is x = -32768 and high half 0xFFFF is y = -1; both must be widened with
    // their sign.
    gteWriteData(VXY0, 0xFFFF8000);
    gteWriteData(VZ0, 0x0000FFFF);
    gteCommand(MVMVA_RTV0);
    EXPECT_EQ(data(MAC1), -32768);
    EXPECT_EQ(data(MAC2), -1);
    EXPECT_EQ(data(MAC3), -1);
    // Only the low half counts: 0x17FFF is used as 32767, and 0xFFFE in the next register as -2.
    gteWriteData(IR1, 0x00017FFF);
    gteWriteData(IR2, 0x0000FFFE);
    gteWriteData(IR3, 0);
    gteCommand(MVMVA_RTIR);
    EXPECT_EQ(data(MAC1), 32767);
    EXPECT_EQ(data(MAC2), -2);
}

// MAC holds the full square and IR the same value held to 32767. 181 * 181 = 32761 just fits,
// while 200 * 200 = 40000 does not.
TEST_F(GteTest, SqrSquaresAndClamps)
{
    struct Case {
        int ir[3];
        int mac[3];
        int out[3];
    } cases[] = {
        { { 200, -300, 1000 }, { 40000, 90000, 1000000 }, { 32767, 32767, 32767 } },
        { { 10, -3, 0 }, { 100, 9, 0 }, { 100, 9, 0 } },
        { { -32768, 181, 1 }, { 1073741824, 32761, 1 }, { 32767, 32761, 1 } },
    };
    for (const auto& c : cases) {
        setIr(c.ir[0], c.ir[1], c.ir[2]);
        gteCommand(SQR);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(data(MAC1 + i), c.mac[i]) << c.ir[i];
            EXPECT_EQ(data(IR1 + i), c.out[i]) << c.ir[i];
        }
        EXPECT_EQ(gteReadCtrl(FLAG), 0u);
    }
}

// The result is twice the signed area of the triangle, so swapping two points flips its sign, 100
// against -100. With corners at the 16-bit limits the product is 65535 * 65535, beyond 32 bits:
// MAC0 becomes 0x80000000 for either sign, and only FLAG tells them apart, bit 16 for positive and
// bit 15 for negative.
TEST_F(GteTest, NclipCrossProduct)
{
    struct Case {
        int p[6];
        uint32_t mac0, flag;
    } cases[] = {
        { { 0, 0, 10, 0, 0, 10 }, 100, 0 },
        { { 0, 0, 0, 10, 10, 0 }, static_cast<uint32_t>(-100), 0 },
        { { -32768, -32768, 32767, 32767, 32767, -32768 }, 0x80000000, 0x80008000 },
        { { -32768, -32768, 32767, -32768, 32767, 32767 }, 0x80000000, 0x80010000 },
        { { 5, 5, 6, 6, 7, 7 }, 0, 0 },
    };
    for (const auto& c : cases) {
        gteWriteData(SXY0, pack(c.p[0], c.p[1]));
        gteWriteData(SXY1, pack(c.p[2], c.p[3]));
        gteWriteData(SXY2, pack(c.p[4], c.p[5]));
        // A marker to prove that the command leaves MAC1 untouched.
        gteWriteData(MAC1, 0x5555);
        gteCommand(NCLIP);
        EXPECT_EQ(gte->data[MAC0], c.mac0) << c.p[2];
        EXPECT_EQ(gteReadCtrl(FLAG), c.flag) << c.p[2];
        EXPECT_EQ(gte->data[MAC1], 0x5555u);
        EXPECT_EQ(gte->data[SXY0], pack(c.p[0], c.p[1]));
    }
}

// MAC0 is the sum of depths times the scale, and OTZ is MAC0 / 4096 held to 0..65535. For AVSZ3,
// (100 + 200 + 300) * 1365 = 819000 gives 199; the 9999 in SZ0 must not be counted. Three depths
// of 65535 at scale 4096 would give 196605, so OTZ stops at 65535.
TEST_F(GteTest, AverageZ)
{
    struct Case {
        uint32_t word;
        uint32_t sz[4];
        uint32_t zsfRegister;
        int zsf;
        int mac0;
        uint32_t otz;
    } cases[] = {
        { AVSZ3, { 9999, 100, 200, 300 }, ZSF3, 1365, 819000, 199 },
        { AVSZ4, { 100, 100, 200, 300 }, ZSF4, 1024, 716800, 175 },
        { AVSZ3, { 0, 0xFFFF0064, 0x000100C8, 300 }, ZSF3, 1365, 819000, 199 }, // high halves ignored
        { AVSZ4, { 100, 100, 200, 300 }, ZSF4, -1024, -716800, 0 },
        { AVSZ3, { 0, 65535, 65535, 65535 }, ZSF3, 4096, 805294080, 65535 },
    };
    for (const auto& c : cases) {
        memset(gte, 0, sizeof *gte);
        for (int i = 0; i < 4; i++)
            gteWriteData(SZ0 + i, c.sz[i]);
        gteWriteCtrl(c.zsfRegister, static_cast<uint16_t>(c.zsf));
        // Without this preset, the case expecting OTZ 0 would pass even if the command never wrote
        // it.
        gteWriteData(OTZ, 0xBEEF);
        gteCommand(c.word);
        EXPECT_EQ(data(MAC0), c.mac0) << c.zsf;
        EXPECT_EQ(gte->data[OTZ], c.otz) << c.zsf;
        EXPECT_EQ(gteReadCtrl(FLAG), 0u);
    }
}

// Each IR is multiplied by IR0, and GPF_SHIFTED then divides by 4096: 300 * 2048 / 4096 = 150. The
// colour pushed is MAC / 16 held to 0..255, so 150 gives 9 and -10 gives 0.
TEST_F(GteTest, GeneralPurposeInterpolation)
{
    struct Case {
        uint32_t word;
        int ir0;
        int ir[3];
        int mac[3];
        int out[3];
        uint32_t rgb2;
    } cases[] = {
        { GPF_SHIFTED, 2048, { 300, -20, 1000 }, { 150, -10, 500 }, { 150, -10, 500 }, rgbc(9, 0, 31, 0x2C) },
        { GPF, 2, { 10, -20, 100 }, { 20, -40, 200 }, { 20, -40, 200 }, rgbc(1, 0, 12, 0x2C) },
        { GPF, 4096, { 10, -20, 0 }, { 40960, -81920, 0 }, { 32767, -32768, 0 }, rgbc(255, 0, 0, 0x2C) },
    };
    for (const auto& c : cases) {
        // Only the code byte 0x2C should reach RGB2; components 1, 2 and 3 would reveal a command
        // that mixed in the RGBC colour.
        gteWriteData(RGBC, rgbc(1, 2, 3, 0x2C));
        // Markers that must each move down one place, showing exactly one push.
        gteWriteData(RGB1, 0x11);
        gteWriteData(RGB2, 0x22);
        gteWriteData(IR0, static_cast<uint32_t>(c.ir0));
        setIr(c.ir[0], c.ir[1], c.ir[2]);
        gteCommand(c.word);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(data(MAC1 + i), c.mac[i]) << c.ir0;
            EXPECT_EQ(data(IR1 + i), c.out[i]) << c.ir0;
        }
        EXPECT_EQ(gte->data[RGB0], 0x11u);
        EXPECT_EQ(gte->data[RGB1], 0x22u);
        EXPECT_EQ(gte->data[RGB2], c.rgb2) << c.ir0;
    }
}

// Identity light and colour matrices with a first vector of (1.0, 1.0, 1.0) give full light on
// each channel. RGBC then passes through unchanged unless a test adds background, depth cueing or
// another matrix.
struct GteLightTest : GteTest {
    void SetUp() override
    {
        GteTest::SetUp();
        setIdentity(LL);
        setIdentity(LC);
        setVector(0, 4096, 4096, 4096);
        gteWriteData(RGBC, rgbc(128, 64, 128, 0x5A));
    }
};

TEST_F(GteLightTest, NcdsDepthCue)
{
    // A component of 128 is 128 * 16 = 2048 in MAC units. Blending halfway toward 4080 gives 2048
    // + (4080 - 2048) / 2 = 3064, and 3064 / 16 is cut to 191. Green starts from 1024 and reaches
    // 2552, hence 159.
    struct Case {
        int ir0;
        int fc;
        uint32_t rgb2;
        int mac1;
    } cases[] = {
        { 2048, 0, rgbc(64, 32, 64, 0x5A), 1024 },
        { 0, 0, rgbc(128, 64, 128, 0x5A), 2048 },
        { 2048, 255 * 16, rgbc(191, 159, 191, 0x5A), 3064 }, // half-way toward FC
        { 4096, 0, rgbc(0, 0, 0, 0x5A), 0 },
    };
    for (const auto& c : cases) {
        gteWriteData(IR0, static_cast<uint32_t>(c.ir0));
        for (uint32_t r : { RFC, GFC, BFC })
            gteWriteCtrl(r, static_cast<uint32_t>(c.fc));
        gteCommand(NCDS);
        EXPECT_EQ(gte->data[RGB2], c.rgb2) << c.ir0 << " " << c.fc;
        EXPECT_EQ(data(MAC1), c.mac1) << c.ir0 << " " << c.fc;
        EXPECT_EQ(data(IR1), c.mac1) << c.ir0 << " " << c.fc;
    }
    EXPECT_NE(log().find("[NCDS        ]:00E80413"), std::string::npos);
}

TEST_F(GteLightTest, LightStageClampsAtZeroAndAddsBackground)
{
    // The negative x must become 0 before the background is added. Otherwise red would be -1 + 0.5
    // and end at 0 instead of half of 128.
    setVector(0, -4096, 4096, 2048);
    gteWriteCtrl(RBK, 2048);
    gteWriteCtrl(RBK + 2, static_cast<uint32_t>(-4096));
    gteCommand(NCCS);
    // t = (0, 1, 0.5); e = (0.5, 1, 0) after clamping the blue row at 0.
    EXPECT_EQ(gte->data[RGB2], rgbc(64, 64, 0, 0x5A));
    EXPECT_EQ(data(MAC1), 64 * 16);
    EXPECT_EQ(data(MAC2), 64 * 16);
    EXPECT_EQ(data(IR3), 0);
}

TEST_F(GteLightTest, ThreeVectorCommandsPushEachColour)
{
    setVector(1, 2048, 2048, 2048);
    setVector(2, 1024, 1024, 1024);
    // Zero depth cueing makes NCDT give the same colours as NCCT, so both words share one set of
    // expectations.
    gteWriteData(IR0, 0);
    for (uint32_t word : { NCCT, NCDT }) {
        // Clears the oldest colour so that the second command must refill it instead of matching
        // what the first one left.
        gteWriteData(RGB0, 0);
        gteCommand(word);
        EXPECT_EQ(gte->data[RGB0], rgbc(128, 64, 128, 0x5A)) << word;
        EXPECT_EQ(gte->data[RGB1], rgbc(64, 32, 64, 0x5A)) << word;
        EXPECT_EQ(gte->data[RGB2], rgbc(32, 16, 32, 0x5A)) << word;
        EXPECT_EQ(data(MAC1), 32 * 16) << word;
        EXPECT_EQ(data(IR2), 16 * 16) << word;
    }
}

TEST_F(GteLightTest, NccsColourSaturates)
{
    // Doubles the light. Red becomes 128 * 2 = 256 and is held at 255, while MAC1 and IR1 keep the
    // full 256 * 16 = 4096.
    setMatrix(LC, { 8192, 0, 0, 0, 8192, 0, 0, 0, 8192 });
    gteCommand(NCCS);
    EXPECT_EQ(gte->data[RGB2], rgbc(255, 128, 255, 0x5A));
    EXPECT_EQ(data(MAC1), 4096);
    EXPECT_EQ(data(IR1), 4096);
    EXPECT_EQ(gte->data[RGB1], 0u);
}

TEST_F(GteTest, UnknownWordOnlyClearsFlag)
{
    for (uint32_t i = 0; i < 31; i++) {
        // Gives the registers varied contents so that a stray change shows. FLAG is register 31
        // and is set separately.
        gteWriteCtrl(i, 0x01000000u * i + 0x1234);
        gteWriteData(i, 0x00300000u * i + 0x4321);
    }
    gteWriteCtrl(FLAG, 0xFFFFFFFF);
    // A copy by value, taken after all writes, because writing some registers also alters others.
    ps1GTE before = *gte;
    for (uint32_t word : { 0x0180000u, 0x0000000u, 0x1FFFFC0u, 0x0180007u, 0x000003Bu, 0x1FFFFEFu }) {
        testing::internal::CaptureStdout();
        gteCommand(word);
        std::string out = testing::internal::GetCapturedStdout();
        char expected[32];
        // %06X is a minimum width: 0 prints as 000000, while 0x1FFFFC0 keeps its seven digits.
        snprintf(expected, sizeof expected, "GTE:%06X\n", word);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(gteReadCtrl(FLAG), 0u);
        EXPECT_EQ(memcmp(gte->data, before.data, sizeof before.data), 0);
        // Compares 31 control words and leaves out the last, FLAG, which the command is expected
        // to change.
        EXPECT_EQ(memcmp(gte->ctrl, before.ctrl, sizeof(uint32_t) * 31), 0);
        EXPECT_EQ(memcmp(gte->rotMatrix, before.rotMatrix, sizeof before.rotMatrix), 0);
    }
    EXPECT_EQ(log().find("]:00180000"), std::string::npos);
}

TEST_F(GteTest, EveryKnownWordLogsItsName)
{
    struct Case {
        uint32_t word;
        const char* line;
    } cases[] = {
        { 0x0180001, "[RTPS        ]:00180001" }, { 0x0280030, "[RTPT        ]:00280030" },
        { 0x041E012, "[MVMVA:RTIR  ]:0041E012" }, { 0x0480012, "[MVMVA:RTV0TR]:00480012" },
        { 0x0486012, "[MVMVA:RTV0  ]:00486012" }, { 0x049E012, "[MVMVA:RTIR  ]:0049E012" },
        { 0x04A6412, "[MVMVA:LL    ]:004A6412" }, { 0x0680029, "[DCPL        ]:00680029" },
        { 0x0780010, "[DPCS        ]:00780010" }, { 0x0980011, "[INTPL       ]:00980011" },
        { 0x0A00428, "[SQR         ]:00A00428" }, { 0x0C8041E, "[NCS         ]:00C8041E" },
        { 0x0D80420, "[NCT         ]:00D80420" }, { 0x0E80413, "[NCDS        ]:00E80413" },
        { 0x0F80416, "[NCDT        ]:00F80416" }, { 0x0F8002A, "[DPCT        ]:00F8002A" },
        { 0x108041B, "[NCCS        ]:0108041B" }, { 0x118043F, "[NCCT        ]:0118043F" },
        { 0x1280414, "[CDP         ]:01280414" }, { 0x138041C, "[CC          ]:0138041C" },
        { 0x1400006, "[NCLIP       ]:01400006" }, { 0x158002D, "[AVSZ3       ]:0158002D" },
        { 0x168002E, "[AVSZ4       ]:0168002E" }, { 0x170000C, "[OP          ]:0170000C" },
        { 0x190003D, "[GPF         ]:0190003D" }, { 0x198003D, "[GPF         ]:0198003D" },
        { 0x1A0003E, "[GPL         ]:01A0003E" },
    };
    testing::internal::CaptureStdout();
    for (const Case& c : cases)
        gteCommand(c.word);
    // Known words must print nothing to stdout, unlike the GTE: line expected for unknown ones.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::string text = log();
    size_t at = 0;
    for (const Case& c : cases) {
        // Each search starts just past the previous match, so the lines must appear in the order
        // issued. A missing line leaves the position unchanged, and the later ones are still
        // checked.
        size_t next = text.find(std::string(": ") + c.line + "\n", at);
        EXPECT_NE(next, std::string::npos) << c.line;
        if (next != std::string::npos)
            at = next + 1;
    }
}

}
