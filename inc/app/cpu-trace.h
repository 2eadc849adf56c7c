#pragma once

#include "gen/log.h"

// The BIOS call tracer: one line per recognised call through 0xA0, 0xB0, 0xC0,
// written to "ps1/cpu-trace.log", which traceOpen opens.
extern LogChannel logTrace;

#include <cstdint>

int traceOpen();
void traceCall();

// Whether pc is one of the three call entries (0xA0, 0xB0, 0xC0 in any
// segment) that traceCall looks at: the jumps of the block interpreter call
// it only then.
inline bool traceEntry(uint32_t pc)
{
    uint32_t entry = pc & 0x1FFFFFFF;
    return entry == 0xA0 || entry == 0xB0 || entry == 0xC0;
}
