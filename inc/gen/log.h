#pragma once

#include <cstdio>

// One log file below the log directory of the deliverable's rootdir.
// Channels are global objects: constructed closed, closed again by their
// destructor at program exit or library unload.
struct LogChannel {
    FILE* file = nullptr;
    const char* lastSource = nullptr;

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

// Every source file that logs defines LOG_SOURCE, the path the build names it by
// (for example "src/gpu/api"), so that entries carry their origin and line.
#define LOG_PRINT(channel, ...) logPrint((channel), LOG_SOURCE, __LINE__, __VA_ARGS__)
