#include "gen/log.h"

#include <cstdarg>
#include <cstring>
#include <ctime>

#include "gen/path.h"

namespace {

void writeTimeLine(FILE* file, const char* prefix, const char* text)
{
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    fprintf(file, "%s[%04d/%02d/%02d %02d:%02d:%02d] %s\n\n", prefix, local.tm_year + 1900, local.tm_mon + 1,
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
    channel.file = fopen(path, "w");
    if (!channel.file)
        return -1;
    writeTimeLine(channel.file, "", name);
    fflush(channel.file);
    return 0;
}

void logClose(LogChannel& channel)
{
    if (!channel.file)
        return;
    writeTimeLine(channel.file, "\n", "end of file");
    fclose(channel.file);
    channel.file = nullptr;
    // The next file of the channel starts with a source header of its own.
    channel.lastSource = nullptr;
}

void logPrint(LogChannel& channel, const char* source, int line, const char* format, ...)
{
    if (!channel.file)
        return;
    if (!channel.lastSource || strcmp(channel.lastSource, source) != 0) {
        fprintf(channel.file, "[%s]\n  %04d: ", source, line);
        channel.lastSource = source;
    } else {
        fprintf(channel.file, "  %04d: ", line);
    }
    va_list arguments;
    va_start(arguments, format);
    vfprintf(channel.file, format, arguments);
    va_end(arguments);
    fputc('\n', channel.file);
    fflush(channel.file);
}
