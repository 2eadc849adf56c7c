#pragma once

#include <cstdint>
#include <string>
#include <cstdio>

#include <cstddef>

// The open file behind a channel. Only a window of it is mapped and written
// through; the window moves on as the file grows, and the disk space under a
// window is reserved before the window is written, so a full disk stops the
// channel instead of faulting. It lives inside the channel, so logging
// allocates nothing.
struct LogFile {
    int fd = -1;
    char* window = nullptr;  // the mapped part, or none: entries are written with write
    uint64_t windowStart = 0; // file offset of the window
    size_t windowSize = 0;
    uint64_t length = 0;      // bytes written
    uint64_t reserved = 0;    // bytes of the file whose space is allocated
    bool direct = false;      // the file could not be mapped: entries are written with write
    bool stopped = false;     // no space left: nothing more is written
    bool cutShort = false;    // stopped because someone else cut the file under its window
    bool cut = false;         // the size limit was reached: entries are counted, not written
    uint64_t dropped = 0;     // entries not written since the cut
};

constexpr size_t LOG_NAME_SIZE = 64;

// One log file below the log directory of the deliverable's rootdir.
// Channels are global objects: constructed closed, closed again by their
// destructor at program exit or library unload.
struct LogChannel {
    LogFile* file = nullptr; // &state while a file is open
    LogFile state;
    const char* lastSource = nullptr;
    char name[LOG_NAME_SIZE] = {};
    // The last line written through logFlood and how many times it came
    // again since, unwritten.
    char floodLine[160] = {};
    unsigned long floodRepeats = 0;

    LogChannel() = default;
    LogChannel(const LogChannel&) = delete;
    LogChannel& operator=(const LogChannel&) = delete;
    ~LogChannel();
};

// Opens "<log directory>/<name>", truncating it. 0 on success (also when the
// channel is turned off, see logDropChannels: it then stays closed), -1
// otherwise.
int logOpen(LogChannel& channel, const char* name);
void logClose(LogChannel& channel);
void logPrint(LogChannel& channel, const char* source, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// An entry whose message is already text (see gen/logfmt.h): the same entry
// logPrint writes for "%s", without formatting.
void logPrintText(LogChannel& channel, const char* source, int line, const char* text, size_t length);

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

// The log directory of this process: "<base>/log" until logClaimDirectory
// chose another one; the base is rootdir unless logSetBase named another.
const char* logDirectory();
// Logs go below base/log from now on (an empty text: rootdir again).
void logSetBase(const char* base);
// Where the logs of a root go when no directory is named: the root when its
// log directory can be written, else $XDG_STATE_HOME/vantrel (or
// ~/.local/state/vantrel) followed by below ("" for the launcher, "/sys" for
// the machine), so that an installed tool run by a user keeps its logs.
std::string logDefaultBase(const char* root, const char* below);
// Makes base/log and the subdirectories below it (a null-ended list); the
// reason it could not, or empty.
std::string logMakeDirectories(const char* base, const char* const* subdirectories);

// Takes the log directory of this run: "<rootdir>/log" locked for this
// process alone, or, when another run holds it, the first free "log.2",
// "log.3", ... beside it, created with the subdirectories named (a null-ended
// list), which is said on standard error. A directory that cannot be opened
// is used unlocked, as before. The lock lasts until logReleaseDirectory.
void logClaimDirectory(const char* const* subdirectories);
// Closes every open channel and gives the directory up.
void logReleaseDirectory();

// Bytes a file may reach; entries beyond are counted and reported by a
// closing line. 0: no limit.
constexpr uint64_t LOG_LIMIT_DEFAULT = uint64_t { 1 } << 30;
void logSetLimit(uint64_t bytes);

// The device channels that --log and --no-logs name, as bits of a mask.
struct LogChannelName {
    const char* name; // as the options write it
    const char* file; // below the log directory
};
extern const LogChannelName LOG_CHANNELS[];
extern const int LOG_CHANNEL_COUNT;
constexpr uint32_t LOG_CHANNELS_ALL = 0xFFFFFFFF;
// The bit of a channel name, 0 for a name that is not a channel's.
uint32_t logChannelBit(const char* name, size_t length);
// The channels in the mask are not opened (an old file of theirs is removed).
void logDropChannels(uint32_t mask);

// The names of the files that stopped for want of space since the directory
// was claimed, separated by ", "; empty when none.
const char* logStoppedNames();
