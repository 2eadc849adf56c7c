// The R3000A interpreter: one instruction per step through dense dispatch
// tables, delay slots by a nested step, loads with no delay. The exceptions
// an instruction raises (address and bus errors, reserved instructions,
// unusable coprocessors, overflow) are thrown before it has any effect and
// taken by cpuStep.
#include "app/cpu-core.h"

#include <array>

#include "app/cpu-block.h"
#include "app/cpu-trace.h"
#include "app/machine.h"
#include "app/memmap.h"
#include "gen/memory.h"
#include "gte/api.h"

constexpr const char* LOG_SOURCE = "src/app/cpu-core";

ps1CPU* cpu = nullptr;

namespace {

constexpr uint32_t RESET_PC = 0xBFC00000;
// Boot exception vectors (BEV) on, as the R3000A resets.
constexpr uint32_t RESET_SR = 0x10900000 | SR_BEV;
constexpr uint32_t RESET_PRID = 2;
constexpr uint32_t RESET_FILL = 0xCCCCCCCC;
// A branch inside a delay slot nests one host call per level. A run of more
// than this many branches each in the delay slot of the one before ends the
// run, so no guest program can exhaust the host stack.
constexpr int MAX_DELAY_NESTING = 8;
constexpr uint32_t RA = 31;
constexpr uint32_t FUNCT_RFE = 16;

// Delay slots currently executing, innermost counted last.
int delayDepth = 0;

struct DelayNest {
    DelayNest() { ++delayDepth; }
    ~DelayNest() { --delayDepth; }
    DelayNest(const DelayNest&) = delete;
    DelayNest& operator=(const DelayNest&) = delete;
};

// Instruction fields.
uint32_t iRs(uint32_t w) { return (w >> 21) & 31; }
uint32_t iRt(uint32_t w) { return (w >> 16) & 31; }
uint32_t iRd(uint32_t w) { return (w >> 11) & 31; }
uint32_t shamt(uint32_t w) { return (w >> 6) & 31; }
uint32_t imm(uint32_t w) { return w & 0xFFFF; }
uint32_t simm(uint32_t w) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w))); }
uint32_t vRs(uint32_t w) { return cpu->gpr[iRs(w)]; }
uint32_t vRt(uint32_t w) { return cpu->gpr[iRt(w)]; }

uint32_t sext8(uint8_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v))); }
uint32_t sext16(uint16_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }

// r0 stays 0: whatever an instruction writes there is wiped at once.
void setReg(uint32_t index, uint32_t value)
{
    cpu->gpr[index] = value;
    cpu->gpr[0] = 0;
}

void next() { cpu->pc += 4; }

// An unassigned code is a reserved instruction.
[[noreturn]] void unassigned() { cpuFault(EXC_RESERVED, 0); }
void opUnassigned(uint32_t) { unassigned(); }

// SR's coprocessor enables, and the user mode bit under which COP0 needs its
// own.
constexpr uint32_t SR_USER_MODE = 0x00000002;
constexpr uint32_t SR_CU0 = 0x10000000;
constexpr uint32_t SR_CU2 = 0x40000000;

void needCop0()
{
    uint32_t sr = cpu->cp0[CP0_SR];
    if ((sr & SR_USER_MODE) && !(sr & SR_CU0)) [[unlikely]]
        cpuFault(EXC_COPROCESSOR, 0, 0);
}

void needCop2()
{
    if (!(cpu->cp0[CP0_SR] & SR_CU2)) [[unlikely]]
        cpuFault(EXC_COPROCESSOR, 0, 2);
}

// COP1 and COP3 and their memory forms, and the memory forms of COP0: no such
// coprocessor (or transfer) answers.
template <uint32_t N>
void opNoCoprocessor(uint32_t)
{
    cpuFault(EXC_COPROCESSOR, 0, N);
}

// Data access goes through the memory map's accessors: RAM and BIOS through
// one inline table lookup, everything else routed.
uint32_t effective(uint32_t w) { return vRs(w) + simm(w); }
bool isolated() { return cpu->cp0[CP0_SR] & SR_ISOLATE_CACHE; }

