#pragma once

#include "gen/log.h"

// The BIOS call tracer: one line per recognised call through 0xA0, 0xB0, 0xC0,
// written to "ps1/cpu-trace.log", which traceOpen opens.
extern LogChannel logTrace;

int traceOpen();
void traceCall();
