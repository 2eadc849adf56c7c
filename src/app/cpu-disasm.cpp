// Disassembler: one R3000A instruction word into one line of text. Every
// decoding level has a mnemonic table and a formatter table indexed by the
// same field; unassigned entries ("." in the mnemonic table) fall to the
// level's formatter that prints the raw field.
#include "app/cpu-disasm.h"

#include <array>
#include <cstdarg>
#include <cstdio>

#include "app/cpu-core.h"

// Turns one instruction word into text by walking parallel tables. The primary opcode picks a
// formatter and a mnemonic with the same index, and that formatter either prints the line or, for
// opcodes 0, 1, 16 and 18, repeats the lookup one level down by funct, rt or rs. Each mnemonic
// table must therefore stay in step with the format table of its level. All tables are constant
// and nothing is kept between calls, so the caller's buffer is the one thing written.
const char* const cpuGprNames[32] = {
    "zr", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra",
};

// Registers without a name here hold ".", which c0Move prints as it stands.
const char* const cpuCp0Names[32] = {
    "index", "rand", ".", "bpc", ".", "bda", "tar", "dcic", "bvaddr", "bdam", ".", "bpcm", "sr", "cause", "epc", "prid",
    ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".",
};

const char* const gteDataNames[32] = {
    "vxy0", "vz0", "vxy1", "vz1", "vxy2", "vz2", "rgb", "otz", "ir0", "ir1", "ir2", "ir3", "sxy0", "sxy1", "sxy2", "sxyp",
    "sz0", "sz1", "sz2", "sz3", "rgb0", "rgb1", "rgb2", "(res)", "mac0", "mac1", "mac2", "mac3", "irgb", "orgb", "lzcs", "lzcr",
};

const char* const gteCtrlNames[32] = {
    "r11r12", "r13r21", "r22r23", "r31r32", "r33", "trx", "try", "trz",
    "l11l12", "l13l21", "l22l23", "l31l32", "l33", "rbk", "gbk", "bbk",
    "lr1lr2", "lr3lg1", "lg2lg3", "lb1lb2", "lb3", "rfc", "gfc", "bfc",
    "ofx", "ofy", "h", "dqa", "dqb", "zsf3", "zsf4", "flag",
};