// Branches and jumps. The delay slot is inlined into each of the three
// callers below: it is on the path of every branch taken or not.
[[gnu::always_inline]] inline void runDelaySlot(uint32_t branchPc)
{
    if (delayDepth >= MAX_DELAY_NESTING)
        machineStop(STOP_ERROR);
    // BD shows while the slot runs; afterwards it is the last exception's again.
    uint32_t bd = cpu->cp0[CP0_CAUSE] & CAUSE_BD;
    cpu->cp0[CP0_CAUSE] |= CAUSE_BD;
    cpu->delaySlot = true;
    cpu->pc = branchPc + 4;
    {
        DelayNest nest;
        cpuExecute();
    }
    cpu->delaySlot = delayDepth != 0;
    cpu->cp0[CP0_CAUSE] = (cpu->cp0[CP0_CAUSE] & ~CAUSE_BD) | bd;
}

// A branch nested in a delay slot leaves interrupts and the tracer to the
// enclosing branch, which settles the pc that is actually run next.
void settleBranch()
{
    if (delayDepth == 0 && (cpu->istat & cpu->imask))
        cpuCheckIrq();
}

void settleJump()
{
    if (delayDepth != 0)
        return;
    if (cpu->istat & cpu->imask)
        cpuCheckIrq();
    traceCall();
}

void branchIf(uint32_t w, bool taken)
{
    runDelaySlot(cpu->pc);
    if (taken)
        cpu->pc = cpu->pc + (simm(w) << 2) - 4;
    settleBranch();
}

void jumpRegion(uint32_t w)
{
    runDelaySlot(cpu->pc);
    cpu->pc = (cpu->pc & 0xF0000000) + ((w & 0x03FFFFFF) << 2);
    settleJump();
}

void jumpTo(uint32_t target)
{
    runDelaySlot(cpu->pc);
    cpu->pc = target;
    settleJump();
}

// SPECIAL functions.
void opSLL(uint32_t w) { setReg(iRd(w), vRt(w) << shamt(w)); next(); }
void opSRL(uint32_t w) { setReg(iRd(w), vRt(w) >> shamt(w)); next(); }
void opSRA(uint32_t w) { setReg(iRd(w), static_cast<uint32_t>(static_cast<int32_t>(vRt(w)) >> shamt(w))); next(); }
void opSLLV(uint32_t w) { setReg(iRd(w), vRt(w) << (vRs(w) & 31)); next(); }
void opSRLV(uint32_t w) { setReg(iRd(w), vRt(w) >> (vRs(w) & 31)); next(); }
void opSRAV(uint32_t w)
{
    setReg(iRd(w), static_cast<uint32_t>(static_cast<int32_t>(vRt(w)) >> (vRs(w) & 31)));
    next();
}

void opJR(uint32_t w) { jumpTo(vRs(w)); }

void opJALR(uint32_t w)
{
    uint32_t target = vRs(w);
    setReg(iRd(w), cpu->pc + 8);
    jumpTo(target);
}

// EPC names the SYSCALL itself: pc stays put. In a delay slot it is raised
// as any fault (EPC the branch, CAUSE.BD).
void opSYSCALL(uint32_t)
{
    if (cpu->delaySlot)
        cpuFault(EXC_SYSCALL, 0);
    cpuException(CAUSE_SYSCALL);
}
// BREAK enters the exception vector, where the kernel offers it to the
// programs and stops the machine when nobody takes it.
void opBREAK(uint32_t)
{
    if (cpu->delaySlot || cpu->pc == cpuExceptionVector())
        cpuFault(EXC_BREAK, 0);
    cpuException(EXC_BREAK << 2);
}

void opMFHI(uint32_t w) { setReg(iRd(w), cpu->hi); next(); }
void opMTHI(uint32_t w) { cpu->hi = vRs(w); next(); }
void opMFLO(uint32_t w) { setReg(iRd(w), cpu->lo); next(); }
void opMTLO(uint32_t w) { cpu->lo = vRs(w); next(); }

void opMULT(uint32_t w)
{
    int64_t product = int64_t { static_cast<int32_t>(vRs(w)) } * static_cast<int32_t>(vRt(w));
    cpu->lo = static_cast<uint32_t>(product);
    cpu->hi = static_cast<uint32_t>(static_cast<uint64_t>(product) >> 32);
    next();
}

