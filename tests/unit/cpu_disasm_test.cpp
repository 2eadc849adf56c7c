/*
 * Checks the exact text cpuDisasm writes for a MIPS instruction word, and the contents of the
 * register name tables. A table of address, word and expected line goes through the decoder entry
 * by entry and must match to the last space. A second pass samples the whole 32-bit range and
 * looks only at line length and a guard byte, so it reaches words the table does not list. The
 * name tables are compared whole, which catches a name that slipped to a neighbouring index.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/cpu-core.h"

namespace {

struct Case {
    // The address matters only for jumps and branches, whose targets are printed resolved:
    // 0x04910002 at 0x1000 gives 0x1000 + 4 + 2 * 4 = 0x100C. A backward target may wrap below
    // zero, as for bgtz at 0x10: 0x14 - 0x40 = 0xFFFFFFD4.
    uint32_t pc;
    uint32_t word;
    const char* text;
};

// Every formatter of every level, with exact text.
const Case CASES[] = {
    // SPECIAL
    {0, 0x00000000, "nop"},
    {0, 0x00000040, "sll       zr, zr, 1"},
    {0, 0x00021080, "sll       v0, v0, 2"},
    {0, 0x00041FC2, "srl       v1, a0, 31"},
    {0, 0x00021043, "sra       v0, v0, 1"},
    {0, 0x01494004, "sllv      t0, t1, t2"},
    {0, 0x01494007, "srav      t0, t1, t2"},
    {0, 0x03E00008, "jr        zr, ra"},
    {0, 0x0320F809, "jalr      ra, t9"},
    {0, 0x0000000C, "syscall   0x00000"},
    {0, 0x0001000D, "break     0x00400"},
    {0, 0x03FFFFCC, "syscall   0xFFFFF"},
    {0, 0x00001010, "mfhi      v0"},
    {0, 0x00001812, "mflo      v1"},
    {0, 0x01000013, "mtlo      t0"},
    {0, 0x02200011, "mthi      s1"},
    {0, 0x00850018, "mult      a0, a1"},
    {0, 0x0085001B, "divu      a0, a1"},
    {0, 0x00851021, "addu      v0, a0, a1"},
    {0, 0x00851027, "nor       v0, a0, a1"},
    {0, 0x0085102B, "sltu      v0, a0, a1"},
    {0, 0x00000001, "???       SP:01(.)"},
    {0, 0x0000003F, "???       SP:3F(.)"},
    {0, 0x00851028, "???       SP:28(.)"},
    // REGIMM
    {0x1000, 0x04910002, "bgezal    a0, 0000100C"},
    {0x1000, 0x0480FFFF, "bltz      a0, 00001000"},
    {0x1000, 0x04020000, "???       RI:02(.)"},
    {0x1000, 0x041F0000, "???       RI:1F(.)"},
    // jumps and branches
    {0x80010000, 0x08004000, "j         [80010000]"},
    {0x8001003C, 0x0C004088, "jal       [80010220]"},
    {0xBFC00000, 0x0BFFFFFF, "j         [BFFFFFFC]"},
    {0x80010000, 0x1000FFFF, "beq       zr, zr, 80010000"},
    {0xBFC0013C, 0x175B0015, "bne       k0, k1, BFC00194"},
    {0x00000010, 0x18800004, "blez      a0, zr, 00000024"},
    {0x00000010, 0x1C80FFF0, "bgtz      a0, zr, FFFFFFD4"},
    // immediates
    {0, 0x27BDFFF0, "addiu     sp, sp, $FFF0"},
    {0, 0x2C82FFFF, "sltiu     v0, a0, $FFFF"},
    {0, 0x3C011F80, "lui       at, zr, $1F80"},
    {0, 0x3529243F, "ori       t1, t1, $243F"},
    // loads and stores
    {0, 0x8C470000, "lw        a3, $0000(v0)"},
    {0, 0xAFBF001C, "sw        ra, $001C(sp)"},
    {0, 0x80A4FFFF, "lb        a0, $FFFF(a1)"},
    {0, 0x9BA50003, "lwr       a1, $0003(sp)"},
    {0, 0xBBA50003, "swr       a1, $0003(sp)"},
    {0, 0xCBA10004, "lwc2      vz0, $0004(sp)"},
    {0, 0xE8990010, "swc2      mac1, $0010(a0)"},
    {0, 0xE8970000, "swc2      (res), $0000(a0)"},
    // coprocessor 0
    {0, 0x401A6800, "mfc       k0, cause"},
    {0, 0x409B6000, "mtc       k1, sr"},
    {0, 0x40081000, "mfc       t0, ."},
    {0, 0x40881800, "mtc       t0, bpc"},
    {0, 0x40400000, "???       C0:02(.)"},
    {0, 0x40C00000, "???       C0:06(.)"},
    {0, 0x42000010, "rfe       "},
    {0, 0x42000001, "tlbr      "},
    {0, 0x42000008, "tlbp      "},
    {0, 0x42000011, "???       C0:11(.)"},
    // coprocessor 2
    {0, 0x48026000, "mfc       v0, sxy0"},
    {0, 0x4880B800, "mtc       zr, (res)"},
    {0, 0x4849F800, "cfc       t1, flag"},
    {0, 0x48C40000, "ctc       a0, r11r12"},
    {0, 0x4A180001, "cop2      180001"},
    {0, 0x4BFFFFFF, "cop2      1FFFFFF"},
    {0, 0x48200000, "???       C2:01(.)"},
    {0, 0x49000000, "???       C2:08(.)"},
    // unassigned primary opcodes
    {0, 0x7C000000, "???       NM:1F(.)"},
    {0, 0x4C000000, "???       NM:13(.)"},
    {0, 0x44000000, "???       NM:11(.)"},
    {0, 0x9C000000, "???       NM:27(.)"},
    {0, 0xFC000000, "???       NM:3F(.)"},
};

TEST(CpuDisasm, EveryFormatter)
{
    for (const Case& c : CASES) {
        char out[64];
        // With this fill, zeros already on the stack cannot stand in for a missing terminator.
        std::memset(out, 'X', sizeof out);
        // The result is 0 for unknown words too, so callers cannot use it to tell them apart.
        EXPECT_EQ(cpuDisasm(c.pc, c.word, out), 0);
        EXPECT_STREQ(out, c.text) << std::hex << c.word;
    }
}

TEST(CpuDisasm, EveryWordFitsTheLine)
{
    // Sampled across all opcodes and fields: every line is terminated well
    // within the buffer, and bytes past it are never touched.
    for (uint64_t word = 0; word <= 0xFFFFFFFF; word += 0x00012345) {
        char out[80];
        std::memset(out, 'X', sizeof out);
        cpuDisasm(0x80000000, static_cast<uint32_t>(word), out);
        ASSERT_LT(std::strlen(out), 48u) << std::hex << word;
        // Index 64 is the first byte past a buffer of the size the table test passes.
        ASSERT_EQ(out[64], 'X');
    }
}

TEST(CpuDisasm, RegisterNameTables)
{
    // A lone dot is the printed name of a register without one, hence "mfc t0, ." for coprocessor
    // register 2.
    const std::pair<const char* const*, const char*> expected[] = {
        {cpuGprNames, "zr at v0 v1 a0 a1 a2 a3 t0 t1 t2 t3 t4 t5 t6 t7 s0 s1 s2 s3 s4 s5 s6 s7 t8 t9 k0 k1 gp sp fp ra"},
        {cpuCp0Names, "index rand . bpc . bda tar dcic bvaddr bdam . bpcm sr cause epc prid . . . . . . . . . . . . . . . ."},
        {gteDataNames, "vxy0 vz0 vxy1 vz1 vxy2 vz2 rgb otz ir0 ir1 ir2 ir3 sxy0 sxy1 sxy2 sxyp sz0 sz1 sz2 sz3 rgb0 rgb1 rgb2 (res) "
                       "mac0 mac1 mac2 mac3 irgb orgb lzcs lzcr"},
        {gteCtrlNames, "r11r12 r13r21 r22r23 r31r32 r33 trx try trz l11l12 l13l21 l22l23 l31l32 l33 rbk gbk bbk lr1lr2 lr3lg1 "
                       "lg2lg3 lb1lb2 lb3 rfc gfc bfc ofx ofy h dqa dqb zsf3 zsf4 flag"},
    };
    for (const auto& [table, names] : expected) {
        std::string joined;
        for (int i = 0; i < 32; i++)
            joined += (i ? " " : "") + std::string(table[i]);
        EXPECT_EQ(joined, names);
    }
}

}  // namespace