namespace {

// Every formatter writes through line() with this limit, so the buffer handed to cpuDisasm must
// hold at least 64 bytes.
constexpr int LINE_SIZE = 64;

struct Insn {
    uint32_t pc;
    uint32_t word;
    uint32_t op() const { return word >> 26; }
    uint32_t rs() const { return word >> 21 & 31; }
    uint32_t rt() const { return word >> 16 & 31; }
    uint32_t rd() const { return word >> 11 & 31; }
    uint32_t shamt() const { return word >> 6 & 31; }
    uint32_t funct() const { return word & 63; }
    uint32_t imm() const { return word & 0xFFFF; }
    // The offset counts words from the instruction after the branch. The int16_t cast sign-extends
    // it before the shift: with pc 80010000 and imm FFFF, the offset becomes FFFFFFFC and the
    // target is 80010000, the branch itself.
    uint32_t branchTarget() const { return pc + 4 + (static_cast<uint32_t>(static_cast<int16_t>(imm())) << 2); }
    // The word holds 26 bits of target, and the top four come from pc. Word 0C004000 at 80010000
    // shifts to 30010000, the mask drops the opcode bits left in it, and the target is 80010000.
    uint32_t jumpTarget() const { return (pc & 0xF0000000) + ((word << 2) & 0x0FFFFFFC); }
    // There is no range check: field must be 0 to 31, which the five-bit extractors above
    // guarantee.
    const char* R(uint32_t field) const { return cpuGprNames[field]; }
};

// A formatter writes the whole line for the instruction, given the mnemonic
// its level's table holds for it.
using Formatter = void (*)(const Insn& i, const char* name, char* out);

// Names in parentheses mark opcodes decoded by a further level. Their formatters ignore the name,
// so it is not printed.
const char* const opNames[64] = {
    "(sp)", "(ri)", "j", "jal", "beq", "bne", "blez", "bgtz",
    "addi", "addiu", "slti", "sltiu", "andi", "ori", "xori", "lui",
    "(c0)", ".", "(c2)", ".", ".", ".", ".", ".",
    ".", ".", ".", ".", ".", ".", ".", ".",
    "lb", "lh", "lwl", "lw", "lbu", "lhu", "lwr", ".",
    "sb", "sh", "swl", "sw", ".", ".", "swr", ".",
    ".", ".", "lwc2", ".", ".", ".", ".", ".",
    ".", ".", "swc2", ".", ".", ".", ".", ".",
};

const char* const specialNames[64] = {
    "sll", ".", "srl", "sra", "sllv", ".", "srlv", "srav",
    "jr", "jalr", ".", ".", "syscall", "break", ".", ".",
    "mfhi", "mthi", "mflo", "mtlo", ".", ".", ".", ".",
    "mult", "multu", "div", "divu", ".", ".", ".", ".",
    "add", "addu", "sub", "subu", "and", "or", "xor", "nor",
    ".", ".", "slt", "sltu", ".", ".", ".", ".",
    ".", ".", ".", ".", ".", ".", ".", ".",
    ".", ".", ".", ".", ".", ".", ".", ".",
};

const char* const regimmNames[32] = {
    "bltz", "bgez", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".",
    "bltzal", "bgezal", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".",
};

const char* const cop0Names[32] = {
    "mfc", ".", ".", ".", "mtc", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".",
    ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".",
};

// Has no format table beside it: c0Function reads it directly and tests for "." itself.
const char* const cop0FunctNames[64] = {
    ".", "tlbr", "tlbwi", ".", ".", ".", "tlbwr", ".",
    "tlbp", ".", ".", ".", ".", ".", ".", ".",
    "rfe", ".", ".", ".", ".", ".", ".", ".",
    ".", ".", ".", ".", ".", ".", ".", ".",
    ".", ".", ".", ".", ".", ".", ".", ".",
    ".", ".", ".", ".", ".", ".", ".", ".",
    ".", ".", ".", ".", ".", ".", ".", ".",
    ".", ".", ".", ".", ".", ".", ".", ".",
};

const char* const cop2Names[32] = {
    "mfc", ".", "cfc", ".", "mtc", ".", "ctc", ".", ".", ".", ".", ".", ".", ".", ".", ".",
    ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".",
};

// The attribute lets the compiler check the arguments against the format, as it does for printf.
__attribute__((format(printf, 2, 3))) void line(char* out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Text that would pass the limit is cut to 63 characters and still ends in a null.
    std::vsnprintf(out, LINE_SIZE, format, args);
    va_end(args);
}

// Primary opcode level.
void opUnknown(const Insn& i, const char* name, char* out) { line(out, "%-10sNM:%02X(%s)", "???", i.op(), name); }
void opJump(const Insn& i, const char* name, char* out) { line(out, "%-10s[%08X]", name, i.jumpTarget()); }
// Also serves blez and bgtz, so their lines show the rt field as a second operand, "zr" when it is
// 0.
void opBranch(const Insn& i, const char* name, char* out)
{
    line(out, "%-10s%s, %s, %08X", name, i.R(i.rs()), i.R(i.rt()), i.branchTarget());
}
// The immediate is shown as its raw 16 bits, not sign-extended: adding -24 reads $FFE8. The form
// is shared with lui, whose line therefore shows rs too.
void opImmediate(const Insn& i, const char* name, char* out)
{
    line(out, "%-10s%s, %s, $%04X", name, i.R(i.rt()), i.R(i.rs()), i.imm());
}
void opMemory(const Insn& i, const char* name, char* out)
{
    line(out, "%-10s%s, $%04X(%s)", name, i.R(i.rt()), i.imm(), i.R(i.rs()));
}
// Here rt numbers a coprocessor data register, while the base in rs is still a general register.
void opGteMemory(const Insn& i, const char* name, char* out)
{
    line(out, "%-10s%s, $%04X(%s)", name, gteDataNames[i.rt()], i.imm(), i.R(i.rs()));
}
// Declared ahead because makeOpFormat stores their addresses, while their bodies need the
// lower-level tables that are built after it.
void opSpecial(const Insn& i, const char* name, char* out);
void opRegimm(const Insn& i, const char* name, char* out);
void opCop0(const Insn& i, const char* name, char* out);
void opCop2(const Insn& i, const char* name, char* out);

// SPECIAL level, by funct.
void spUnknown(const Insn& i, const char* name, char* out) { line(out, "%-10sSP:%02X(%s)", "???", i.funct(), name); }
void spShift(const Insn& i, const char* name, char* out)
{
    // Only the all-zero word is a nop. Other shifts into zr, such as one with shamt 1, are printed
    // in full.
    if (i.word == 0)
        line(out, "nop");
    else
        line(out, "%-10s%s, %s, %u", name, i.R(i.rd()), i.R(i.rt()), i.shamt());
}
// The operand order is rd, rt, rs: the value shifted comes before the register holding the amount,
// unlike in spArithmetic.
void spShiftVariable(const Insn& i, const char* name, char* out)
{
    line(out, "%-10s%s, %s, %s", name, i.R(i.rd()), i.R(i.rt()), i.R(i.rs()));
}
// Serves jr as well as jalr, so a plain return, word 03E00008, prints rd too: "jr" with "zr, ra".
void spJumpRegister(const Insn& i, const char* name, char* out) { line(out, "%-10s%s, %s", name, i.R(i.rd()), i.R(i.rs())); }
// The 20 bits between opcode and funct are the code operand: word 000001CD prints break with
// 0x00007.
void spCode(const Insn& i, const char* name, char* out) { line(out, "%-10s0x%05X", name, i.word >> 6 & 0xFFFFF); }
void spMoveFrom(const Insn& i, const char* name, char* out) { line(out, "%-10s%s", name, i.R(i.rd())); }
void spMoveTo(const Insn& i, const char* name, char* out) { line(out, "%-10s%s", name, i.R(i.rs())); }
void spMultiply(const Insn& i, const char* name, char* out) { line(out, "%-10s%s, %s", name, i.R(i.rs()), i.R(i.rt())); }
void spArithmetic(const Insn& i, const char* name, char* out)
{
    line(out, "%-10s%s, %s, %s", name, i.R(i.rd()), i.R(i.rs()), i.R(i.rt()));
}

// REGIMM level, by rt.
void riUnknown(const Insn& i, const char* name, char* out) { line(out, "%-10sRI:%02X(%s)", "???", i.rt(), name); }
// The rt field has already selected the mnemonic at this level, so rs is the only register
// operand.
void riBranch(const Insn& i, const char* name, char* out) { line(out, "%-10s%s, %08X", name, i.R(i.rs()), i.branchTarget()); }

// Coprocessor 0 level, by rs.
void c0Unknown(const Insn& i, const char* name, char* out) { line(out, "%-10sC0:%02X(%s)", "???", i.rs(), name); }
// The general register comes first for moves in both directions; only the mnemonic tells which
// side is written.
void c0Move(const Insn& i, const char* name, char* out) { line(out, "%-10s%s, %s", name, i.R(i.rt()), cpuCp0Names[i.rd()]); }
void c0Function(const Insn& i, const char*, char* out)
{
    // The rs field only said that this is a command; funct says which one, hence the second lookup
    // and its own unknown case.
    const char* name = cop0FunctNames[i.funct()];
    if (name[0] == '.')
        line(out, "%-10sC0:%02X(%s)", "???", i.funct(), name);
    else
        line(out, "%-10s", name);
}

// Coprocessor 2 level, by rs.
void c2Unknown(const Insn& i, const char* name, char* out) { line(out, "%-10sC2:%02X(%s)", "???", i.rs(), name); }
void c2MoveData(const Insn& i, const char* name, char* out) { line(out, "%-10s%s, %s", name, i.R(i.rt()), gteDataNames[i.rd()]); }
void c2MoveControl(const Insn& i, const char* name, char* out)
{
    line(out, "%-10s%s, %s", name, i.R(i.rt()), gteCtrlNames[i.rd()]);
}
// The mask removes the opcode and the command bit 25, leaving the command's 25 bits: word 4A180001
// prints 180001.
void c2Command(const Insn& i, const char*, char* out) { line(out, "%-10s%X", "cop2", i.word & 0x1FFFFFF); }

template <size_t N>
using FormatTable = std::array<Formatter, N>;

// Both ends are included. The tables are built at compile time, so an index past N stops the build
// instead of writing outside the array.
template <size_t N>
constexpr void assign(FormatTable<N>& table, uint32_t first, uint32_t last, Formatter format)
{
    for (uint32_t index = first; index <= last; index++)
        table[index] = format;
}

constexpr FormatTable<64> makeOpFormat()
{
    FormatTable<64> t {};
    // Has to come before the assignments, which it would overwrite. It also leaves no null entry,
    // so the dispatch can call without a check.
    t.fill(opUnknown);
    t[0] = opSpecial;
    t[1] = opRegimm;
    assign(t, 2, 3, opJump);
    assign(t, 4, 7, opBranch);
    assign(t, 8, 15, opImmediate);
    t[16] = opCop0;
    t[18] = opCop2;
    // Stops at 38 because 39 is unassigned; 44 and 45 are the gap between the next range and 46.
    assign(t, 32, 38, opMemory);
    assign(t, 40, 43, opMemory);
    t[46] = opMemory;
    t[50] = opGteMemory;
    t[58] = opGteMemory;
    return t;
}

constexpr FormatTable<64> makeSpecialFormat()
{
    FormatTable<64> t {};
    t.fill(spUnknown);
    t[0] = t[2] = t[3] = spShift;
    t[4] = t[6] = t[7] = spShiftVariable;
    assign(t, 8, 9, spJumpRegister);
    assign(t, 12, 13, spCode);
    t[16] = t[18] = spMoveFrom;
    t[17] = t[19] = spMoveTo;
    assign(t, 24, 27, spMultiply);
    assign(t, 32, 39, spArithmetic);
    assign(t, 42, 43, spArithmetic);
    return t;
}

constexpr FormatTable<32> makeRegimmFormat()
{
    FormatTable<32> t {};
    t.fill(riUnknown);
    t[0] = t[1] = t[16] = t[17] = riBranch;
    return t;
}

constexpr FormatTable<32> makeCop0Format()
{
    FormatTable<32> t {};
    t.fill(c0Unknown);
    t[0] = t[4] = c0Move;
    // Any rs with its top bit set is a command, so all sixteen values share one formatter.
    assign(t, 16, 31, c0Function);
    return t;
}

constexpr FormatTable<32> makeCop2Format()
{
    FormatTable<32> t {};
    t.fill(c2Unknown);
    t[0] = t[4] = c2MoveData;
    t[2] = t[6] = c2MoveControl;
    assign(t, 16, 31, c2Command);
    return t;
}

constexpr FormatTable<64> opFormat = makeOpFormat();
constexpr FormatTable<64> specialFormat = makeSpecialFormat();
constexpr FormatTable<32> regimmFormat = makeRegimmFormat();
constexpr FormatTable<32> cop0Format = makeCop0Format();
constexpr FormatTable<32> cop2Format = makeCop2Format();

// This dispatcher and the three after it drop the name they were given and pass on the one from
// their own level's table.
void opSpecial(const Insn& i, const char*, char* out) { specialFormat[i.funct()](i, specialNames[i.funct()], out); }
void opRegimm(const Insn& i, const char*, char* out) { regimmFormat[i.rt()](i, regimmNames[i.rt()], out); }
void opCop0(const Insn& i, const char*, char* out) { cop0Format[i.rs()](i, cop0Names[i.rs()], out); }
void opCop2(const Insn& i, const char*, char* out) { cop2Format[i.rs()](i, cop2Names[i.rs()], out); }

}  // namespace

int cpuDisasm(uint32_t pc, uint32_t word, char* out)
{
    Insn insn {pc, word};
    // op() is six bits wide and both tables have 64 entries, so no bounds check is needed. Word
    // 27BDFFE8 gives op 9, hence opImmediate with "addiu", and prints "sp, sp, $FFE8" after the
    // mnemonic.
    opFormat[insn.op()](insn, opNames[insn.op()], out);
    return 0;
}
