#pragma once

// Coprocessor 0 and the interrupt controller: the exception entry and
// return, the faults the machine reports, the status and cause registers'
// writable bits, and the interrupt bits with I_STAT and I_MASK.
#include <cstdint>

constexpr uint32_t CAUSE_BD = 0x80000000;
constexpr uint32_t SR_ISOLATE_CACHE = 0x00010000;
constexpr uint32_t EXCEPTION_VECTOR = 0x80000080;
// With SR's BEV bit (set at reset until the boot code clears it) exceptions
// go to the vector in the ROM instead.
constexpr uint32_t EXCEPTION_VECTOR_BOOT = 0xBFC00180;
constexpr uint32_t SR_BEV = 0x00400000;
constexpr uint32_t CAUSE_SYSCALL = 0x20;
constexpr uint32_t CAUSE_INTERRUPT = 0x400;

// The interrupt controller's status and mask bits (I_STAT, I_MASK), one per
// source. Devices raise them with irqRaise; cpuCheckIrq turns a raised,
// unmasked one into an interrupt.
constexpr uint32_t IRQ_VBLANK = 1u << 0;
constexpr uint32_t IRQ_GPU = 1u << 1;
constexpr uint32_t IRQ_CDROM = 1u << 2;
constexpr uint32_t IRQ_DMA = 1u << 3;
constexpr uint32_t IRQ_RC0 = 1u << 4;
constexpr uint32_t IRQ_RC1 = 1u << 5;
constexpr uint32_t IRQ_RC2 = 1u << 6;
constexpr uint32_t IRQ_SIO = 1u << 7; // controller and memory card port
constexpr uint32_t IRQ_SPU = 1u << 9;

void irqRaise(uint32_t bits);
// The general exception vector SR's BEV bit selects.
uint32_t cpuExceptionVector();
void cpuException(uint32_t cause);
void cpuCheckIrq();
void cpuRfe();
// Exception codes (CAUSE bits 2-6) of the faults an instruction raises.
enum ExceptionCode : uint32_t {
    EXC_ADDRESS_LOAD = 4,
    EXC_ADDRESS_STORE = 5,
    EXC_BUS_FETCH = 6,
    EXC_BUS_DATA = 7,
    EXC_SYSCALL = 8,
    EXC_BREAK = 9,
    EXC_RESERVED = 10,
    EXC_COPROCESSOR = 11,
    EXC_OVERFLOW = 12,
};
// An exception an instruction raises, thrown from it before it has any
// effect; cpuStep and the block interpreter catch it and enter the vector.
struct GuestException {
    uint32_t code;
    uint32_t badAddress;  // the address a bus or address error touched
    uint32_t coprocessor; // the coprocessor number of an unusable one
};
// Raises the exception: unwinds the instruction (and the branch whose delay
// slot it is) back to the interpreter.
[[noreturn]] void cpuFault(uint32_t code, uint32_t badAddress, uint32_t coprocessor = 0);
// Enters the exception vector for an exception raised at pc: EPC is pc, or
// the branch before it with CAUSE.BD when pc is a delay slot (cpu->delaySlot);
// CAUSE takes the code and the coprocessor number, BadVaddr the address of an
// address error. An exception raised by the vector's own first instruction
// could only repeat for ever: that one stops the run as unhandled, and so
// does a fault that comes back from the same place many times in a row with
// nothing in between. The vector is the one SR's BEV bit selects.
void cpuEnterException(const GuestException& exception);
// Logs "unhandled exception" with the cause, EPC and the instruction at EPC,
// as the CPU's state holds them, and stops the run with STOP_ERROR.
[[noreturn]] void cpuStopUnhandled();
// MTC0: SR and CAUSE keep the bits software cannot write.
void cpuWriteCp0(uint32_t reg, uint32_t value);

uint32_t irqStatRD16(uint32_t offset);
uint32_t irqStatRD32(uint32_t offset);
void irqStatWR16(uint32_t offset, uint32_t value);
void irqStatWR32(uint32_t offset, uint32_t value);
uint32_t irqMaskRD16(uint32_t offset);
uint32_t irqMaskRD32(uint32_t offset);
void irqMaskWR16(uint32_t offset, uint32_t value);
void irqMaskWR32(uint32_t offset, uint32_t value);
