// The debug console port: the kernel's TTY output, and any program's that
// writes the transmit register itself, on standard output and in its own log.
#include "tty/api.h"

#include <cstdio>

#include "gen/log.h"

constexpr const char* LOG_SOURCE = "src/tty/api";

namespace {

LogChannel logTty;

// The line being sent, logged as one entry at its line feed.
struct TtyLine {
    char text[TTY_LINE_SIZE + 1];
    int length;
};

TtyLine line {};

void flushLine()
{
    line.text[line.length] = '\0';
    LOG_PRINT(logTty, "%s", line.text);
    line.length = 0;
}

}

int ttyInit()
{
    line.length = 0;
    return logOpen(logTty, "ps1/tty.log");
}

// A line the program left unfinished is still kept.
int ttyTerm()
{
    if (line.length > 0)
        flushLine();
    fflush(stdout);
    logClose(logTty);
    return 0;
}

uint32_t ttyStatusRD08(uint32_t) { return TTY_STATUS_READY; }

void ttyDataWR08(uint32_t, uint32_t value)
{
    char c = static_cast<char>(value);
    fputc(c, stdout);
    if (c == '\n') {
        fflush(stdout);
        flushLine();
        return;
    }
    line.text[line.length++] = c;
    if (line.length == TTY_LINE_SIZE)
        flushLine();
}