void opMULTU(uint32_t w)
{
    uint64_t product = uint64_t { vRs(w) } * vRt(w);
    cpu->lo = static_cast<uint32_t>(product);
    cpu->hi = static_cast<uint32_t>(product >> 32);
    next();
}

// A zero divisor leaves hi and lo alone. The one quotient that does not fit,
// 0x80000000 / -1, wraps to 0x80000000 with remainder 0.
void opDIV(uint32_t w)
{
    int32_t n = static_cast<int32_t>(vRs(w));
    int32_t d = static_cast<int32_t>(vRt(w));
    if (d == -1) {
        cpu->lo = 0u - static_cast<uint32_t>(n);
        cpu->hi = 0;
    } else if (d != 0) {
        cpu->lo = static_cast<uint32_t>(n / d);
        cpu->hi = static_cast<uint32_t>(n % d);
    }
    next();
}

void opDIVU(uint32_t w)
{
    uint32_t n = vRs(w);
    uint32_t d = vRt(w);
    if (d != 0) {
        cpu->lo = n / d;
        cpu->hi = n % d;
    }
    next();
}

void opADDU(uint32_t w) { setReg(iRd(w), vRs(w) + vRt(w)); next(); }
void opSUBU(uint32_t w) { setReg(iRd(w), vRs(w) - vRt(w)); next(); }

// The trapping forms: a signed overflow raises the exception and leaves the
// destination alone.
uint32_t checked(int64_t exact)
{
    if (exact != static_cast<int32_t>(exact)) [[unlikely]]
        cpuFault(EXC_OVERFLOW, 0);
    return static_cast<uint32_t>(exact);
}
int64_t wide(uint32_t v) { return static_cast<int32_t>(v); }
void opADD(uint32_t w) { setReg(iRd(w), checked(wide(vRs(w)) + wide(vRt(w)))); next(); }
void opSUB(uint32_t w) { setReg(iRd(w), checked(wide(vRs(w)) - wide(vRt(w)))); next(); }
void opADDI(uint32_t w) { setReg(iRt(w), checked(wide(vRs(w)) + wide(simm(w)))); next(); }
void opAND(uint32_t w) { setReg(iRd(w), vRs(w) & vRt(w)); next(); }
void opOR(uint32_t w) { setReg(iRd(w), vRs(w) | vRt(w)); next(); }
void opXOR(uint32_t w) { setReg(iRd(w), vRs(w) ^ vRt(w)); next(); }
void opNOR(uint32_t w) { setReg(iRd(w), ~(vRs(w) | vRt(w))); next(); }
void opSLT(uint32_t w) { setReg(iRd(w), static_cast<int32_t>(vRs(w)) < static_cast<int32_t>(vRt(w))); next(); }
void opSLTU(uint32_t w) { setReg(iRd(w), vRs(w) < vRt(w)); next(); }

// REGIMM branches. The link is written whether or not the branch is taken.
void opBLTZ(uint32_t w) { branchIf(w, static_cast<int32_t>(vRs(w)) < 0); }
void opBGEZ(uint32_t w) { branchIf(w, static_cast<int32_t>(vRs(w)) >= 0); }

void opBLTZAL(uint32_t w)
{
    bool taken = static_cast<int32_t>(vRs(w)) < 0;
    setReg(RA, cpu->pc + 8);
    branchIf(w, taken);
}

void opBGEZAL(uint32_t w)
{
    bool taken = static_cast<int32_t>(vRs(w)) >= 0;
    setReg(RA, cpu->pc + 8);
    branchIf(w, taken);
}

// Primary opcodes.
void opJ(uint32_t w) { jumpRegion(w); }

void opJAL(uint32_t w)
{
    setReg(RA, cpu->pc + 8);
    jumpRegion(w);
}

void opBEQ(uint32_t w) { branchIf(w, vRs(w) == vRt(w)); }
void opBNE(uint32_t w) { branchIf(w, vRs(w) != vRt(w)); }
void opBLEZ(uint32_t w) { branchIf(w, static_cast<int32_t>(vRs(w)) <= 0); }
void opBGTZ(uint32_t w) { branchIf(w, static_cast<int32_t>(vRs(w)) > 0); }

