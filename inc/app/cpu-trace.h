#pragma once

// The BIOS call tracer: one line per recognised call through 0xA0, 0xB0, 0xC0,
// written to "ps1/cpu-trace.log", which traceOpen opens.

#include "gen/log.h"
extern LogChannel logTrace;

#include <cstdint>
#include <string>

int traceOpen();
void traceCall();
// The name of the kernel service a jump to pc (0xA0, 0xB0, 0xC0) with this
// function number calls: "A0:3F printf", or "B0:5B" for one without a name;
// empty for any other pc.
std::string traceServiceName(uint32_t pc, uint32_t number);

// Whether pc is one of the three call entries (0xA0, 0xB0, 0xC0 in any
// segment) that traceCall looks at: the jumps of the block interpreter call
// it only then.
inline bool traceEntry(uint32_t pc)
{
    uint32_t entry = pc & 0x1FFFFFFF;
    return entry == 0xA0 || entry == 0xB0 || entry == 0xC0;
}
