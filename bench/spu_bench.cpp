// Sound mixing cost in both modes: 24 voices keyed on over looped samples,
// mixed frame by frame through spuMix. Under --accurate every voice runs its
// envelope, its interpolation and its reverb send, with the reverb unit on.
#include <benchmark/benchmark.h>

#include <cstring>

#include "app/cpu-core.h"
#include "app/settings.h"
#include "spu/api.h"
#include "spu/mix.h"

namespace {

constexpr uint32_t SAMPLE_AT = 0x1000, SAMPLE_BLOCKS = 16;
// The "Hall" preset of the console's documentation, at the top of sound RAM.
constexpr uint16_t HALL[32] = {
    0x01A5, 0x0139, 0x6000, 0x5000, 0x4C00, 0xB800, 0xBC00, 0xC000, 0x6000, 0x5C00, 0x15BA,
    0x11BB, 0x14C2, 0x10BD, 0x11BC, 0x0DC1, 0x11C0, 0x0DC3, 0x0DC0, 0x09C1, 0x0BC4, 0x07C1,
    0x0A00, 0x06CD, 0x09C2, 0x05C1, 0x05C0, 0x041A, 0x0274, 0x013A, 0x8000, 0x8000,
};
constexpr uint32_t HALL_SIZE = 0xADE0;
constexpr int WARM_UP_FRAMES = 20000;

void silence(int32_t& left, int32_t& right) { left = right = 0; }

void control(uint32_t offset, uint32_t value) { ps1SPUwr16control(offset, value); }
void voiceWrite(int v, uint32_t r, uint32_t value) { ps1SPUwr16voice(0x1C00 + 16 * static_cast<uint32_t>(v) + r, value); }

// The SPU record alone, set up as a program would: a looped sample of
// varied blocks, every voice keyed on at its own pitch and envelope.
// Not inlined, so that a profile tells its frames from the measured ones.
[[gnu::noinline]] void machine()
{
    static bool ready = false;
    if (ready)
        return;
    ready = true;
    // The register handlers log the CPU's pc; no scheduler is needed.
    if (!cpu)
        cpu = new ps1CPU {};
    spu = new ps1SPU {};
    spu->cdAudio = silence;
    spuExactInit();
    adpcmBuild();
    for (uint32_t b = 0; b < SAMPLE_BLOCKS; b++) {
        uint8_t* block = spu->soundRam + SAMPLE_AT + 16 * b;
        block[0] = static_cast<uint8_t>((b % 5) << 4 | (b % 9));
        // Loop start with the repeat bit: the default voices take their loop
        // address only from both bits (without them they would run on
        // through sound RAM and end there, differently for every run's
        // length); the console's voices ignore the repeat bit before an end.
        block[1] = b == 0 ? 6 : b == SAMPLE_BLOCKS - 1 ? 3 : 0;
        for (int i = 2; i < 16; i++)
            block[i] = static_cast<uint8_t>(b * 37 + static_cast<uint32_t>(i) * 11);
    }
    control(0x1D80, 0x3FFF);
    control(0x1D82, 0x3FFF);
    control(0x1D84, 0x3000);
    control(0x1D86, 0x3000);
    control(0x1DA2, (0x80000 - HALL_SIZE) / 8);
    for (uint32_t r = 0; r < 32; r++)
        ps1SPUwr16reverb(0x1DC0 + 2 * r, HALL[r]);
    control(0x1D98, 0xFFFF);
    control(0x1D9A, 0x00FF);
    control(0x1DAA, 0xC080);
    for (int v = 0; v < SPU_VOICES; v++) {
        voiceWrite(v, 0x0, 0x0800 + static_cast<uint32_t>(v) * 16);
        voiceWrite(v, 0x2, 0x0A00 - static_cast<uint32_t>(v) * 16);
        voiceWrite(v, 0x4, 0x0800 + static_cast<uint32_t>(v) * 0x60);
        voiceWrite(v, 0x6, SAMPLE_AT / 8);
        voiceWrite(v, 0x8, 0x8A47 + static_cast<uint32_t>(v % 4) * 0x10);
        // Sustain: exponential increase stepping every frame, so the voices
        // sound at full level (a decreasing sustain would have them all at
        // level 0 before the measured frames).
        voiceWrite(v, 0xA, 0x88C9);
    }
    control(0x1D88, 0xFFFF);
    control(0x1D8A, 0x00FF);
    // Past the attacks and decays: the voices measured in their sustains.
    bool saved = settings.accurate;
    for (bool accurate : { false, true }) {
        settings.accurate = accurate;
        for (int frame = 0; frame < WARM_UP_FRAMES; frame++)
            spuMix(nullptr);
    }
    settings.accurate = saved;
}

// Argument 2: under --accurate with voices 8-23 released to silence, as
// between the notes of a tune.
void BM_SpuMix(benchmark::State& state)
{
    machine();
    bool saved = settings.accurate;
    settings.accurate = state.range(0) != 0;
    if (state.range(0) == 2) {
        control(0x1D8C, 0xFF00);
        control(0x1D8E, 0x00FF);
        for (int v = 8; v < SPU_VOICES; v++)
            voiceWrite(v, 0xC, 0);
    }
    for (auto _ : state) {
        spuMix(nullptr);
        benchmark::DoNotOptimize(spu->outBuf[0][0]);
    }
    settings.accurate = saved;
    state.SetItemsProcessed(state.iterations());
}

}

// Argument 0: the default voices; 1: --accurate. Items are output frames.
BENCHMARK(BM_SpuMix)->Arg(0)->Arg(1)->Arg(2);