void opADDIU(uint32_t w) { setReg(iRt(w), vRs(w) + simm(w)); next(); }
void opSLTI(uint32_t w) { setReg(iRt(w), static_cast<int32_t>(vRs(w)) < static_cast<int32_t>(simm(w))); next(); }
void opSLTIU(uint32_t w) { setReg(iRt(w), vRs(w) < simm(w)); next(); }
void opANDI(uint32_t w) { setReg(iRt(w), vRs(w) & imm(w)); next(); }
void opORI(uint32_t w) { setReg(iRt(w), vRs(w) | imm(w)); next(); }
void opXORI(uint32_t w) { setReg(iRt(w), vRs(w) ^ imm(w)); next(); }
void opLUI(uint32_t w) { setReg(iRt(w), imm(w) << 16); next(); }

// Coprocessor 0: in user mode only with its enable; its garbage registers
// 16-31 read without it.
void opMFC0(uint32_t w)
{
    if (iRd(w) < 16)
        needCop0();
    setReg(iRt(w), cpu->cp0[iRd(w)]);
    next();
}
void opMTC0(uint32_t w)
{
    needCop0();
    cpuWriteCp0(iRd(w), vRt(w));
    next();
}

void opCop0Command(uint32_t w)
{
    needCop0();
    if ((w & 63) != FUNCT_RFE)
        unassigned();
    cpuRfe();
    next();
}

// Coprocessor 2, usable with its enable: transfers and commands go to the
// engine. Its memory forms follow LW and SW: nothing while the cache is
// isolated, and the accessors raise address and bus errors.
void opMFC2(uint32_t w) { setReg(iRt(w), gteReadData(iRd(w))); next(); }
void opCFC2(uint32_t w) { setReg(iRt(w), gteReadCtrl(iRd(w))); next(); }
void opMTC2(uint32_t w) { gteWriteData(iRd(w), vRt(w)); next(); }
void opCTC2(uint32_t w) { gteWriteCtrl(iRd(w), vRt(w)); next(); }
void opCop2Command(uint32_t w) { gteCommand(w & 0x1FFFFFF); next(); }

void opLWC2(uint32_t w)
{
    needCop2();
    if (!isolated())
        gteWriteData(iRt(w), rd32(effective(w)));
    next();
}

void opSWC2(uint32_t w)
{
    needCop2();
    if (!isolated())
        wr32(effective(w), gteReadData(iRt(w)));
    next();
}

// A memory access of T's width through the memory map's accessors.
template <typename T>
T readMemory(uint32_t address)
{
    if constexpr (sizeof(T) == 1)
        return rd08(address);
    else if constexpr (sizeof(T) == 2)
        return rd16(address);
    else
        return rd32(address);
}

template <typename T>
void writeMemory(uint32_t address, T value)
{
    if constexpr (sizeof(T) == 1)
        wr08(address, value);
    else if constexpr (sizeof(T) == 2)
        wr16(address, value);
    else
        wr32(address, value);
}

// Loads and stores, one body for every width: with the cache isolated they
// touch neither memory nor registers.
template <typename T, bool Signed>
void opLoad(uint32_t w)
{
    if (!isolated()) {
        T value = readMemory<T>(effective(w));
        if constexpr (sizeof(T) == 1 && Signed)
            setReg(iRt(w), sext8(value));
        else if constexpr (sizeof(T) == 2 && Signed)
            setReg(iRt(w), sext16(value));
        else
            setReg(iRt(w), value);
    }
    next();
}

template <typename T>
void opStore(uint32_t w)
{
    if (!isolated())
        writeMemory<T>(effective(w), static_cast<T>(vRt(w)));
    next();
}

constexpr CpuOpHandler opLB = opLoad<uint8_t, true>;
constexpr CpuOpHandler opLBU = opLoad<uint8_t, false>;
constexpr CpuOpHandler opLH = opLoad<uint16_t, true>;
constexpr CpuOpHandler opLHU = opLoad<uint16_t, false>;
constexpr CpuOpHandler opLW = opLoad<uint32_t, false>;
constexpr CpuOpHandler opSB = opStore<uint8_t>;
constexpr CpuOpHandler opSH = opStore<uint16_t>;
constexpr CpuOpHandler opSW = opStore<uint32_t>;

