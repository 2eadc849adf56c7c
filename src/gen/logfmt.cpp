// The log formatter of the hot fixed forms: the digits written back to front
// into a small buffer, then padded as printf pads them.
#include "gen/logfmt.h"

#include <cstring>

namespace {

constexpr int DIGITS_MAX = 12;

// Appends count bytes, cut at the buffer's end.
void append(LogText& t, const char* bytes, size_t count)
{
    size_t room = LOG_TEXT_SIZE - t.length;
    if (count > room)
        count = room;
    memcpy(t.text + t.length, bytes, count);
    t.length += count;
}

void pad(LogText& t, char with, int count)
{
    while (count-- > 0 && t.length < LOG_TEXT_SIZE)
        t.text[t.length++] = with;
}

// The digits of value in base 10, most significant first, in out; their count.
int decimalDigits(uint32_t value, char* out)
{
    char reversed[DIGITS_MAX];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < count; i++)
        out[i] = reversed[count - 1 - i];
    return count;
}

uint32_t magnitude(int32_t value)
{
    return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

} // namespace

LogText& LogText::put(const char* s)
{
    append(*this, s, strlen(s));
    return *this;
}

LogText& LogText::put(const char* s, size_t count)
{
    append(*this, s, count);
    return *this;
}

LogText& LogText::left(const char* s, int width)
{
    size_t count = strlen(s);
    append(*this, s, count);
    pad(*this, ' ', width - static_cast<int>(count));
    return *this;
}

LogText& LogText::hex(uint32_t value, int width)
{
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    char reversed[8];
    int count = 0;
    do {
        reversed[count++] = DIGITS[value & 15];
        value >>= 4;
    } while (value != 0);
    pad(*this, '0', width - count);
    while (count > 0 && length < LOG_TEXT_SIZE)
        text[length++] = reversed[--count];
    return *this;
}

LogText& LogText::dec(int32_t value, int width)
{
    char digits[DIGITS_MAX];
    int count = decimalDigits(magnitude(value), digits);
    pad(*this, ' ', width - count - (value < 0));
    if (value < 0)
        append(*this, "-", 1);
    append(*this, digits, static_cast<size_t>(count));
    return *this;
}

LogText& LogText::decZero(int32_t value, int width)
{
    char digits[DIGITS_MAX];
    int count = decimalDigits(magnitude(value), digits);
    if (value < 0)
        append(*this, "-", 1);
    pad(*this, '0', width - count - (value < 0));
    append(*this, digits, static_cast<size_t>(count));
    return *this;
}
