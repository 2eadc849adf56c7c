// The GPU's drawing time. Every drawing primitive costs a setup time and a
// time per pixel of the area it covers inside the drawing area (its bounding
// box there, or its own area when smaller); fills and copies count their
// rectangle. The console's drawing times are not documented; these rates are
// set well above what it is believed to reach (about one pixel a video clock,
// 0.63 system cycles, and far longer for a polygon's setup), so that a
// program is never slower here than there.
#include "gpu/cost.h"

#include <algorithm>
#include <cstdlib>

#include "app/cpu-core.h"
#include "gpu/api.h"

namespace {

constexpr uint32_t SETUP_CYCLES = 16;
constexpr uint64_t PIXELS_PER_CYCLE = 4;
constexpr uint64_t TEXTURED_PIXELS_PER_CYCLE = 2;
constexpr uint64_t FILL_PIXELS_PER_CYCLE = 8;
constexpr uint32_t POLYLINE_WORD_CYCLES = 4;

// Fields of the command byte and of the words of a packet.
constexpr uint32_t CMD_TEXTURED = 0x04;
constexpr uint32_t CMD_QUAD = 0x08;
constexpr uint32_t CMD_GOURAUD = 0x10;
constexpr uint32_t CMD_POLYLINE = 0x08;
constexpr RegField RECT_SIZE { 3, 2 }; // of the command byte: variable, 1, 8, 16
constexpr RegField VERTEX_X { 0, 11 };
constexpr RegField VERTEX_Y { 16, 11 };
constexpr RegField SIZE_W { 0, 10 };
constexpr RegField SIZE_H { 16, 9 };

struct Point {
    int32_t x, y;
};

int32_t signed11(uint32_t value) { return static_cast<int32_t>(value << 21) >> 21; }

Point vertex(uint32_t word)
{
    return { signed11(VERTEX_X.get(word)) + gpu->drawOffX, signed11(VERTEX_Y.get(word)) + gpu->drawOffY };
}

// Pixels of the box from (x0, y0) to (x1, y1), both inclusive, inside the
// drawing area.
uint64_t boxInArea(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    int32_t left = std::max(x0, gpu->drawLeft);
    int32_t right = std::min(x1, gpu->drawRight);
    int32_t top = std::max(y0, gpu->drawTop);
    int32_t bottom = std::min(y1, gpu->drawBottom);
    if (left > right || top > bottom)
        return 0;
    return uint64_t(right - left + 1) * uint64_t(bottom - top + 1);
}

uint64_t trianglePixels(Point a, Point b, Point c)
{
    int64_t twice = std::llabs(int64_t(b.x - a.x) * (c.y - a.y) - int64_t(c.x - a.x) * (b.y - a.y));
    uint64_t box = boxInArea(std::min({ a.x, b.x, c.x }), std::min({ a.y, b.y, c.y }), std::max({ a.x, b.x, c.x }),
                             std::max({ a.y, b.y, c.y }));
    return std::min(static_cast<uint64_t>(twice / 2), box);
}

uint32_t cycles(uint64_t pixels, uint64_t perCycle)
{
    return SETUP_CYCLES + static_cast<uint32_t>(pixels / perCycle);
}

uint32_t polygonCycles(const uint32_t* packet, uint32_t command)
{
    uint32_t stride = 1 + ((command & CMD_TEXTURED) ? 1 : 0) + ((command & CMD_GOURAUD) ? 1 : 0);
    Point v[4];
    int count = (command & CMD_QUAD) ? 4 : 3;
    for (int i = 0; i < count; i++)
        v[i] = vertex(packet[1 + i * stride]);
    uint64_t pixels = trianglePixels(v[0], v[1], v[2]);
    if (count == 4)
        pixels += trianglePixels(v[1], v[2], v[3]);
    return cycles(pixels, (command & CMD_TEXTURED) ? TEXTURED_PIXELS_PER_CYCLE : PIXELS_PER_CYCLE);
}

uint32_t lineCycles(const uint32_t* packet, uint32_t command)
{
    Point a = vertex(packet[1]);
    Point b = vertex(packet[(command & CMD_GOURAUD) ? 3 : 2]);
    uint64_t length = static_cast<uint64_t>(std::max(std::abs(b.x - a.x), std::abs(b.y - a.y))) + 1;
    return cycles(length, PIXELS_PER_CYCLE);
}

uint32_t rectangleCycles(const uint32_t* packet, uint32_t command)
{
    static constexpr int32_t FIXED_SIZES[4] = { 0, 1, 8, 16 };
    Point at = vertex(packet[1]);
    bool textured = command & CMD_TEXTURED;
    int32_t size = FIXED_SIZES[RECT_SIZE.get(command)];
    uint32_t sizeWord = packet[textured ? 3 : 2];
    int32_t width = size ? size : static_cast<int32_t>(SIZE_W.get(sizeWord));
    int32_t height = size ? size : static_cast<int32_t>(SIZE_H.get(sizeWord));
    if (width == 0 || height == 0)
        return SETUP_CYCLES;
    uint64_t pixels = boxInArea(at.x, at.y, at.x + width - 1, at.y + height - 1);
    return cycles(pixels, textured ? TEXTURED_PIXELS_PER_CYCLE : PIXELS_PER_CYCLE);
}

// Fills and copies work on VRAM directly, outside the drawing area.
uint32_t vramRectangleCycles(uint32_t sizeWord, uint64_t perCycle)
{
    uint64_t width = SIZE_W.get(sizeWord);
    uint64_t height = SIZE_H.get(sizeWord);
    return cycles(width * height, perCycle);
}

}

uint32_t gpuDrawCycles(const uint32_t* packet)
{
    uint32_t command = packet[0] >> 24;
    if (command == 0x02)
        return vramRectangleCycles(packet[2], FILL_PIXELS_PER_CYCLE);
    if (command >= 0x20 && command < 0x40)
        return polygonCycles(packet, command);
    if (command >= 0x40 && command < 0x60 && !(command & CMD_POLYLINE))
        return lineCycles(packet, command);
    if (command >= 0x60 && command < 0x80)
        return rectangleCycles(packet, command);
    if (command >= 0x80 && command < 0xA0)
        return vramRectangleCycles(packet[3], PIXELS_PER_CYCLE);
    return 0;
}

namespace {

// The time now lies between the last synchronisation (cpuNow) and the most
// steps that may run before the next one. Drawing is taken to start at the
// earliest and to be looked at the latest: never slower than the console.
constexpr uint64_t UNCOUNTED_CYCLES = 24 * CPU_CYCLES_PER_STEP;

// A GPU driven on its own (without a CPU, as the rasterizer's tests and
// benchmarks drive it) keeps no time.
void busyFor(uint32_t cycles)
{
    if (cycles == 0 || !cpu)
        return;
    gpu->busyUntil = std::max(gpu->busyUntil, cpuNow()) + cycles;
}

}

void gpuTimeReset() { gpu->busyUntil = 0; }

void gpuCharge(const uint32_t* packet) { busyFor(gpuDrawCycles(packet)); }

void gpuChargePolyline(uint32_t words) { busyFor(SETUP_CYCLES + words * POLYLINE_WORD_CYCLES); }

bool gpuBusy() { return cpu && gpu->busyUntil > cpuNow() + UNCOUNTED_CYCLES; }

void gpuWaitIdle()
{
    if (!cpu)
        return;
    uint64_t latest = cpuNow() + UNCOUNTED_CYCLES;
    if (gpu->busyUntil > latest)
        cpuStall(gpu->busyUntil - latest);
}