// The unaligned pairs merge the aligned word with rt, by the low two bits of
// the address: the left forms move the word's low bytes to rt's high end,
// the right forms its high bytes to rt's low end.
constexpr uint32_t LWL_KEEP[4] = { 0x00FFFFFF, 0x0000FFFF, 0x000000FF, 0x00000000 };
constexpr uint32_t LWR_KEEP[4] = { 0x00000000, 0xFF000000, 0xFFFF0000, 0xFFFFFF00 };
constexpr uint32_t SWL_KEEP[4] = { 0xFFFFFF00, 0xFFFF0000, 0xFF000000, 0x00000000 };
constexpr uint32_t SWR_KEEP[4] = { 0x00000000, 0x000000FF, 0x0000FFFF, 0x00FFFFFF };
constexpr uint32_t LEFT_SHIFT[4] = { 24, 16, 8, 0 };
constexpr uint32_t RIGHT_SHIFT[4] = { 0, 8, 16, 24 };

template <bool Left>
void opLoadPart(uint32_t w)
{
    if (!isolated()) {
        uint32_t a = effective(w);
        uint32_t word = rd32(a & ~3u);
        uint32_t k = a & 3;
        if constexpr (Left)
            setReg(iRt(w), (vRt(w) & LWL_KEEP[k]) | (word << LEFT_SHIFT[k]));
        else
            setReg(iRt(w), (vRt(w) & LWR_KEEP[k]) | (word >> RIGHT_SHIFT[k]));
    }
    next();
}

template <bool Left>
void opStorePart(uint32_t w)
{
    if (!isolated()) {
        uint32_t a = effective(w);
        uint32_t k = a & 3;
        uint32_t word = rd32(a & ~3u);
        if constexpr (Left)
            wr32(a & ~3u, (word & SWL_KEEP[k]) | (vRt(w) >> LEFT_SHIFT[k]));
        else
            wr32(a & ~3u, (word & SWR_KEEP[k]) | (vRt(w) << RIGHT_SHIFT[k]));
    }
    next();
}

constexpr CpuOpHandler opLWL = opLoadPart<true>;
constexpr CpuOpHandler opLWR = opLoadPart<false>;
constexpr CpuOpHandler opSWL = opStorePart<true>;
constexpr CpuOpHandler opSWR = opStorePart<false>;

// Dispatch tables: every code not named goes to the unassigned path.
using Table64 = std::array<CpuOpHandler, 64>;
using Table32 = std::array<CpuOpHandler, 32>;

constexpr Table64 makeSpecial()
{
    Table64 t {};
    t.fill(opUnassigned);
    t[0] = opSLL;
    t[2] = opSRL;
    t[3] = opSRA;
    t[4] = opSLLV;
    t[6] = opSRLV;
    t[7] = opSRAV;
    t[8] = opJR;
    t[9] = opJALR;
    t[12] = opSYSCALL;
    t[13] = opBREAK;
    t[16] = opMFHI;
    t[17] = opMTHI;
    t[18] = opMFLO;
    t[19] = opMTLO;
    t[24] = opMULT;
    t[25] = opMULTU;
    t[26] = opDIV;
    t[27] = opDIVU;
    t[32] = opADD;
    t[33] = opADDU;
    t[34] = opSUB;
    t[35] = opSUBU;
    t[36] = opAND;
    t[37] = opOR;
    t[38] = opXOR;
    t[39] = opNOR;
    t[42] = opSLT;
    t[43] = opSLTU;
    return t;
}

constexpr Table32 makeRegimm()
{
    Table32 t {};
    t.fill(opUnassigned);
    t[0] = opBLTZ;
    t[1] = opBGEZ;
    t[16] = opBLTZAL;
    t[17] = opBGEZAL;
    return t;
}

constexpr Table32 makeCop0()
{
    Table32 t {};
    t.fill(opUnassigned);
    t[0] = opMFC0;
    t[4] = opMTC0;
    t[16] = opCop0Command;
    return t;
}

