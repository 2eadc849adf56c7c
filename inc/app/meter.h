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

// genSYSstart calls this before its first slice.
void meterStart();
// gpuDisplay calls this at every displayed field.
void meterField();
const MeterFigures& meterFigures();

// Writes run-stats.png in directory: a column per field, 8 pixels wide
// (640 / fields from 81 fields on, at least 1; beyond 4096 fields a column
// holds several and shows the largest), two panels of 100 rows, host
// milliseconds above with the frame-limit line, instructions below, a
// separator row between them; the samples are released. An empty text when
// written, else the reason.
std::string meterWritePlot(const std::string& directory);
