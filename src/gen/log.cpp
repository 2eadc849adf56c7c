// Log channels. Each file is mapped into memory and written through the
// mapping: an entry costs no system call, and what was written is in the
// kernel's page cache, so a log is complete even when the process is killed.
// The file grows in steps of LOG_GROW_SIZE; closing cuts it to what was
// written (a killed process leaves zero bytes after the last entry, up to the
// end of the last step).
#include "gen/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "gen/path.h"

namespace {

constexpr size_t LOG_GROW_SIZE = 256 * 1024;
// Room for the source header and the line number ahead of a message.
constexpr size_t LOG_HEAD_ROOM = 512;

bool resize(int fd, size_t size) { return ftruncate(fd, static_cast<off_t>(size)) == 0; }

// Makes room for at least `more` bytes after the written ones. A file that
// cannot grow or be mapped again is written with one write per entry instead.
bool reserve(LogFile* log, size_t more)
{
    if (!log->base)
        return false;
    if (log->length + more <= log->capacity)
        return true;
    size_t capacity = (log->length + more + LOG_GROW_SIZE) / LOG_GROW_SIZE * LOG_GROW_SIZE;
    void* grown = MAP_FAILED;
    if (resize(log->fd, capacity))
        grown = mremap(log->base, log->capacity, capacity, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) {
        munmap(log->base, log->capacity);
        log->base = nullptr;
        resize(log->fd, log->length);
        lseek(log->fd, static_cast<off_t>(log->length), SEEK_SET);
        return false;
    }
    log->base = static_cast<char*>(grown);
    log->capacity = capacity;
    return true;
}

void writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t done = write(fd, data, size);
        if (done <= 0)
            return;
        data += done;
        size -= static_cast<size_t>(done);
    }
}

// Formats into the mapping when there is one, else into a buffer written at
// once.
void appendV(LogFile* log, const char* format, va_list arguments)
{
    va_list again;
    va_copy(again, arguments);
    if (reserve(log, LOG_HEAD_ROOM)) {
        size_t room = log->capacity - log->length;
        int size = vsnprintf(log->base + log->length, room, format, arguments);
        if (size >= 0 && static_cast<size_t>(size) >= room && reserve(log, static_cast<size_t>(size) + 1))
            size = vsnprintf(log->base + log->length, log->capacity - log->length, format, again);
        if (size > 0 && log->base)
            log->length += static_cast<size_t>(size);
        va_end(again);
        return;
    }
    char small[1024];
    int size = vsnprintf(small, sizeof small, format, arguments);
    if (size >= 0 && static_cast<size_t>(size) < sizeof small) {
        writeAll(log->fd, small, static_cast<size_t>(size));
        log->length += static_cast<size_t>(size);
    } else if (size > 0) {
        char* large = new char[static_cast<size_t>(size) + 1];
        vsnprintf(large, static_cast<size_t>(size) + 1, format, again);
        writeAll(log->fd, large, static_cast<size_t>(size));
        log->length += static_cast<size_t>(size);
        delete[] large;
    }
    va_end(again);
}

void append(LogFile* log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(LogFile* log, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    appendV(log, format, arguments);
    va_end(arguments);
}

// The count of a flood's unwritten repeats, before anything else is written.
void flushRepeats(LogChannel& channel)
{
    if (channel.floodRepeats == 0)
        return;
    append(channel.file, "  (%lu more times)\n", channel.floodRepeats);
    channel.floodRepeats = 0;
}

void writeTimeLine(LogFile* log, const char* prefix, const char* text)
{
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    append(log, "%s[%04d/%02d/%02d %02d:%02d:%02d] %s\n\n", prefix, local.tm_year + 1900, local.tm_mon + 1,
           local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, text);
}

}

LogChannel::~LogChannel() { logClose(*this); }

// A channel opened again first closes the file it holds, so no handle is left
// behind when a machine is created twice in one process; the new file starts
// with a source header of its own.
int logOpen(LogChannel& channel, const char* name)
{
    if (channel.file) {
        logClose(channel);
        channel.lastSource = nullptr;
    }
    char path[PATH_DIR_SIZE + PATH_JOIN_SIZE];
    snprintf(path, sizeof path, "%s/log/%s", rootdir, name);
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    LogFile* log = &channel.state;
    *log = LogFile { fd, nullptr, 0, 0 };
    if (resize(fd, LOG_GROW_SIZE)) {
        void* base = mmap(nullptr, LOG_GROW_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (base != MAP_FAILED) {
            log->base = static_cast<char*>(base);
            log->capacity = LOG_GROW_SIZE;
        } else {
            resize(fd, 0);
        }
    }
    channel.file = log;
    writeTimeLine(log, "", name);
    return 0;
}

void logClose(LogChannel& channel)
{
    LogFile* log = channel.file;
    if (!log)
        return;
    flushRepeats(channel);
    channel.floodLine[0] = '\0';
    writeTimeLine(log, "\n", "end of file");
    if (log->base) {
        munmap(log->base, log->capacity);
        resize(log->fd, log->length);
    }
    close(log->fd);
    *log = LogFile {};
    channel.file = nullptr;
    // The next file of the channel starts with a source header of its own.
    channel.lastSource = nullptr;
}

void logPrint(LogChannel& channel, const char* source, int line, const char* format, ...)
{
    LogFile* log = channel.file;
    if (!log)
        return;
    flushRepeats(channel);
    channel.floodLine[0] = '\0';
    if (!channel.lastSource || strcmp(channel.lastSource, source) != 0) {
        append(log, "[%s]\n  %04d: ", source, line);
        channel.lastSource = source;
    } else {
        append(log, "  %04d: ", line);
    }
    va_list arguments;
    va_start(arguments, format);
    appendV(log, format, arguments);
    va_end(arguments);
    if (reserve(log, 1))
        log->base[log->length++] = '\n';
    else
        append(log, "\n");
}

void logFlood(LogChannel& channel, const char* source, int line, const char* format, ...)
{
    if (!channel.file)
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
