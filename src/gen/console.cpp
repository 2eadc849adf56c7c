// The emulator's progress lines on standard error, silenced by --quiet.
#include "gen/console.h"

#include <cstdarg>
#include <cstdio>

bool consoleQuiet;

void consolePrint(const char* format, ...)
{
    if (consoleQuiet)
        return;
    va_list arguments;
    va_start(arguments, format);
    vfprintf(stderr, format, arguments);
    va_end(arguments);
}
