// Log channels. A file is written through a small mapped window: an entry
// costs no system call, and what was written is in the kernel's page cache,
// so a log is complete even when the process is killed. The window moves on
// as the file grows, so resident memory stays at one window per channel
// whatever the volume. The disk space under a window is allocated before the
// window is mapped: a full disk or a quota stops the channel with a last line
// instead of faulting, and a file cut short by someone else is caught by the
// bus-error handler below. Closing cuts the file to what was written (a killed
// process leaves zero bytes after the last entry, up to the end of its window).
#include "gen/log.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gen/logfmt.h"
#include "gen/path.h"

const LogChannelName LOG_CHANNELS[] = {
    { "rtc", "ps1/sys-rtc.log" },       { "memorymap", "ps1/sys-memorymap.log" },
    { "trace", "ps1/cpu-trace.log" },   { "dma", "ps1/dma-api.log" },
    { "gpu", "ps1/gpu-api.log" },       { "drawdib", "ps1/gpu-drawdib.log" },
    { "gte", "ps1/gte-api.log" },       { "cdu", "ps1/cdu-api.log" },
    { "sio", "ps1/sio-api.log" },       { "pad", "ps1/sio-pad.log" },
    { "spu", "ps1/spu-api.log" },       { "tty", "ps1/tty.log" },
    { "gdb", "ps1/gdb.log" },
};
const int LOG_CHANNEL_COUNT = sizeof LOG_CHANNELS / sizeof LOG_CHANNELS[0];

