// Coprocessor 0: the status stack, the single exception entry for system
// calls and interrupts, and the interrupt controller's registers.
#include "app/cpu-cop0.h"

#include <cstring>
#include <iterator>

#include "app/api.h"
#include "app/cpu-block.h"
#include "app/cpu-core.h"
#include "app/memmap.h"
#include "gte/api.h"

constexpr const char* LOG_SOURCE = "src/app/cpu-cop0";

constexpr uint32_t SR_WRITABLE = 0x527FFF3F;
constexpr uint32_t CAUSE_WRITABLE = 0x00000C00;
constexpr uint32_t CAUSE_KEPT_ON_EXCEPTION = 0xFFFF0083;
// A fault keeps the interrupt and software bits; code, CE and BD are its own.
constexpr uint32_t CAUSE_KEPT_ON_FAULT = 0x0000FF00;
constexpr uint32_t CAUSE_CE_SHIFT = 28;
constexpr uint32_t SR_IEC = 0x00000001;
constexpr uint32_t SR_IM2 = 0x00000400;
constexpr uint32_t SR_STACK = 0x3F;
constexpr uint32_t LOW16 = 0xFFFF;
constexpr uint32_t CAUSE_CODE = 0x7C;
constexpr uint32_t SR_CU2 = 0x40000000;
constexpr uint32_t GTE_COMMAND_MASK = 0xFE000000;
constexpr uint32_t GTE_COMMAND = 0x4A000000;
constexpr uint32_t GTE_COMMAND_FIELD = 0x01FFFFFF;

namespace {

const char* exceptionName(uint32_t code)
{
    static const char* const names[] = {
        "interrupt", "TLB modification", "TLB load", "TLB store",
        "address error on load", "address error on store", "bus error on fetch", "bus error on data",
        "system call", "break", "reserved instruction", "coprocessor unusable", "overflow",
    };
    return code < std::size(names) ? names[code] : "exception";
}

// The address a bus error touched, which no register keeps, for the stop's
// summary; taken by the stop it belongs to.
struct FaultAccess {
    bool bus;
    uint32_t address;
};

FaultAccess faultAccess;

// The last fault entered and how many times in a row it came: a fault that
// keeps coming back from the same place with nothing else in between (code
// run into unmapped memory with no handler to catch it) would hold the
// machine for ever, so after FAULT_REPEAT_LIMIT the run stops as unhandled.
constexpr int FAULT_REPEAT_LIMIT = 64;
struct FaultRepeat {
    uint32_t epc;
    uint32_t cause;
    int count;
};

FaultRepeat faultRepeat;

bool repeatsForEver(uint32_t epc, uint32_t cause)
{
    if (faultRepeat.count > 0 && faultRepeat.epc == epc && faultRepeat.cause == cause)
        return ++faultRepeat.count >= FAULT_REPEAT_LIMIT;
    faultRepeat = { epc, cause, 1 };
    return false;
}

// Ends the run naming the exception, and for an address or bus error the
// address the access touched.
[[noreturn]] void stopWithCause(const char* name, uint32_t code)
{
    FaultAccess access = faultAccess;
    faultAccess = {};
    int exception = static_cast<int>(code);
    if (code == EXC_ADDRESS_LOAD || code == EXC_ADDRESS_STORE)
        machineFaultAt(name, cpu->cp0[CP0_BADVADDR], exception);
    if (access.bus && (code == EXC_BUS_DATA || code == EXC_BUS_FETCH))
        machineFaultAt(name, access.address, exception);
    machineFault(name, exception);
}

}

void irqRaise(uint32_t bits) { cpu->istat |= bits; }

uint32_t cpuExceptionVector() { return (cpu->cp0[CP0_SR] & SR_BEV) ? EXCEPTION_VECTOR_BOOT : EXCEPTION_VECTOR; }

void cpuException(uint32_t cause)
{
    // Interrupts are taken between instructions, system calls and breaks
    // outside delay slots (inside one they are raised as faults): EPC names
    // an instruction that can be restarted as it stands.
    uint32_t vector = cpuExceptionVector();
    if (cpu->delaySlot || cpu->pc == vector)
        machineStop(STOP_ERROR);
    faultRepeat.count = 0;
    uint32_t& sr = cpu->cp0[CP0_SR];
    cpu->cp0[CP0_CAUSE] = (cpu->cp0[CP0_CAUSE] & CAUSE_KEPT_ON_EXCEPTION) | cause;
    cpu->cp0[CP0_EPC] = cpu->pc;
    cpu->pc = vector;
    sr = (sr & ~SR_STACK) | ((sr << 2) & SR_STACK);
}

namespace {

// The instruction an interrupt is taken on, or 0 when its page is unmapped.
uint32_t wordAt(uint32_t pc)
{
    const uint8_t* page = mapGT[pc >> 19];
    if (!page)
        return 0;
    uint32_t word;
    memcpy(&word, page + (pc & CPU_FETCH_MASK), sizeof word);
    return word;
}

}

