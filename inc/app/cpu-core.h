#pragma once

// The R3000A CPU: its record, the instruction decoder tables and the
// instruction-at-a-time step. Coprocessor 0, the exception entry and the
// interrupt controller are in app/cpu-cop0.h, the disassembler in
// app/cpu-disasm.h; both come with this header.

#include <array>
#include <cstdint>
#include <cstring>

#include "app/cpu-cop0.h"
#include "app/cpu-disasm.h"
#include "app/memmap.h"
#include "app/stop.h"
#include "gen/sched.h"

constexpr int32_t SYSTEM_CLOCK = 33868800;
// System cycles an instruction step is counted as.
constexpr uint32_t CPU_CYCLES_PER_STEP = 3;
// The most cycles of waiting one synchronisation hands on; more waits for the
// next one.
constexpr uint32_t CPU_STALL_STEP = 1u << 24;

enum Cp0Register : int {
    CP0_BPC = 3,
    CP0_BADVADDR = 8,
    CP0_SR = 12,
    CP0_CAUSE = 13,
    CP0_EPC = 14,
    CP0_PRID = 15,
};

struct ps1CPU {
    // Cycles counted at the run loop's synchronisations since the run began;
    // cycles of the runs before it (the boot) in cyclesBefore.
    uint64_t cycles;
    uint64_t cyclesBefore;
    uint32_t pc;
    uint32_t slice;
    // Cycles the CPU waited inside an access (a DMA transfer, a busy GPU),
    // counted as elapsed at the next synchronisation.
    uint32_t stall;
    uint32_t cp0[32];
    uint32_t gpr[32];
    uint32_t hi;
    uint32_t lo;
    uint32_t istat;
    uint32_t imask;
    Scheduler* sched;
    // When set, the run loops step one instruction at a time (a debugger's
    // exact single steps and breakpoints); checked once per block. A reset
    // keeps it.
    bool stepwise;
    // Set while a delay slot runs that can raise an exception (CAUSE.BD is
    // set then too, but after an exception BD is the exception's record).
    bool delaySlot;
};

// The one CPU, reached directly by the devices.
extern ps1CPU* cpu;

int cpuInit();
int cpuTerm();
int cpuReset();

// The system cycle of the executing instruction's end, counted from the
// machine's creation (through every run): what a device reads as "now".
// The run loop's synchronisations count whole slices; this adds the steps
// of the slice so far, from either interpreter.
uint64_t cpuCycleNow();
// A run begins counting cycles again; the counters' clock goes on.
void cpuRestartCycleCount();

using CpuOpHandler = void (*)(uint32_t word);
// Dispatch on the primary opcode, the top six bits of the word.
extern const std::array<CpuOpHandler, 64> cpuPrimary;

// Keeps a fetch word-aligned and inside its page's backing.
constexpr uint32_t CPU_FETCH_MASK = (MAP_PAGE_SIZE - 1) & ~3u;

// The CPU waits `cycles` more: emulated time moves on by them at the next
// synchronisation, and every event due meanwhile happens there.
inline void cpuStall(uint64_t cycles)
{
    uint64_t total = cpu->stall + cycles;
    cpu->stall = total < UINT32_MAX ? static_cast<uint32_t>(total) : UINT32_MAX;
}

// The emulated time at the last synchronisation with the waiting since: the
// same at every instruction whether blocks or single steps run (the steps
// since are left out, as a block counts them only when it lands).
inline uint64_t cpuNow() { return cpu->cycles + cpu->stall; }

// Code runs from RAM, the BIOS and expansion region 1: a fetch from the I/O
// page (the scratchpad included) or an unmapped one is a bus error, from an
// unaligned pc an address error.
inline bool cpuFetchable(uint32_t pc, const uint8_t* page)
{
    return page && !(pc & 3) && page != memBlock + MEM_IO_OFFSET;
}
[[noreturn]] void cpuFetchFault();

// One instruction: fetch through mapGT and dispatch; an exception it raises
// goes on to the caller (a delay slot's to its branch). Inline so that the
// run loops keep the table addresses and the record pointer in registers
// instead of paying a call per instruction.
inline void cpuExecute()
{
    cpu->slice++;
    uint32_t pc = cpu->pc;
    const uint8_t* page = mapGT[pc >> 19];
    if (!cpuFetchable(pc, page)) [[unlikely]]
        cpuFetchFault();
    uint32_t word;
    memcpy(&word, page + (pc & CPU_FETCH_MASK), sizeof word);
    cpuPrimary[word >> 26](word);
}

// One instruction, with the exception it raises taken.
inline void cpuStep()
{
    try {
        cpuExecute();
    } catch (const GuestException& exception) {
        cpuEnterException(exception);
    }
}
