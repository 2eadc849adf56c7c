// Rasterizer throughput: packets handed straight to the packet dispatcher, as the
// ports and the linked-list walker do, reported as pixels written per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/settings.h"
#include "gpu/api.h"
#include "gpu/raster/accurate.h"
#include "gpu/table.h"

namespace {

constexpr uint32_t SENTINEL = 0x12345678;
constexpr uint32_t PAGE4 = 8;                  // 4-bit page at VRAM x 512
constexpr uint32_t PAGE15 = 8 | (2 << 7);      // 15-bit page at VRAM x 512
constexpr uint32_t CLUT = (480u << 6);         // CLUT at (0, 480)

void dispatch(std::vector<uint32_t>& packet) { gpuPacket(packet.data(), static_cast<uint32_t>(packet.size())); }

// A GPU with a full drawing area, a 4-bit texture in vram, its CLUT and a
// 15-bit texture in the surface.
void machine()
{
    static bool ready = false;
    if (ready)
        return;
    ready = true;
    gpuInit();
    std::vector<uint32_t> area = { 0xE3000000 }, corner = { 0xE4000000 | (511u << 10) | 1023 };
    dispatch(area);
    dispatch(corner);
    for (int y = 0; y < 256; y++)
        for (int x = 512; x < 576; x++) {
            gpu->vram[y][x] = static_cast<uint16_t>(0x1234 + x * 7 + y * 3) | 0x1111;
            *surfacePixel(x, y) = 0x00404040 + static_cast<uint32_t>((x ^ y) & 0x3F);
        }
    for (int y = 0; y < 256; y++)
        for (int x = 576; x < 768; x++)
            *surfacePixel(x, y) = 0x00404040 + static_cast<uint32_t>((x + y) & 0x3F);
    for (int i = 0; i < 16; i++)
        *surfacePixel(i, 480) = 0x00202020 * static_cast<uint32_t>(i + 1) | 0x00000001;
    // The console's rules read the 15-bit texels and the CLUT from the
    // 16-bit form: the same values there (the fast rules read the surface).
    for (int y = 0; y < 256; y++)
        for (int x = 576; x < 768; x++)
            gpu->vram[y][x] = surfaceToVram(*surfacePixel(x, y));
    for (int i = 0; i < 16; i++)
        gpu->vram[480][i] = surfaceToVram(*surfacePixel(i, 480));
}

// Pixels one packet writes: drawn once over a sentinel surface.
int64_t pixelsOf(std::vector<uint32_t>& packet)
{
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 512; x++)
            *surfacePixel(x, y) = SENTINEL;
    dispatch(packet);
    accurateSurfaceSync();
    int64_t count = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 512; x++)
            count += *surfacePixel(x, y) != SENTINEL;
    return count;
}

void run(benchmark::State& state, std::vector<uint32_t> packet, uint32_t mode)
{
    machine();
    std::vector<uint32_t> setMode = { 0xE1000000 | mode };
    dispatch(setMode);
    int64_t pixels = pixelsOf(packet);
    for (auto _ : state)
        dispatch(packet);
    state.SetItemsProcessed(state.iterations() * pixels);
    state.counters["pixels"] = static_cast<double>(pixels);
}

void BM_TriangleFlat(benchmark::State& state)
{
    run(state, { 0x20408020, 0x00000000, 0x000001FF, 0x01DF0000 }, 0);
}

void BM_TriangleGouraud(benchmark::State& state)
{
    run(state, { 0x30FF0000, 0x00000000, 0x0000FF00, 0x000001FF, 0x000000FF, 0x01DF0000 }, 0);
}

void BM_TriangleTextured4(benchmark::State& state)
{
    run(state,
        { 0x24808080, 0x00000000, (CLUT << 16) | 0x0000, 0x000001FF, (PAGE4 << 16) | 0x00FF, 0x01DF0000, 0xFF00 },
        0);
}

void BM_TriangleTextured15(benchmark::State& state)
{
    run(state,
        { 0x24808080, 0x00000000, (CLUT << 16) | 0x0000, 0x000001FF, (PAGE15 << 16) | 0x00FF, 0x01DF0000, 0xFF00 },
        PAGE15);
}

// Textured spans that modulate (a colour other than 128 in each
// component), and gouraud-textured ones.
void BM_TriangleTextured4Modulated(benchmark::State& state)
{
    run(state,
        { 0x24C06040, 0x00000000, (CLUT << 16) | 0x0000, 0x000001FF, (PAGE4 << 16) | 0x00FF, 0x01DF0000, 0xFF00 },
        0);
}

void BM_TriangleTextured15Modulated(benchmark::State& state)
{
    run(state,
        { 0x24C06040, 0x00000000, (CLUT << 16) | 0x0000, 0x000001FF, (PAGE15 << 16) | 0x00FF, 0x01DF0000, 0xFF00 },
        PAGE15);
}

void BM_TriangleGouraudTextured4(benchmark::State& state)
{
    run(state,
        { 0x34808080, 0x00000000, (CLUT << 16) | 0x0000, 0x0000FF00, 0x000001FF, (PAGE4 << 16) | 0x00FF, 0x00FF0000,
          0x01DF0000, 0xFF00 },
        0);
}

void BM_RectFlat(benchmark::State& state) { run(state, { 0x60408020, 0x00000000, 0x01E00200 }, 0); }
void BM_RectSemi(benchmark::State& state) { run(state, { 0x62408020, 0x00000000, 0x01E00200 }, 0); }

void BM_Sprite4(benchmark::State& state)
{
    run(state, { 0x64808080, 0x00000000, (CLUT << 16) | 0x0000, 0x01000100 }, PAGE4);
}

void BM_Sprite15(benchmark::State& state)
{
    run(state, { 0x64808080, 0x00000000, (CLUT << 16) | 0x0000, 0x01000100 }, PAGE15);
}

}

BENCHMARK(BM_TriangleFlat);
BENCHMARK(BM_TriangleGouraud);
BENCHMARK(BM_TriangleTextured4);
BENCHMARK(BM_TriangleTextured15);
BENCHMARK(BM_TriangleTextured4Modulated);
BENCHMARK(BM_TriangleTextured15Modulated);
BENCHMARK(BM_TriangleGouraudTextured4);
BENCHMARK(BM_RectFlat);
BENCHMARK(BM_RectSemi);
BENCHMARK(BM_Sprite4);
BENCHMARK(BM_Sprite15);

namespace {

// The same packets drawn by the console's rules (--accurate).
void accurate(benchmark::State& state, void (*bench)(benchmark::State&))
{
    settings.accurate = true;
    bench(state);
    settings.accurate = false;
}

void BM_TriangleFlatAccurate(benchmark::State& state) { accurate(state, BM_TriangleFlat); }
void BM_TriangleGouraudAccurate(benchmark::State& state) { accurate(state, BM_TriangleGouraud); }
void BM_TriangleTextured4Accurate(benchmark::State& state) { accurate(state, BM_TriangleTextured4); }
void BM_TriangleTextured15Accurate(benchmark::State& state) { accurate(state, BM_TriangleTextured15); }
void BM_Sprite4Accurate(benchmark::State& state) { accurate(state, BM_Sprite4); }
void BM_Sprite15Accurate(benchmark::State& state) { accurate(state, BM_Sprite15); }

}

BENCHMARK(BM_TriangleFlatAccurate);
BENCHMARK(BM_TriangleGouraudAccurate);
BENCHMARK(BM_TriangleTextured4Accurate);
BENCHMARK(BM_TriangleTextured15Accurate);
BENCHMARK(BM_Sprite4Accurate);
BENCHMARK(BM_Sprite15Accurate);