// An interrupt taken on a GTE command finds the command executed: the
// console runs it, yet EPC names it (handlers skip it on return).
void cpuCheckIrq()
{
    if (!(cpu->istat & cpu->imask))
        return;
    uint32_t sr = cpu->cp0[CP0_SR];
    if (!(sr & SR_IEC) || !(sr & SR_IM2))
        return;
    uint32_t word = wordAt(cpu->pc);
    if ((word & GTE_COMMAND_MASK) == GTE_COMMAND && (sr & SR_CU2))
        gteCommand(word & GTE_COMMAND_FIELD);
    cpuException(CAUSE_INTERRUPT);
}

void cpuRfe()
{
    uint32_t& sr = cpu->cp0[CP0_SR];
    sr = (sr & ~0x0Fu) | ((sr >> 2) & 0x0F);
}

void cpuWriteCp0(uint32_t reg, uint32_t value)
{
    uint32_t& target = cpu->cp0[reg & 31];
    if (reg == CP0_SR) {
        uint32_t old = target;
        target = (target & ~SR_WRITABLE) | (value & SR_WRITABLE);
        // The end of a cache isolation is how guest code flushes the
        // instruction cache after writing code: decoded blocks go too, as
        // they do at its start (they were decoded for the other state).
        if ((old ^ target) & SR_ISOLATE_CACHE)
            cpuCodeFlush();
    } else if (reg == CP0_CAUSE)
        target = (target & ~CAUSE_WRITABLE) | (value & CAUSE_WRITABLE);
    else
        target = value;
}

uint32_t irqStatRD16(uint32_t) { return cpu->istat & LOW16; }
uint32_t irqStatRD32(uint32_t) { return cpu->istat; }

// A write acknowledges: 0 bits clear their source, and so does every source
// that the mask does not let through.
void irqStatWR16(uint32_t, uint32_t value)
{
    uint32_t low = value & cpu->imask & cpu->istat & LOW16;
    cpu->istat = (cpu->istat & ~LOW16) | low;
}

void irqStatWR32(uint32_t, uint32_t value) { cpu->istat &= value & cpu->imask; }

uint32_t irqMaskRD16(uint32_t) { return cpu->imask & LOW16; }
uint32_t irqMaskRD32(uint32_t) { return cpu->imask; }
void irqMaskWR16(uint32_t, uint32_t value) { cpu->imask = (cpu->imask & ~LOW16) | (value & LOW16); }
void irqMaskWR32(uint32_t, uint32_t value) { cpu->imask = value; }

void cpuFault(uint32_t code, uint32_t badAddress, uint32_t coprocessor)
{
    throw GuestException { code, badAddress, coprocessor };
}

void cpuFetchFault()
{
    if (cpu->pc & 3)
        cpuFault(EXC_ADDRESS_LOAD, cpu->pc);
    cpuFault(EXC_BUS_FETCH, cpu->pc);
}

void cpuEnterException(const GuestException& exception)
{
    bool delay = cpu->delaySlot;
    cpu->delaySlot = false;
    uint32_t epc = delay ? cpu->pc - 4 : cpu->pc;
    uint32_t& cause = cpu->cp0[CP0_CAUSE];
    cause = (cause & CAUSE_KEPT_ON_FAULT) | (exception.code << 2) | (exception.coprocessor << CAUSE_CE_SHIFT)
        | (delay ? CAUSE_BD : 0);
    cpu->cp0[CP0_EPC] = epc;
    if (exception.code == EXC_ADDRESS_LOAD || exception.code == EXC_ADDRESS_STORE)
        cpu->cp0[CP0_BADVADDR] = exception.badAddress;
    faultAccess = { exception.code == EXC_BUS_DATA || exception.code == EXC_BUS_FETCH, exception.badAddress };
    uint32_t vector = cpuExceptionVector();
    if (epc == vector || repeatsForEver(epc, cause)) {
        cpu->pc = epc;
        cpuStopUnhandled();
    }
    uint32_t& sr = cpu->cp0[CP0_SR];
    sr = (sr & ~SR_STACK) | ((sr << 2) & SR_STACK);
    cpu->pc = vector;
}

// The report names the instruction that raised the exception: the one after
// EPC when it was a delay slot, where pc is left too.
void cpuStopUnhandled()
{
    uint32_t cause = cpu->cp0[CP0_CAUSE];
    uint32_t epc = cpu->cp0[CP0_EPC];
    uint32_t at = (cause & CAUSE_BD) ? epc + 4 : epc;
    cpu->pc = at;
    const char* name = exceptionName((cause & CAUSE_CODE) >> 2);
    const char* slot = (cause & CAUSE_BD) ? " (delay slot)" : "";
    const uint8_t* code = mapPointer(at & ~3u);
    if (!code) {
        LOG_PRINT(logPlugin, "unhandled exception: %s (cause %08X) at %08X%s", name, cause, at, slot);
        stopWithCause(name, (cause & CAUSE_CODE) >> 2);
    }
    uint32_t instruction;
    memcpy(&instruction, code, sizeof instruction);
    char text[64];
    cpuDisasm(at, instruction, text);
    LOG_PRINT(logPlugin, "unhandled exception: %s (cause %08X) at %08X%s: %08X: %s", name, cause, at, slot,
              instruction, text);
    stopWithCause(name, (cause & CAUSE_CODE) >> 2);
}
