#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "app/memmap.h"
#include "app/stop.h"
#include "gen/sched.h"

constexpr int32_t SYSTEM_CLOCK = 33868800;

enum Cp0Register : int {
    CP0_BPC = 3,
    CP0_BADVADDR = 8,
    CP0_SR = 12,
    CP0_CAUSE = 13,
    CP0_EPC = 14,
    CP0_PRID = 15,
};

struct ps1CPU {
    uint64_t cycles;
    uint32_t pc;
    uint32_t slice;
    uint32_t cp0[32];
    uint32_t gpr[32];
    uint32_t hi;
    uint32_t lo;
    uint32_t istat;
    uint32_t imask;
    Scheduler* sched;
};

// The one CPU, reached directly by the devices.
extern ps1CPU* cpu;

int cpuInit();
int cpuTerm();
int cpuReset();

using CpuOpHandler = void (*)(uint32_t word);
// Dispatch on the primary opcode, the top six bits of the word.
extern const std::array<CpuOpHandler, 64> cpuPrimary;

// What a fetch from an unmapped page yields: its opcode is unassigned.
constexpr uint32_t CPU_UNMAPPED_FETCH = 0xDEADADDE;
// Keeps a fetch word-aligned and inside its page's backing whatever JR left
// in pc: the low two bits of the address are ignored.
constexpr uint32_t CPU_FETCH_MASK = (MAP_PAGE_SIZE - 1) & ~3u;

// One instruction: fetch through mapGT and dispatch. Inline so that the run
// loops keep the table addresses and the record pointer in registers instead
// of paying a call per instruction.
inline void cpuStep()
{
    cpu->slice++;
    uint32_t pc = cpu->pc;
    uint32_t word = CPU_UNMAPPED_FETCH;
    if (const uint8_t* page = mapGT[pc >> 19]) [[likely]]
        memcpy(&word, page + (pc & CPU_FETCH_MASK), sizeof word);
    cpuPrimary[word >> 26](word);
}

constexpr uint32_t CAUSE_BD = 0x80000000;
constexpr uint32_t SR_ISOLATE_CACHE = 0x00010000;
constexpr uint32_t EXCEPTION_VECTOR = 0x80000080;
constexpr uint32_t CAUSE_SYSCALL = 0x20;
constexpr uint32_t CAUSE_INTERRUPT = 0x400;

// Coprocessor 0, exceptions and the interrupt controller.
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

// Disassembler: one line for an instruction word at an address, into out
// (at least 64 bytes).
int cpuDisasm(uint32_t pc, uint32_t word, char* out);

// Register names shared by the disassembler and the stop report.
extern const char* const cpuGprNames[32];
extern const char* const cpuCp0Names[32];
extern const char* const gteDataNames[32];
extern const char* const gteCtrlNames[32];
