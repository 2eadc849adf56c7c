#pragma once

// Coprocessor 0 and the interrupt controller: the exception entry and
// return, the faults the machine reports, the status and cause registers'
// writable bits, and the interrupt bits with I_STAT and I_MASK.
#include <cstdint>

constexpr uint32_t CAUSE_BD = 0x80000000;
constexpr uint32_t SR_ISOLATE_CACHE = 0x00010000;
constexpr uint32_t EXCEPTION_VECTOR = 0x80000080;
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
void cpuException(uint32_t cause);
void cpuCheckIrq();
void cpuRfe();
// Exception codes (CAUSE bits 2-6) of the faults the machine reports.
enum ExceptionCode : uint32_t {
    EXC_ADDRESS_LOAD = 4,
    EXC_ADDRESS_STORE = 5,
    EXC_BUS_FETCH = 6,
    EXC_BUS_DATA = 7,
    EXC_BREAK = 9,
    EXC_RESERVED = 10,
};
// A fault that no program can handle in this machine (address and bus errors,
// reserved instructions): CAUSE, EPC and BadVaddr are set as the R3000A sets
// them, then the run stops through cpuStopUnhandled.
[[noreturn]] void cpuFault(uint32_t code, uint32_t badAddress);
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
