#pragma once

// How fast the run goes, measured at every displayed field on the host's
// clock: the figures of the last half second for the window's title and
// status line, and with "--stats" (or "--profile") every field's host time
// and instructions, plotted at the end as run-stats.png.

#include <cstdint>
#include <string>

// The figures over the last measured half second.
struct MeterFigures {
    bool measured;          // half a second has been measured
    double fieldsPerSecond;
    double speedPercent;    // emulated time as a share of the host's
    uint64_t instructionsPerField;
    uint64_t primitivesPerField;
};

// One field as "--stats" records it.
struct MeterSample {
    double hostMs;
    uint64_t instructions;
};

constexpr double METER_PERIOD_MS = 500;

// genSYSstart calls this before its first slice.
void meterStart();
// gpuDisplay calls this at every displayed field.
void meterField();
const MeterFigures& meterFigures();
// Milliseconds of host time since the figures last changed.
double meterAge();

// The fields recorded for the plot (with "--stats" or "--profile").
size_t meterSampleCount();
const MeterSample& meterSample(size_t index);

// The plot's geometry: a column of COLUMN pixels per field (narrower for
// long runs), two panels of METER_PANEL_HEIGHT rows, host milliseconds
// above, instructions below, a separator row between them.
constexpr uint32_t METER_PANEL_HEIGHT = 100;
constexpr uint32_t METER_PLOT_HEIGHT = 2 * METER_PANEL_HEIGHT + 1;
constexpr uint32_t METER_PLOT_MAX_WIDTH = 4096;
// Pixels a field's column is wide (8 down to 1 as runs get longer) and
// fields a column holds (1 unless the run has more than 4096).
uint32_t meterColumnWidth(size_t fields);
size_t meterFieldsPerColumn(size_t fields);

// Writes run-stats.png in directory; an empty text when written, else the reason.
std::string meterWritePlot(const std::string& directory);
