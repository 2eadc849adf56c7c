// The run's speed meter: per-field host time, instructions and GPU
// primitives, the half-second figures the window shows, and the plot of a
// whole run drawn with the project's PNG writer.
#include "app/meter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/cpu-core.h"
#include "app/settings.h"
#include "gen/timer.h"
#include "gpu/api.h"
#include "gpu/display.h"

namespace {

constexpr double METER_PERIOD_MS = 500;
constexpr double SYSTEM_CLOCK_HZ = 33868800.0;
// GP0 command bytes of the drawing primitives: polygons, lines, rectangles.
constexpr int FIRST_PRIMITIVE = 0x20;
constexpr int LAST_PRIMITIVE = 0x7F;

constexpr uint32_t METER_PANEL_HEIGHT = 100;
constexpr uint32_t METER_PLOT_HEIGHT = 2 * METER_PANEL_HEIGHT + 1;
constexpr uint32_t METER_PLOT_MAX_WIDTH = 4096;

constexpr uint32_t PLOT_BACKGROUND = 0x000000;
constexpr uint32_t PLOT_SEPARATOR = 0x606060;
constexpr uint32_t PLOT_HOST_TIME = 0x40C040;
constexpr uint32_t PLOT_LIMIT = 0xFF4040;
constexpr uint32_t PLOT_INSTRUCTIONS = 0x40A0FF;

// Where the counters stood at a point of the run.
struct MeterMark {
    uint64_t ticks;
    uint64_t cycles;
    uint64_t primitives;
    uint32_t fields;
};

struct Meter {
    MeterMark period;    // the start of the half second being measured
    MeterMark field;     // the previous field
    MeterFigures figures;
    std::vector<MeterSample> samples;
    uint64_t emulatedCycles; // of the recorded fields, for the frame-limit line
};

Meter meter;

uint64_t primitivesDrawn()
{
    uint64_t count = 0;
    for (int code = FIRST_PRIMITIVE; code <= LAST_PRIMITIVE; code++)
        count += gpu->packetCount[code];
    return count;
}

MeterMark markNow()
{
    // A GPU driven on its own (without a CPU) has no instructions to count.
    return { timerTicks(), cpu ? cpuCycleNow() : 0, primitivesDrawn(), displayFieldCount() };
}

double ticksToMs(uint64_t ticks) { return cpuKHz ? static_cast<double>(ticks) / cpuKHz : 0.0; }

bool recording() { return settings.stats || settings.profile; }

void measurePeriod(const MeterMark& now)
{
    double hostMs = ticksToMs(now.ticks - meter.period.ticks);
    if (hostMs < METER_PERIOD_MS)
        return;
    uint32_t fields = now.fields - meter.period.fields;
    MeterFigures& figures = meter.figures;
    figures.measured = true;
    figures.fieldsPerSecond = fields * 1000.0 / hostMs;
    double emulatedMs = static_cast<double>(now.cycles - meter.period.cycles) * 1000.0 / SYSTEM_CLOCK_HZ;
    figures.speedPercent = emulatedMs * 100.0 / hostMs;
    uint64_t instructions = (now.cycles - meter.period.cycles) / CPU_CYCLES_PER_STEP;
    figures.instructionsPerField = fields ? instructions / fields : 0;
    figures.primitivesPerField = fields ? (now.primitives - meter.period.primitives) / fields : 0;
    meter.period = now;
}

// The value's height in a panel whose top stands for top; at least one row.
uint32_t barHeight(double value, double top)
{
    if (top <= 0)
        return 1;
    double rows = std::ceil(value * METER_PANEL_HEIGHT / top);
    return static_cast<uint32_t>(std::clamp(rows, 1.0, static_cast<double>(METER_PANEL_HEIGHT)));
}

// Pixels a field's column is wide (8 down to 1 as runs get longer) and the
// fields a column holds (1 unless the run has more than 4096).
uint32_t columnWidth(size_t fields) { return static_cast<uint32_t>(std::clamp<size_t>(640 / fields, 1, 8)); }

size_t fieldsPerColumn(size_t fields)
{
    return std::max<size_t>(1, (fields + METER_PLOT_MAX_WIDTH - 1) / METER_PLOT_MAX_WIDTH);
}

void drawBar(std::vector<uint32_t>& pixels, uint32_t width, uint32_t column, uint32_t columnWidth,
    uint32_t bottom, uint32_t height, uint32_t colour)
{
    for (uint32_t y = bottom + 1 - height; y <= bottom; y++)
        for (uint32_t x = column; x < column + columnWidth; x++)
            pixels[static_cast<size_t>(y) * width + x] = colour;
}

}