constexpr Table32 makeCop2()
{
    Table32 t {};
    t.fill(opUnassigned);
    t[0] = opMFC2;
    t[2] = opCFC2;
    t[4] = opMTC2;
    t[6] = opCTC2;
    for (int rs = 16; rs < 32; rs++)
        t[rs] = opCop2Command;
    return t;
}

constexpr Table64 SPECIAL = makeSpecial();
constexpr Table32 REGIMM = makeRegimm();
constexpr Table32 COP0 = makeCop0();
constexpr Table32 COP2 = makeCop2();

void opSpecial(uint32_t w) { SPECIAL[w & 63](w); }
void opRegimm(uint32_t w) { REGIMM[iRt(w)](w); }
void opCop0(uint32_t w) { COP0[iRs(w)](w); }
void opCop2(uint32_t w)
{
    needCop2();
    COP2[iRs(w)](w);
}

constexpr Table64 makePrimary()
{
    Table64 t {};
    t.fill(opUnassigned);
    t[0] = opSpecial;
    t[1] = opRegimm;
    t[2] = opJ;
    t[3] = opJAL;
    t[4] = opBEQ;
    t[5] = opBNE;
    t[6] = opBLEZ;
    t[7] = opBGTZ;
    t[8] = opADDI;
    t[9] = opADDIU;
    t[10] = opSLTI;
    t[11] = opSLTIU;
    t[12] = opANDI;
    t[13] = opORI;
    t[14] = opXORI;
    t[15] = opLUI;
    t[16] = opCop0;
    t[17] = opNoCoprocessor<1>;
    t[18] = opCop2;
    t[19] = opNoCoprocessor<3>;
    t[32] = opLB;
    t[33] = opLH;
    t[34] = opLWL;
    t[35] = opLW;
    t[36] = opLBU;
    t[37] = opLHU;
    t[38] = opLWR;
    t[40] = opSB;
    t[41] = opSH;
    t[42] = opSWL;
    t[43] = opSW;
    t[46] = opSWR;
    t[48] = opNoCoprocessor<0>;
    t[49] = opNoCoprocessor<1>;
    t[50] = opLWC2;
    t[51] = opNoCoprocessor<3>;
    t[56] = opNoCoprocessor<0>;
    t[57] = opNoCoprocessor<1>;
    t[58] = opSWC2;
    t[59] = opNoCoprocessor<3>;
    return t;
}

}

constexpr Table64 cpuPrimary = makePrimary();

int cpuInit()
{
    cpu = &machineRoot()->cpu;
    cpu->stepwise = false;
    cpu->sched = &machineRoot()->cpuSched;
    schedInit(cpu->sched, SYSTEM_CLOCK);
    return cpuReset() | traceOpen() | blockInit();
}

int cpuTerm()
{
    blockTerm();
    schedTerm(cpu->sched);
    cpu = nullptr;
    return 0;
}

int cpuReset()
{
    memFill(cpu->cp0, sizeof cpu->cp0, RESET_FILL);
    memFill(cpu->gpr, sizeof cpu->gpr, RESET_FILL);
    cpu->hi = RESET_FILL;
    cpu->lo = RESET_FILL;
    cpu->cycles = 0;
    cpu->cyclesBefore = 0;
    cpu->pc = RESET_PC;
    cpu->slice = 0;
    cpu->stall = 0;
    cpu->gpr[0] = 0;
    cpu->cp0[CP0_SR] = RESET_SR;
    cpu->cp0[CP0_CAUSE] = 0;
    cpu->cp0[CP0_EPC] = 0;
    cpu->cp0[CP0_PRID] = RESET_PRID;
    cpu->istat = 0;
    cpu->imask = 0;
    cpu->delaySlot = false;
    return 0;
}

uint64_t cpuCycleNow()
{
    uint64_t steps = cpu->slice + blockStepsUncounted();
    return cpu->cyclesBefore + cpu->cycles + steps * CPU_CYCLES_PER_STEP;
}

void cpuRestartCycleCount()
{
    cpu->cyclesBefore += cpu->cycles;
    cpu->cycles = 0;
}
