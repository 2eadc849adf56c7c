#pragma once

// A small formatter for the log lines written most often (the GPU's
// primitives, the GTE's commands, the DMA registers): the text printf would
// give for their fixed forms, built without the printf machinery, and handed
// to the channel as it is.
#include <cstddef>
#include <cstdint>

#include "gen/log.h"

// Longest message built; longer text is cut (no hot form comes near it).
constexpr size_t LOG_TEXT_SIZE = 160;

struct LogText {
    char text[LOG_TEXT_SIZE];
    size_t length = 0;

    // "%s"
    LogText& put(const char* s);
    // The first count bytes of s.
    LogText& put(const char* s, size_t count);
    // "%-Ns": s, then spaces up to width.
    LogText& left(const char* s, int width);
    // "%0NX": upper-case hexadecimal, zeros up to width.
    LogText& hex(uint32_t value, int width);
    // "%X"
    LogText& hex(uint32_t value) { return hex(value, 1); }
    // "%Nd": decimal, spaces before it up to width.
    LogText& dec(int32_t value, int width = 1);
    // "%0Nd": decimal, zeros after the sign up to width.
    LogText& decZero(int32_t value, int width);
};

// The entry's text is msg as it is, under the head logPrint gives it.
inline void logText(LogChannel& channel, const char* source, int line, const LogText& msg)
{
    logPrintText(channel, source, line, msg.text, msg.length);
}
#define LOG_TEXT(channel, msg) logText((channel), LOG_SOURCE, __LINE__, (msg))
