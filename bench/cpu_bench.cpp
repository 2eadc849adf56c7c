// Guest instructions per second of the CPU, driven through the run loop the
// machine uses (runSlice: blocks, synchronisations every 24 instructions),
// and once one instruction at a time, the reference interpreter.
#include <benchmark/benchmark.h>

#include <cstring>
#include <initializer_list>

#include "app/api.h"
#include "app/cpu-block.h"
#include "app/cpu-core.h"
#include "app/memmap.h"

namespace {

constexpr uint32_t CODE = 0x80010000;
constexpr int SLICE_CYCLES = 677376;

enum : uint32_t { ZERO = 0, T0 = 8, T1 = 9, T2 = 10, T3 = 11, T4 = 12, A0 = 4, A1 = 5, SP = 29, RA = 31 };

constexpr uint32_t rType(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sh = 0)
{
    return rs << 21 | rt << 16 | rd << 11 | sh << 6 | funct;
}
constexpr uint32_t iType(uint32_t op, uint32_t rs, uint32_t rt, int32_t imm)
{
    return op << 26 | rs << 21 | rt << 16 | (static_cast<uint32_t>(imm) & 0xFFFF);
}
constexpr uint32_t jType(uint32_t op, uint32_t target) { return op << 26 | ((target >> 2) & 0x03FFFFFF); }

// ALU work, word and byte traffic and a backward branch with a filled delay
// slot; the counter never reaches zero within a benchmark run.
constexpr uint32_t ALU_LOOP[] = {
    iType(15, ZERO, A0, 0x8002), // lui a0, 0x8002
    iType(35, A0, T1, 0), // loop: lw t1, 0(a0)
    iType(9, T1, T1, 1), // addiu t1, t1, 1
    iType(43, A0, T1, 0), // sw t1, 0(a0)
    rType(33, T2, T1, T2), // addu t2, t2, t1
    rType(38, T2, T1, T3), // xor t3, t2, t1
    rType(0, ZERO, T3, T3, 3), // sll t3, t3, 3
    iType(36, A0, T4, 5), // lbu t4, 5(a0)
    rType(37, T2, T4, T2), // or t2, t2, t4
    iType(12, T3, T3, 0x0FF0), // andi t3, t3, 0x0ff0
    rType(43, T3, T2, T4), // sltu t4, t3, t2
    iType(40, A0, T4, 8), // sb t4, 8(a0)
    iType(9, T0, T0, 1), // addiu t0, t0, 1
    iType(5, T0, ZERO, -13), // bne t0, zero, loop
    iType(9, A1, A1, 1), // addiu a1, a1, 1 (delay slot)
    jType(2, CODE + 4), // j loop
    0,
};

// Calls and returns through JAL / JR with a stack push and pop.
constexpr uint32_t CALL_LOOP[] = {
    iType(15, ZERO, SP, 0x8003), // lui sp, 0x8003
    jType(3, CODE + 0x40), // loop: jal function
    iType(9, T0, T0, 1), // addiu t0, t0, 1
    jType(2, CODE + 4), // j loop
    0,
};
constexpr uint32_t CALL_FUNCTION[] = {
    iType(9, SP, SP, -8), // addiu sp, sp, -8
    iType(43, SP, RA, 4), // sw ra, 4(sp)
    rType(33, T1, T0, T1), // addu t1, t1, t0
    iType(35, SP, RA, 4), // lw ra, 4(sp)
    rType(8, RA, 0, 0), // jr ra
    iType(9, SP, SP, 8), // addiu sp, sp, 8 (delay slot)
};

// A branch to itself with one instruction in its delay slot.
constexpr uint32_t SELF_LOOP[] = {
    iType(4, ZERO, ZERO, -1), // loop: beq zero, zero, loop
    iType(9, T0, T0, 1), // addiu t0, t0, 1 (delay slot)
};

// I_STAT polled for the vertical blank, which never comes here: no device
// raises it.
constexpr uint32_t ISTAT_LOOP[] = {
    iType(15, ZERO, A0, 0x1F80), // lui a0, 0x1f80
    iType(35, A0, T1, 0x1070), // loop: lw t1, 0x1070(a0)
    0, // nop (load delay)
    iType(12, T1, T1, 1), // andi t1, t1, 1
    iType(4, T1, ZERO, -4), // beq t1, zero, loop
    0, // nop (delay slot)
};

void noop(SchedEvent*) {}

void place(uint32_t address, const uint32_t* words, size_t count)
{
    memcpy(mapPointer(address), words, count * sizeof *words);
}

template <size_t N>
void place(uint32_t address, const uint32_t (&words)[N])
{
    place(address, words, N);
}

void runGuest(benchmark::State& state, void (*load)(), bool stepwise)
{
    mapInit();
    cpuInit();
    schedAdd(cpu->sched, "SPU", 44100.0f, 1, noop);
    load();
    cpuCodeWritten(CODE, 0x100);
    cpu->pc = CODE;
    cpu->cycles = 0;
    cpu->stepwise = stepwise;
    for (auto _ : state)
        runSlice(SLICE_CYCLES);
    double executed = static_cast<double>(cpu->cycles / 3);
    state.SetItemsProcessed(static_cast<int64_t>(executed));
    state.counters["guest_ips"] = benchmark::Counter(executed, benchmark::Counter::kIsRate);
    cpuTerm();
    mapTerm();
}

void loadAluLoop() { place(CODE, ALU_LOOP); }

void loadCallLoop()
{
    place(CODE, CALL_LOOP);
    place(CODE + 0x40, CALL_FUNCTION);
}

void loadSelfLoop() { place(CODE, SELF_LOOP); }
void loadIstatLoop() { place(CODE, ISTAT_LOOP); }

void BM_AluLoadStoreLoop(benchmark::State& state) { runGuest(state, loadAluLoop, false); }
void BM_BranchToSelfLoop(benchmark::State& state) { runGuest(state, loadSelfLoop, false); }
void BM_IstatPollLoop(benchmark::State& state) { runGuest(state, loadIstatLoop, false); }
void BM_CallReturnLoop(benchmark::State& state) { runGuest(state, loadCallLoop, false); }
void BM_AluLoadStoreLoopStepwise(benchmark::State& state) { runGuest(state, loadAluLoop, true); }

}

BENCHMARK(BM_AluLoadStoreLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallReturnLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BranchToSelfLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IstatPollLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AluLoadStoreLoopStepwise)->Unit(benchmark::kMillisecond);
