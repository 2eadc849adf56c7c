#pragma once

// The BIOS call tracer: one line per recognised call through 0xA0, 0xB0, 0xC0.
int traceOpen();
void traceCall();
