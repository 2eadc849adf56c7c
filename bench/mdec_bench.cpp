// Motion decoder throughput: a coded 320x240 picture decoded to 15-bit
// pixels through the DMA side, as a movie player feeds it frame by frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "mdec/api.h"
#include "support/mdec_codec.h"

namespace {

using namespace mdec_codec;

// One synthetic picture is encoded up front, and the timed loop only feeds the coded words in and
// drains the pixels. The quantiser and scale tables go in once before the loop, since decoding
// depends on them. All transfers share one 2 MB buffer with separate places for tables, coded
// frame and output.
constexpr int WIDTH = 320, HEIGHT = 240;

void BM_MdecFrame15(benchmark::State& state)
{
    // The library may call this function several times while it settles on an iteration count, so
    // an existing decoder is kept.
    if (!mdec)
        mdecInit();
    Tables tables = defaultTables();
    std::vector<Rgb> picture;
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++)
            picture.push_back({ (x * 3 + y) % 256, (y * 2) % 256, ((x ^ y) * 5) % 256 });
    std::vector<uint32_t> words = toWords(encodeColour(picture, WIDTH, HEIGHT, tables, 2));
    std::vector<uint8_t> ram(0x200000);
    std::vector<uint32_t> tablesIn = { 0x40000001 };
    // Four table bytes per word, lowest index in the low byte. The last is widened to unsigned
    // first, because shifting a byte of 128 or more by 24 would reach the sign bit of an int.
    for (int i = 0; i < 64; i += 4)
        tablesIn.push_back(tables.luma[i] | tables.luma[i + 1] << 8 | tables.luma[i + 2] << 16 | uint32_t { tables.luma[i + 3] } << 24);
    for (int i = 0; i < 64; i += 4)
        tablesIn.push_back(tables.colour[i] | tables.colour[i + 1] << 8 | tables.colour[i + 2] << 16 | uint32_t { tables.colour[i + 3] } << 24);
    tablesIn.push_back(0x60000000);
    for (int i = 0; i < 64; i += 2)
        tablesIn.push_back(static_cast<uint16_t>(tables.scale[i]) | uint32_t { static_cast<uint16_t>(tables.scale[i + 1]) } << 16);
    memcpy(ram.data(), tablesIn.data(), 4 * tablesIn.size());
    mdecDmaIn(ram.data(), 0, static_cast<uint32_t>(tablesIn.size()));
    // Decode, 15-bit depth.
    std::vector<uint32_t> frame = { (1u << 29) | (3u << 27) | static_cast<uint32_t>(words.size()) };
    frame.insert(frame.end(), words.begin(), words.end());
    memcpy(ram.data() + 0x10000, frame.data(), 4 * frame.size());
    // Two 16-bit pixels per word: 320 * 240 / 2 = 38400 words, which end at 0x125800, clear of the
    // coded frame that every iteration reads again.
    uint32_t outWords = WIDTH * HEIGHT / 2;
    for (auto _ : state) {
        mdecDmaIn(ram.data(), 0x10000, static_cast<uint32_t>(frame.size()));
        mdecDmaOut(ram.data(), 0x100000, outWords);
        benchmark::DoNotOptimize(ram[0x100000]);
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MdecFrame15)->Unit(benchmark::kMillisecond);

}
