// The log formatter's rare path: text cut at the end of its buffer. The rest
// is inline in gen/logfmt.h.
#include "gen/logfmt.h"

void LogText::putCut(const char* s, size_t count)
{
    size_t room = LOG_TEXT_SIZE - length;
    memcpy(text + length, s, count < room ? count : room);
    length += count < room ? count : room;
}
