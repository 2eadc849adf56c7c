// GTE command throughput in both arithmetics: the commands a 3D program
// issues most per polygon, run straight through gteCommand.
#include <benchmark/benchmark.h>

#include "app/settings.h"
#include "gte/api.h"

namespace {

// Registers are loaded once per process, then each benchmark issues one command word over and
// over, under the arithmetic its argument picks. Later benchmarks start from whatever data
// registers the earlier commands left behind.
constexpr uint32_t RTPT = 0x0280030, NCDT = 0x0F80416, MVMVA_RTV0TR = 0x0480012;

void machine()
{
    static bool ready = false;
    if (ready)
        return;
    ready = true;
    gteInit();
    for (uint32_t reg : { 0u, 2u, 4u, 8u, 10u, 12u, 16u, 18u, 20u })
        gteWriteCtrl(reg, 0x0C00);
    gteWriteCtrl(1, 0x02000100);
    gteWriteCtrl(7, 0x2000);
    gteWriteCtrl(24, 160 << 16);
    gteWriteCtrl(25, 120 << 16);
    gteWriteCtrl(26, 0x200);
    gteWriteCtrl(27, static_cast<uint32_t>(-0x80) & 0xFFFF);
    gteWriteCtrl(28, 0x1400000);
    gteWriteCtrl(21, 0x800);
    gteWriteData(6, 0x30804020);
    gteWriteData(8, 0x400);
    // Vector n fills data registers 2n and 2n+1, so n = 2 puts 0x01200220 in register 4 and 0x0380
    // in register 5.
    for (uint32_t n = 0; n < 3; n++) {
        gteWriteData(2 * n, 0x01000200 + n * 0x00100010);
        gteWriteData(2 * n + 1, 0x0300 + n * 0x40);
    }
}

void run(benchmark::State& state, uint32_t word, bool accurate)
{
    machine();
    bool saved = settings.accurate;
    // The setting is global, so the old value goes back after the loop; otherwise the choice would
    // carry into the next benchmark.
    settings.accurate = accurate;
    for (auto _ : state) {
        gteCommand(word);
        benchmark::DoNotOptimize(gte->data[22]);
    }
    settings.accurate = saved;
    state.SetItemsProcessed(state.iterations());
}

void BM_GteRtpt(benchmark::State& state) { run(state, RTPT, state.range(0) != 0); }
void BM_GteNcdt(benchmark::State& state) { run(state, NCDT, state.range(0) != 0); }
void BM_GteMvmva(benchmark::State& state) { run(state, MVMVA_RTV0TR, state.range(0) != 0); }

}

// Argument 0: the fast arithmetic; 1: --accurate.
BENCHMARK(BM_GteRtpt)->Arg(0)->Arg(1);
BENCHMARK(BM_GteNcdt)->Arg(0)->Arg(1);
BENCHMARK(BM_GteMvmva)->Arg(0)->Arg(1);