namespace {

// The mapped part of a file, and the steps its space is reserved in (small,
// so that a quiet log takes little of a small disk).
constexpr size_t LOG_WINDOW_SIZE = 1024 * 1024;
constexpr uint64_t LOG_RESERVE_STEP = 64 * 1024;
constexpr size_t LOG_PAGE_SIZE = 4096;
// Kept free at the end of every window, so that the stop line always fits.
constexpr size_t LOG_STOP_ROOM = 128;
// First guess of the room an entry needs; a longer one moves the window.
constexpr size_t LOG_ENTRY_GUESS = 512;
constexpr size_t LOG_HEAD_SIZE = 320;
constexpr int LOG_OPEN_MAX = 64;
constexpr int LOG_DIRECTORY_TRIES = 99;
constexpr size_t LOG_STOPPED_SIZE = 1024;

// The module's own state: one per deliverable (the launcher and the plugin
// each link their copy).
struct LogState {
    uint64_t limit = LOG_LIMIT_DEFAULT; // bytes a file may reach, 0: none
    uint32_t dropped = 0;               // channels turned off, LOG_CHANNELS bits
    bool claimed = false;               // directory holds the claimed directory, "" for none
    int lockFd = -1;                    // the claimed directory, locked
    char directory[PATH_DIR_SIZE + 16] = {};
    std::string base;       // empty: rootdir
    char stopped[LOG_STOPPED_SIZE] = {}; // names of the files stopped for want of space
    LogChannel* open[LOG_OPEN_MAX] = {}; // the open channels, for the bus-error handler and the release
    bool busHandled = false;
    struct sigaction previousBus {};
};

LogState state;

uint64_t pageStart(uint64_t offset) { return offset & ~uint64_t { LOG_PAGE_SIZE - 1 }; }

uint64_t pageRound(uint64_t size) { return pageStart(size + LOG_PAGE_SIZE - 1); }

// The end of what may be written through the window: its end, or the end of
// the space reserved when that comes first.
uint64_t writableEnd(const LogFile* log)
{
    uint64_t end = log->windowStart + log->windowSize;
    return log->reserved < end ? log->reserved : end;
}

// Bytes free in the window for entries, after the written ones.
size_t windowRoom(const LogFile* log)
{
    uint64_t end = writableEnd(log) - LOG_STOP_ROOM;
    return log->window && log->length < end ? static_cast<size_t>(end - log->length) : 0;
}

char* windowAt(const LogFile* log) { return log->window + (log->length - log->windowStart); }

void noteStopped(const char* name)
{
    size_t used = strlen(state.stopped);
    snprintf(state.stopped + used, sizeof state.stopped - used, "%s%s", used ? ", " : "", name);
}

bool writeAt(int fd, const char* data, size_t size, uint64_t offset)
{
    while (size > 0) {
        ssize_t done = pwrite(fd, data, size, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        size -= static_cast<size_t>(done);
        offset += static_cast<uint64_t>(done);
    }
    return true;
}

// The channel ends for want of space: the stop line goes into the room every
// window keeps for it (or is tried with a write), and nothing follows it.
void stopChannel(LogChannel& channel)
{
    LogFile* log = channel.file;
    char line[LOG_STOP_ROOM];
    int size = snprintf(line, sizeof line, "log stopped: %llu bytes written, no space left\n",
                        static_cast<unsigned long long>(log->length));
    size_t bytes = static_cast<size_t>(size);
    if (log->window && log->length + bytes <= writableEnd(log)) {
        memcpy(windowAt(log), line, bytes);
        log->length += bytes;
    } else if (writeAt(log->fd, line, bytes, log->length)) {
        log->length += bytes;
    }
    log->stopped = true;
    noteStopped(channel.name);
}

// Allocates the file's space up to end. A file shorter than what was reserved
// before has been cut by someone else: its space cannot be trusted.
bool reserveSpace(LogFile* log, uint64_t end)
{
    if (end <= log->reserved)
        return true;
    struct stat info;
    if (fstat(log->fd, &info) != 0 || static_cast<uint64_t>(info.st_size) < log->reserved)
        return false;
    if (posix_fallocate(log->fd, static_cast<off_t>(log->reserved), static_cast<off_t>(end - log->reserved)) != 0)
        return false;
    log->reserved = end;
    return true;
}

void unmapWindow(LogFile* log)
{
    if (log->window)
        munmap(log->window, log->windowSize);
    log->window = nullptr;
    log->windowSize = 0;
}

// Where the reservation for `need` more bytes ends: a step past them, inside
// the window.
uint64_t reserveEnd(const LogFile* log, size_t need, uint64_t windowEnd)
{
    uint64_t end = pageRound(log->length + need + LOG_STOP_ROOM) + LOG_RESERVE_STEP;
    return end < windowEnd ? end : windowEnd;
}

// Maps a window from the page holding the end of the file with room for
// `need` more bytes. Without space the channel stops (the old window still
// takes the stop line); when only the mapping fails, entries are written with
// write from then on. Answers the place to write at, or none.
char* moveWindow(LogChannel& channel, size_t need)
{
    LogFile* log = channel.file;
    uint64_t start = pageStart(log->length);
    uint64_t size = pageRound(log->length - start + need + LOG_STOP_ROOM);
    if (size < LOG_WINDOW_SIZE)
        size = LOG_WINDOW_SIZE;
    if (!reserveSpace(log, reserveEnd(log, need, start + size))) {
        stopChannel(channel);
        return nullptr;
    }
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, log->fd, static_cast<off_t>(start));
    unmapWindow(log);
    if (base == MAP_FAILED) {
        log->direct = true;
        return nullptr;
    }
    log->window = static_cast<char*>(base);
    log->windowStart = start;
    log->windowSize = size;
    return windowAt(log);
}

// The place for `need` more bytes: in the window as it is, after reserving
// more of it, or in the next window.
char* roomFor(LogChannel& channel, size_t need)
{
    LogFile* log = channel.file;
    if (log->direct)
        return nullptr;
    if (log->window && windowRoom(log) >= need)
        return windowAt(log);
    uint64_t windowEnd = log->windowStart + log->windowSize;
    if (log->window && log->length + need + LOG_STOP_ROOM <= windowEnd) {
        if (!reserveSpace(log, reserveEnd(log, need, windowEnd))) {
            stopChannel(channel);
            return nullptr;
        }
        return windowAt(log);
    }
    return moveWindow(channel, need);
}

bool overLimit(uint64_t length) { return state.limit != 0 && length > state.limit; }

// An entry past the limit is taken back (its bytes zeroed, so that a killed
// process leaves no part of it) and counted; so is every later one.
void cutAt(LogFile* log, uint64_t start)
{
    if (log->window)
        memset(log->window + (start - log->windowStart), 0, log->length - start);
    log->length = start;
    log->cut = true;
    log->dropped = 1;
}

// Without a mapping the entry is formatted into a buffer and written at once.
void writeFormatted(LogChannel& channel, const char* head, size_t headLength, const char* format, va_list arguments,
                    bool limited)
{
    LogFile* log = channel.file;
    va_list again;
    va_copy(again, arguments);
    char small[1024];
    int size = vsnprintf(small, sizeof small, format, arguments);
    size_t message = size > 0 ? static_cast<size_t>(size) : 0;
    size_t total = headLength + message + 1;
    char* text = total <= sizeof small ? small : new char[total + 1];
    if (text != small)
        vsnprintf(text + headLength, message + 1, format, again);
    else
        memmove(small + headLength, small, message);
    va_end(again);
    memcpy(text, head, headLength);
    text[total - 1] = '\n';
    if (limited && overLimit(log->length + total)) {
        log->cut = true;
        log->dropped = 1;
    } else if (writeAt(log->fd, text, total, log->length)) {
        log->length += total;
    } else {
        stopChannel(channel);
    }
    if (text != small)
        delete[] text;
}

// Writes one whole entry, the head, the message and a newline, inside one
// window. Limited entries count against the size limit; the file's own
// opening and closing lines do not.
void writeEntry(LogChannel& channel, const char* head, size_t headLength, const char* format, va_list arguments,
                bool limited)
{
    LogFile* log = channel.file;
    if (log->stopped)
        return;
    if (limited && log->cut) {
        log->dropped++;
        return;
    }
    uint64_t start = log->length;
    char* at = roomFor(channel, headLength + LOG_ENTRY_GUESS);
    if (!at) {
        if (!log->stopped)
            writeFormatted(channel, head, headLength, format, arguments, limited);
        return;
    }
    va_list again;
    va_copy(again, arguments);
    size_t room = windowRoom(log);
    memcpy(at, head, headLength);
    int size = vsnprintf(at + headLength, room - headLength, format, arguments);
    size_t message = size > 0 ? static_cast<size_t>(size) : 0;
    size_t total = headLength + message + 1;
    if (total > room) {
        memset(at, 0, room);
        at = roomFor(channel, total);
        if (at) {
            memcpy(at, head, headLength);
            vsnprintf(at + headLength, message + 1, format, again);
        } else if (!log->stopped) {
            writeFormatted(channel, head, headLength, format, again, limited);
        }
    }
    va_end(again);
    if (!at)
        return;
    at[total - 1] = '\n';
    log->length += total;
    if (limited && overLimit(log->length))
        cutAt(log, start);
}

void writeFormattedText(LogChannel& channel, const char* head, size_t headLength, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void writeFormattedText(LogChannel& channel, const char* head, size_t headLength, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    writeFormatted(channel, head, headLength, format, arguments, true);
    va_end(arguments);
}

// writeEntry for a message that is text already: copied into the window.
void writeText(LogChannel& channel, const char* head, size_t headLength, const char* text, size_t length)
{
    LogFile* log = channel.file;
    if (log->stopped)
        return;
    uint64_t start = log->length;
    size_t total = headLength + length + 1;
    char* at = roomFor(channel, std::max(headLength + LOG_ENTRY_GUESS, total));
    if (!at) {
        if (!log->stopped)
            writeFormattedText(channel, head, headLength, "%.*s", static_cast<int>(length), text);
        return;
    }
    memcpy(at, head, headLength);
    memcpy(at + headLength, text, length);
    at[total - 1] = '\n';
    log->length += total;
    if (overLimit(log->length))
        cutAt(log, start);
}

void writeLine(LogChannel& channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
void writeLine(LogChannel& channel, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    writeEntry(channel, "", 0, format, arguments, false);
    va_end(arguments);
}

// The count of a flood's unwritten repeats, before anything else is written.
void flushRepeats(LogChannel& channel)
{
    channel.floodLine[0] = '\0';
    if (channel.floodRepeats == 0)
        return;
    unsigned long repeats = channel.floodRepeats;
    channel.floodRepeats = 0;
    writeLine(channel, "  (%lu more times)", repeats);
}

void writeTimeLine(LogChannel& channel, const char* prefix, const char* text)
{
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    writeLine(channel, "%s[%04d/%02d/%02d %02d:%02d:%02d] %s\n", prefix, local.tm_year + 1900, local.tm_mon + 1,
              local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, text);
}

// A write through a window whose file someone else cut short faults: the
// window is replaced by anonymous memory, the write goes on there and the
// channel stops. Any other fault goes to the handler that was there before.
void onBusError(int signal, siginfo_t* info, void* context)
{
    char* address = static_cast<char*>(info->si_addr);
    for (LogChannel* channel : state.open) {
        LogFile* log = channel ? channel->file : nullptr;
        if (!log || !log->window || address < log->window || address >= log->window + log->windowSize)
            continue;
        mmap(log->window, log->windowSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        log->stopped = true;
        log->cutShort = true;
        return;
    }
    const struct sigaction& previous = state.previousBus;
    if (previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    // Returning faults again, now with the default action.
    sigaction(SIGBUS, &previous, nullptr);
}

void catchBusErrors()
{
    if (state.busHandled)
        return;
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &state.previousBus);
    state.busHandled = true;
}

void releaseBusErrors()
{
    if (!state.busHandled)
        return;
    sigaction(SIGBUS, &state.previousBus, nullptr);
    state.busHandled = false;
}

void track(LogChannel* channel)
{
    for (LogChannel*& slot : state.open)
        if (!slot) {
            slot = channel;
            return;
        }
}

void untrack(LogChannel* channel)
{
    for (LogChannel*& slot : state.open)
        if (slot == channel)
            slot = nullptr;
}

const LogChannelName* deviceChannel(const char* file)
{
    for (int i = 0; i < LOG_CHANNEL_COUNT; i++)
        if (strcmp(LOG_CHANNELS[i].file, file) == 0)
            return &LOG_CHANNELS[i];
    return nullptr;
}

bool turnedOff(const char* file)
{
    const LogChannelName* device = deviceChannel(file);
    return device && (state.dropped & (1u << (device - LOG_CHANNELS)));
}

enum class Lock { TAKEN, HELD, MISSING };

Lock lockDirectory(const char* path)
{
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Lock::MISSING;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return Lock::HELD;
    }
    state.lockFd = fd;
    return Lock::TAKEN;
}

void makeDirectories(const char* base, const char* const* subdirectories)
{
    mkdir(base, 0777);
    char path[sizeof state.directory + PATH_NAME_SIZE];
    for (const char* const* sub = subdirectories; sub && *sub; sub++) {
        snprintf(path, sizeof path, "%s/%s", base, *sub);
        mkdir(path, 0777);
    }
}

}

LogChannel::~LogChannel() { logClose(*this); }

const char* logDirectory()
{
    if (!state.claimed)
        snprintf(state.directory, sizeof state.directory, "%s/log", state.base.empty() ? rootdir : state.base.c_str());
    return state.directory;
}

void logSetBase(const char* base) { state.base = base ? base : ""; }

std::string logDefaultBase(const char* root, const char* below)
{
    std::string own = std::string(root) + "/log";
    if (access(own.c_str(), W_OK) == 0 || (access(own.c_str(), F_OK) != 0 && access(root, W_OK) == 0))
        return root;
    const char* xdg = getenv("XDG_STATE_HOME");
    if (xdg && *xdg == '/')
        return std::string(xdg) + "/vantrel" + below;
    const char* home = getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/state/vantrel" + below;
}

std::string logMakeDirectories(const char* base, const char* const* subdirectories)
{
    std::vector<std::string> paths;
    std::string path;
    for (const char* at = base; *at; at++) {
        path += *at;
        if (*at == '/' && path.size() > 1)
            paths.push_back(path);
    }
    paths.push_back(base);
    paths.push_back(std::string(base) + "/log");
    for (const char* const* sub = subdirectories; sub && *sub; sub++)
        paths.push_back(std::string(base) + "/log/" + *sub);
    for (const std::string& directory : paths) {
        struct stat info;
        if (stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        int error = mkdir(directory.c_str(), 0777) == 0 ? 0 : errno;
        if (error == EEXIST || (error == 0 && (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))))
            error = ENOTDIR;
        if (error != 0)
            return "cannot create the log directory '" + directory + "': " + strerror(error);
    }
    return "";
}

void logClaimDirectory(const char* const* subdirectories)
{
    if (state.lockFd >= 0)
        close(state.lockFd);
    state.lockFd = -1;
    state.claimed = false;
    state.stopped[0] = '\0';
    catchBusErrors();
    // rootdir and "/log": the number added to it always fits the directory.
    char base[PATH_DIR_SIZE + 4];
    snprintf(base, sizeof base, "%s", logDirectory());
    Lock lock = lockDirectory(base);
    if (lock != Lock::HELD)
        return;
    state.claimed = true;
    for (int n = 2; n <= LOG_DIRECTORY_TRIES; n++) {
        snprintf(state.directory, sizeof state.directory, "%s.%d", base, n);
        makeDirectories(state.directory, subdirectories);
        lock = lockDirectory(state.directory);
        if (lock == Lock::TAKEN) {
            fprintf(stderr, "launcher: %s is in use by another run; this run's logs are in %s\n", base,
                    state.directory);
            return;
        }
        if (lock == Lock::MISSING)
            break;
    }
    fprintf(stderr, "launcher: %s is in use by another run and no free one could be made beside it; no logs\n",
            base);
    state.directory[0] = '\0';
}

void logReleaseDirectory()
{
    for (LogChannel* channel : state.open)
        if (channel)
            logClose(*channel);
    if (state.lockFd >= 0)
        close(state.lockFd);
    state.lockFd = -1;
    state.claimed = false;
    releaseBusErrors();
}

void logSetLimit(uint64_t bytes) { state.limit = bytes; }

uint32_t logChannelBit(const char* name, size_t length)
{
    for (int i = 0; i < LOG_CHANNEL_COUNT; i++)
        if (strlen(LOG_CHANNELS[i].name) == length && strncmp(LOG_CHANNELS[i].name, name, length) == 0)
            return 1u << i;
    return 0;
}

void logDropChannels(uint32_t mask) { state.dropped = mask; }

// A channel stopped by the bus-error handler is named here, outside it.
const char* logStoppedNames()
{
    for (LogChannel* channel : state.open)
        if (channel && channel->file && channel->file->cutShort && !strstr(state.stopped, channel->name)) {
            noteStopped(channel->name);
        }
    return state.stopped;
}

// A channel opened again first closes the file it holds, so no handle is left
// behind when a machine is created twice in one process; the new file starts
// with a source header of its own.
int logOpen(LogChannel& channel, const char* name)
{
    if (channel.file)
        logClose(channel);
    channel.lastSource = nullptr;
    char path[sizeof state.directory + PATH_JOIN_SIZE];
    const char* directory = logDirectory();
    if (directory[0] == '\0')
        return -1;
    snprintf(path, sizeof path, "%s/%s", directory, name);
    // A channel turned off leaves no file of an earlier run to mislead.
    if (turnedOff(name)) {
        unlink(path);
        return 0;
    }
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    channel.state = LogFile {};
    channel.state.fd = fd;
    channel.file = &channel.state;
    snprintf(channel.name, sizeof channel.name, "%s", name);
    track(&channel);
    writeTimeLine(channel, "", name);
    return 0;
}

void logClose(LogChannel& channel)
{
    LogFile* log = channel.file;
    if (!log)
        return;
    if (!log->stopped)
        flushRepeats(channel);
    if (log->cut)
        writeLine(channel, "log cut at %llu bytes; %llu entries dropped", static_cast<unsigned long long>(state.limit),
                  static_cast<unsigned long long>(log->dropped));
    writeTimeLine(channel, "\n", "end of file");
    unmapWindow(log);
    // The reserved tail goes; a file someone else cut shorter stays so.
    struct stat info;
    if (fstat(log->fd, &info) == 0 && static_cast<uint64_t>(info.st_size) > log->length)
        ftruncate(log->fd, static_cast<off_t>(log->length));
    close(log->fd);
    if (log->cutShort)
        logStoppedNames();
    *log = LogFile {};
    untrack(&channel);
    channel.file = nullptr;
    // The next file of the channel starts with a source header of its own.
    channel.lastSource = nullptr;
}

void logPrint(LogChannel& channel, const char* source, int line, const char* format, ...)
{
    LogFile* log = channel.file;
    if (!log || log->stopped)
        return;
    if (log->cut) {
        log->dropped++;
        return;
    }
    flushRepeats(channel);
    char head[LOG_HEAD_SIZE];
    bool newSource = !channel.lastSource || strcmp(channel.lastSource, source) != 0;
    int size = newSource ? snprintf(head, sizeof head, "[%s]\n  %04d: ", source, line)
                         : snprintf(head, sizeof head, "  %04d: ", line);
    size_t headLength = size > 0 ? std::min(static_cast<size_t>(size), sizeof head - 1) : 0;
    va_list arguments;
    va_start(arguments, format);
    writeEntry(channel, head, headLength, format, arguments, true);
    va_end(arguments);
    channel.lastSource = source;
}

void logPrintText(LogChannel& channel, const char* source, int line, const char* text, size_t length)
{
    LogFile* log = channel.file;
    if (!log || log->stopped)
        return;
    if (log->cut) {
        log->dropped++;
        return;
    }
    flushRepeats(channel);
    LogText head;
    if (!channel.lastSource || strcmp(channel.lastSource, source) != 0)
        head.put("[").put(source).put("]\n");
    head.put("  ").decZero(line, 4).put(": ");
    writeText(channel, head.text, head.length, text, length);
    channel.lastSource = source;
}

void logFlood(LogChannel& channel, const char* source, int line, const char* format, ...)
{
    if (!channel.file || channel.file->stopped)
        return;
    char text[sizeof channel.floodLine];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (channel.floodLine[0] != '\0' && strcmp(text, channel.floodLine) == 0) {
        channel.floodRepeats += 1;
        return;
    }
    logPrint(channel, source, line, "%s", text);
    snprintf(channel.floodLine, sizeof channel.floodLine, "%s", text);
}
