// GPU linked lists and the host time they may cost: a list made from the
// input, its polygon and line vertices biased far outside VRAM, walked by
// DMA. The work must stay bounded by what the console can draw: at most 512
// row visits per primitive edge. A list whose polygons all fall outside VRAM
// (no row walked) and that has no line, rectangle or fill draws nothing, and
// under libFuzzer it may take at most a second of host time however large
// and many its primitives are; lists that draw cost what their pixels cost.
#include <chrono>
#include <vector>

#include "app/memmap.h"
#include "app/stop.h"
#include "dma/api.h"
#include "fuzz_machine.h"
#include "gpu/api.h"
#include "gpu/raster/line.h"
#include "gpu/raster/pixel.h"
#include "gpu/raster/polygon.h"
#include "gpu/raster/rect.h"
#include "gpu/table.h"

namespace {

constexpr uint32_t LIST_AREA = 0x00100000;
constexpr uint32_t MAX_NODES = 2048;
constexpr uint32_t VRAM_ROWS = 512;
// Edges walked per primitive: a quadrilateral is two triangles.
constexpr uint64_t EDGES_PER_PRIMITIVE = 6;
constexpr double MOST_SECONDS = 1.0;

// Coordinates far off, at the edges of the signed 11-bit range, or plain.
uint32_t vertex(FuzzInput& input)
{
    static const uint16_t far[] = { 0x0400, 0x03FF, 0xFC00, 0x7FFF, 0x8000, 0xF800, 0x07FF, 0 };
    uint8_t kind = input.u8();
    uint16_t x = kind & 1 ? far[input.u8() % 8] : input.u16();
    uint16_t y = kind & 2 ? far[input.u8() % 8] : input.u16();
    return x | (static_cast<uint32_t>(y) << 16);
}

// One node: a drawing command (polygons and lines mostly) whose further
// words are vertices or input words.
void node(std::vector<uint32_t>& list, FuzzInput& input)
{
    uint32_t command = 0x20 + input.u8() % 0x60;
    uint32_t words = 1 + input.u8() % 12;
    list.push_back(words << 24);
    list.push_back((command << 24) | (input.u32() & 0xFFFFFF));
    for (uint32_t i = 1; i < words; i++)
        list.push_back(input.u8() & 1 ? vertex(input) : input.u32());
}

uint64_t packetsSince(const std::array<uint32_t, 256>& before, int first, int end)
{
    uint64_t count = 0;
    for (int code = first; code < end; code++)
        count += gpu->packetCount[code] - before[code];
    return count;
}

}

FUZZ_TARGET(gpu_list)
{
    FuzzInput input(data, size);
    uint32_t nodes = 1 + input.u16() % MAX_NODES;
    uint32_t repeat = 1 + input.u8() % 8;
    std::vector<uint32_t> list;
    std::vector<uint32_t> starts;
    FuzzInput body = input;
    for (uint32_t n = 0; n < nodes && list.size() < 0x30000; n++) {
        if (input.empty())
            input = body;
        starts.push_back(static_cast<uint32_t>(list.size()));
        node(list, input);
    }
    for (size_t n = 0; n < starts.size(); n++) {
        uint32_t next = n + 1 < starts.size() ? LIST_AREA + 4 * starts[n + 1] : 0x00FFFFFF;
        list[starts[n]] = (list[starts[n]] & 0xFF000000) | next;
    }

    FuzzMachine machine;
    memcpy(mapPointer(0x80000000 | LIST_AREA), list.data(), list.size() * 4);
    ps1GPUwr32r1810(0x1810, 0xE3000000);
    ps1GPUwr32r1810(0x1810, 0xE4000000 | (511 << 10) | 1023);
    std::array<uint32_t, 256> counted = gpu->packetCount;
    uint64_t visits = gpu->spanEdgeVisits;
    auto start = std::chrono::steady_clock::now();
    for (uint32_t r = 0; r < repeat; r++)
        fuzzSendList(LIST_AREA);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uint64_t primitives = packetsSince(counted, 0x20, 0x80);
    bool drawsOnlyPolygons = packetsSince(counted, 0x40, 0x80) == 0 && packetsSince(counted, 0x02, 0x03) == 0;
    uint64_t walked = gpu->spanEdgeVisits - visits;
    FUZZ_CHECK(walked <= primitives * EDGES_PER_PRIMITIVE * 2 * VRAM_ROWS,
               "%llu edge row visits for %llu primitives", static_cast<unsigned long long>(walked),
               static_cast<unsigned long long>(primitives));
    FUZZ_CHECK(!fuzzHostTimeChecked || !drawsOnlyPolygons || walked > 0 || seconds <= MOST_SECONDS,
               "%u walks of a %zu-word list that draws nothing took %.2f s", repeat, list.size(), seconds);
}
