// The debug console port: the kernel's TTY output, and any program's that
// writes the transmit register itself, on standard output and in its own log.
#include "tty/api.h"

#include <cstdio>

#include "app/machine.h"
#include "gen/log.h"

constexpr const char* LOG_SOURCE = "src/tty/api";

namespace {

LogChannel logTty;

void flushLine()
{
    tty->text[tty->length] = '\0';
    LOG_PRINT(logTty, "%s", tty->text);
    tty->length = 0;
}

}

ps1TTY* tty = nullptr;

int ttyInit()
{
    tty = &machineRoot()->tty;
    tty->length = 0;
    return logOpen(logTty, "ps1/tty.log");
}

// A line the program left unfinished is still kept.
int ttyTerm()
{
    if (tty->length > 0)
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
    tty->text[tty->length++] = c;
    if (tty->length == TTY_LINE_SIZE)
        flushLine();
}
