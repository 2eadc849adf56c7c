#pragma once

// A small formatter for the log lines written most often (the GPU's
// primitives, the GTE's commands, the DMA registers): the text printf would
// give for their fixed forms, built without the printf machinery, and handed
// to the channel as it is. Inline, so that the literal pieces of a line are
// copied as constants.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gen/log.h"

// Longest message built; longer text is cut (no hot form comes near it).
constexpr size_t LOG_TEXT_SIZE = 160;

struct LogText {
    char text[LOG_TEXT_SIZE];
    size_t length = 0;

    // "%s"
    LogText& put(const char* s) { return put(s, strlen(s)); }
    // The first count bytes of s.
    LogText& put(const char* s, size_t count)
    {
        if (count <= LOG_TEXT_SIZE - length) {
            memcpy(text + length, s, count);
            length += count;
        } else {
            putCut(s, count);
        }
        return *this;
    }
    // "%-Ns": s, then spaces up to width.
    LogText& left(const char* s, int width)
    {
        size_t count = strlen(s);
        put(s, count);
        return pad(' ', width - static_cast<int>(count));
    }
    // "%0NX": upper-case hexadecimal, zeros up to width.
    LogText& hex(uint32_t value, int width)
    {
        static constexpr char DIGITS[] = "0123456789ABCDEF";
        char digits[8];
        char* at = digits + sizeof digits;
        do {
            *--at = DIGITS[value & 15];
            value >>= 4;
        } while (value != 0);
        auto count = static_cast<int>(digits + sizeof digits - at);
        pad('0', width - count);
        return put(at, static_cast<size_t>(count));
    }
    // "%X"
    LogText& hex(uint32_t value) { return hex(value, 1); }
    // "%Nd": decimal, spaces before it up to width.
    LogText& dec(int32_t value, int width = 1)
    {
        char digits[11];
        char* at = decimal(value, digits + sizeof digits);
        if (value < 0)
            *--at = '-';
        auto count = static_cast<int>(digits + sizeof digits - at);
        pad(' ', width - count);
        return put(at, static_cast<size_t>(count));
    }
    // "%0Nd": decimal, zeros after the sign up to width.
    LogText& decZero(int32_t value, int width)
    {
        char digits[10];
        char* at = decimal(value, digits + sizeof digits);
        auto count = static_cast<int>(digits + sizeof digits - at);
        if (value < 0)
            put("-", 1);
        pad('0', width - count - (value < 0));
        return put(at, static_cast<size_t>(count));
    }

private:
    // The digits of value's magnitude, written backwards from end; the first.
    static char* decimal(int32_t value, char* end)
    {
        uint32_t m = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
        do {
            *--end = static_cast<char>('0' + m % 10);
            m /= 10;
        } while (m != 0);
        return end;
    }
    LogText& pad(char with, int count)
    {
        for (; count > 0 && length < LOG_TEXT_SIZE; count--)
            text[length++] = with;
        return *this;
    }
    // put for text that does not fit: what fits of it.
    void putCut(const char* s, size_t count);
};

// The entry's text is msg as it is, under the head logPrint gives it.
inline void logText(LogChannel& channel, const char* source, int line, const LogText& msg)
{
    logPrintText(channel, source, line, msg.text, msg.length);
}
#define LOG_TEXT(channel, msg) logText((channel), LOG_SOURCE, __LINE__, (msg))