void meterStart()
{
    meter.period = markNow();
    meter.field = meter.period;
    meter.figures = {};
    meter.samples.clear();
    meter.emulatedCycles = 0;
}

void meterField()
{
    MeterMark now = markNow();
    if (recording()) {
        meter.samples.push_back({ ticksToMs(now.ticks - meter.field.ticks),
            (now.cycles - meter.field.cycles) / CPU_CYCLES_PER_STEP });
        meter.emulatedCycles += now.cycles - meter.field.cycles;
    }
    meter.field = now;
    measurePeriod(now);
}

const MeterFigures& meterFigures() { return meter.figures; }

std::string meterWritePlot(const std::string& directory)
{
    size_t fields = meter.samples.size();
    if (fields == 0)
        return "no field was displayed, run-stats.png not written";
    uint32_t columnPixels = columnWidth(fields);
    size_t perColumn = fieldsPerColumn(fields);
    size_t columns = (fields + perColumn - 1) / perColumn;
    auto width = static_cast<uint32_t>(columns * columnPixels);
    // The frame limit: the host time a field may take to keep up with real
    // time, the run's mean emulated time per field.
    double limitMs = static_cast<double>(meter.emulatedCycles) * 1000.0 / SYSTEM_CLOCK_HZ / fields;
    double topMs = 2 * limitMs;
    uint64_t topInstructions = 1;
    for (const MeterSample& sample : meter.samples) {
        topMs = std::max(topMs, sample.hostMs);
        topInstructions = std::max(topInstructions, sample.instructions);
    }
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * METER_PLOT_HEIGHT, PLOT_BACKGROUND);
    std::fill_n(pixels.begin() + static_cast<size_t>(METER_PANEL_HEIGHT) * width, width, PLOT_SEPARATOR);
    for (size_t column = 0; column < columns; column++) {
        // A column of a long run shows the largest of its fields.
        MeterSample most {};
        for (size_t i = column * perColumn; i < std::min(fields, (column + 1) * perColumn); i++) {
            most.hostMs = std::max(most.hostMs, meter.samples[i].hostMs);
            most.instructions = std::max(most.instructions, meter.samples[i].instructions);
        }
        auto x = static_cast<uint32_t>(column * columnPixels);
        drawBar(pixels, width, x, columnPixels, METER_PANEL_HEIGHT - 1, barHeight(most.hostMs, topMs), PLOT_HOST_TIME);
        drawBar(pixels, width, x, columnPixels, METER_PLOT_HEIGHT - 1,
            barHeight(static_cast<double>(most.instructions), static_cast<double>(topInstructions)), PLOT_INSTRUCTIONS);
    }
    uint32_t limitRow = METER_PANEL_HEIGHT - barHeight(limitMs, topMs);
    std::fill_n(pixels.begin() + static_cast<size_t>(limitRow) * width, width, PLOT_LIMIT);
    std::vector<MeterSample>().swap(meter.samples);
    std::string path = directory + "/run-stats.png";
    errno = 0;
    if (!displayWritePng(path.c_str(), pixels.data(), width, width, METER_PLOT_HEIGHT))
        return "cannot write '" + path + "'" + (errno ? std::string(": ") + strerror(errno) : "");
    return "";
}
