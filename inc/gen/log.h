#pragma once

#include <cstdio>

#include <cstddef>

// The open file behind a channel: mapped into memory and written through the
// mapping. It lives inside the channel, so logging allocates nothing.
struct LogFile {
    int fd = -1;
    char* base = nullptr;  // the mapping, or none when the file could not be mapped
    size_t length = 0;     // bytes written
    size_t capacity = 0;   // bytes mapped
};

// One log file below the log directory of the deliverable's rootdir.
// Channels are global objects: constructed closed, closed again by their
// destructor at program exit or library unload.
struct LogChannel {
    LogFile* file = nullptr; // &state while a file is open
    LogFile state;
    const char* lastSource = nullptr;
    // The last line written through logFlood and how many times it came
    // again since, unwritten.
    char floodLine[160] = {};
    unsigned long floodRepeats = 0;

    LogChannel() = default;
    LogChannel(const LogChannel&) = delete;
    LogChannel& operator=(const LogChannel&) = delete;
    ~LogChannel();
};

// Opens "<rootdir>/log/<name>", truncating it. 0 on success, -1 otherwise.
int logOpen(LogChannel& channel, const char* name);
void logClose(LogChannel& channel);
void logPrint(LogChannel& channel, const char* source, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// A line that may come in floods (a program polling or filling a register):
// a line equal to the last one written this way is counted instead of
// written; the count is written as "  (N more times)" before the channel's
// next line and when it closes. Such lines are cut at 159 characters.
void logFlood(LogChannel& channel, const char* source, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Every source file that logs defines LOG_SOURCE, the path the build names it by
// (for example "src/gpu/api"), so that entries carry their origin and line.
#define LOG_PRINT(channel, ...) logPrint((channel), LOG_SOURCE, __LINE__, __VA_ARGS__)
#define LOG_FLOOD(channel, ...) logFlood((channel), LOG_SOURCE, __LINE__, __VA_ARGS__)
