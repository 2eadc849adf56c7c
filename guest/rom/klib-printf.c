/* The kernel's TTY output: putchar, puts and printf, every byte through
   kernelPutchar.

   printf takes %d %i %u %x %X %o %c %s %p %%, the flags - 0 + space #, a
   field width and a precision (digits or *), and the size prefixes h, hh and
   l. It reads at most KLIB_TEXT_LIMIT bytes of the format and of each string
   argument; an unknown or unfinished conversion is printed as written. */
#include "klib.h"

/* Single bits, so readSpec can OR together flags given in any order and more than once. */
enum {
    FLAG_LEFT = 1,
    FLAG_ZERO = 2,
    FLAG_PLUS = 4,
    FLAG_SPACE = 8,
    FLAG_ALT = 16,
};

typedef struct {
    int flags;
    int width;
    int precision; /* -1 when none was given */
    int size;      /* 'h' once, 'H' for hh, 'l', or 0 */
    char conversion;
} Spec;

typedef struct {
    const char* format;
    int read;    /* bytes of the format consumed */
    int written; /* bytes sent */
} Printer;

/* Adds to the total that k_vprintf returns, so formatted output has to come through here rather
   than call kernelPutchar directly. */
static void emit(Printer* out, int c)
{
    kernelPutchar(c);
    out->written++;
}

/* A zero or negative count sends nothing. Callers rely on this and pass width minus length without
   checking its sign. */
static void emitRun(Printer* out, int c, int count)
{
    for (; count > 0; count--)
        emit(out, c);
}

static void emitText(Printer* out, const char* s, int length)
{
    for (int i = 0; i < length; i++)
        emit(out, s[i]);
}

/* The format's next byte, 0 at its end or its limit. */
static char peek(const Printer* out) { return out->read < KLIB_TEXT_LIMIT ? out->format[out->read] : 0; }

/* Does not advance at the end, so further calls keep returning 0 and read never passes the
   terminator or the limit. */
static char take(Printer* out)
{
    char c = peek(out);
    if (c)
        out->read++;
    return c;
}

/* Length of s up to its terminator, limit or maximum. */
static int textLength(const char* s, int maximum)
{
    if (maximum < 0 || maximum > KLIB_TEXT_LIMIT)
        maximum = KLIB_TEXT_LIMIT;
    int n = 0;
    /* The bound is tested before the byte is read, so with a precision such as %.3s the string
       needs no terminator within those three bytes. */
    while (n < maximum && s[n])
        n++;
    return n;
}

static int clampField(int value) { return value > KLIB_FIELD_LIMIT ? KLIB_FIELD_LIMIT : value; }

/* A width or precision: digits, or * taking an int argument. */
static int readCount(Printer* out, va_list* arguments)
{
    if (peek(out) == '*') {
        take(out);
        int value = va_arg(*arguments, int);
        return value < -KLIB_FIELD_LIMIT ? -KLIB_FIELD_LIMIT : clampField(value);
    }
    int value = 0;
    /* Clamping after each digit holds a long run of digits at KLIB_FIELD_LIMIT. With no digits the
       result is 0, so "%.d" means precision 0, not a missing one. */
    while (peek(out) >= '0' && peek(out) <= '9')
        value = clampField(value * 10 + (take(out) - '0'));
    return value;
}

static int flagOf(char c)
{
    switch (c) {
    case '-': return FLAG_LEFT;
    case '0': return FLAG_ZERO;
    case '+': return FLAG_PLUS;
    case ' ': return FLAG_SPACE;
    case '#': return FLAG_ALT;
    default: return 0;
    }
}

/* Reads a conversion after its '%'; its conversion is 0 when the format ends first. */
static Spec readSpec(Printer* out, va_list* arguments)
{
    Spec spec = { 0, 0, -1, 0, 0 };
    /* Flags are read before the width, so in "%05d" the 0 is a flag and the width is 5. */
    for (int flag; (flag = flagOf(peek(out))); take(out))
        spec.flags |= flag;
    spec.width = readCount(out, arguments);
    /* Only a * argument can be negative: -8 means left-aligned in a field of 8. */
    if (spec.width < 0) {
        spec.flags |= FLAG_LEFT;
        spec.width = -spec.width;
    }
    if (peek(out) == '.') {
        take(out);
        spec.precision = readCount(out, arguments);
        /* A negative * precision counts as none given, which textLength and emitNumber both
           recognise by -1. */
        if (spec.precision < 0)
            spec.precision = -1;
    }
    while (peek(out) == 'h' || peek(out) == 'l') {
        char size = take(out);
        spec.size = size == 'h' && spec.size == 'h' ? 'H' : size;
    }
    spec.conversion = take(out);
    return spec;
}

/* Text padded to the field's width. */
static void emitField(Printer* out, const Spec* spec, const char* s, int length)
{
    /* Negative when the text is longer than the field; the text is then sent whole, without
       padding. FLAG_ZERO has no effect here, as only spaces pad. */
    int padding = spec->width - length;
    if (!(spec->flags & FLAG_LEFT))
        emitRun(out, ' ', padding);
    emitText(out, s, length);
    if (spec->flags & FLAG_LEFT)
        emitRun(out, ' ', padding);
}

static void emitNumber(Printer* out, const Spec* spec, unsigned long value, int negative)
{
    char c = spec->conversion;
    unsigned base = c == 'o' ? 8 : c == 'x' || c == 'X' || c == 'p' ? 16 : 10;
    const char* digitSet = c == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    /* Filled from the lowest digit up. A 64-bit value in octal needs 22 digits, so 24 are enough.
       Zero stores no digit at all. */
    char digits[24];
    int count = 0;
    for (unsigned long rest = value; rest; rest /= base)
        digits[count++] = digitSet[rest % base];

    /* Two bytes suffice because a sign goes only with d and i, and 0x only with x, X and p. */
    char prefix[2];
    int prefixLength = 0;
    int isSigned = c == 'd' || c == 'i';
    if (negative)
        prefix[prefixLength++] = '-';
    else if (isSigned && (spec->flags & FLAG_PLUS))
        prefix[prefixLength++] = '+';
    else if (isSigned && (spec->flags & FLAG_SPACE))
        prefix[prefixLength++] = ' ';
    if ((c == 'p' || ((c == 'x' || c == 'X') && (spec->flags & FLAG_ALT))) && value) {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = c == 'X' ? 'X' : 'x';
    }

    /* The default of 1 is what prints "0" for the value zero. An explicit precision of 0 prints no
       digits for it. */
    int precision = spec->precision < 0 ? 1 : spec->precision;
    int zeros = precision > count ? precision - count : 0;
    /* Octal with # needs a leading 0: 8 prints as "010". If precision zeros already lead, none is
       added. */
    if (c == 'o' && (spec->flags & FLAG_ALT) && !zeros && (count == 0 || digits[count - 1] != '0'))
        zeros = 1;
    int length = prefixLength + zeros + count;
    /* A precision or left alignment turns zero padding off, so "%08.3d" of 5 gives five spaces and
       "005". */
    int padZeros = (spec->flags & (FLAG_ZERO | FLAG_LEFT)) == FLAG_ZERO && spec->precision < 0;
    if (padZeros && spec->width > length) {
        /* Zeros go between the sign and the digits: "%05d" of -42 has length 3, gains two zeros
           and prints "-0042". With length now equal to width, no spaces follow. */
        zeros += spec->width - length;
        length = spec->width;
    }

    if (!(spec->flags & FLAG_LEFT))
        emitRun(out, ' ', spec->width - length);
    emitText(out, prefix, prefixLength);
    emitRun(out, '0', zeros);
    while (count)
        emit(out, digits[--count]);
    if (spec->flags & FLAG_LEFT)
        emitRun(out, ' ', spec->width - length);
}

/* Variadic calls promote short and char to int, so those are fetched as int and then narrowed:
   %hhd of 200 prints -56. */
static long signedArgument(const Spec* spec, va_list* arguments)
{
    switch (spec->size) {
    case 'l': return va_arg(*arguments, long);
    case 'h': return (short)va_arg(*arguments, int);
    case 'H': return (signed char)va_arg(*arguments, int);
    default: return va_arg(*arguments, int);
    }
}

static unsigned long unsignedArgument(const Spec* spec, va_list* arguments)
{
    switch (spec->size) {
    case 'l': return va_arg(*arguments, unsigned long);
    case 'h': return (unsigned short)va_arg(*arguments, unsigned);
    case 'H': return (unsigned char)va_arg(*arguments, unsigned);
    default: return va_arg(*arguments, unsigned);
    }
}

/* One conversion; returns 0 when it is unknown. */
static int convert(Printer* out, const Spec* spec, va_list* arguments)
{
    switch (spec->conversion) {
    case 'd':
    case 'i': {
        long value = signedArgument(spec, arguments);
        /* Negating in unsigned arithmetic avoids overflow for the most negative long, whose
           magnitude does not fit in a long. */
        emitNumber(out, spec, value < 0 ? 0ul - (unsigned long)value : (unsigned long)value, value < 0);
        return 1;
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o': emitNumber(out, spec, unsignedArgument(spec, arguments), 0); return 1;
    case 'p': {
        const void* pointer = va_arg(*arguments, const void*);
        if (pointer)
            emitNumber(out, spec, (unsigned long)(uintptr_t)pointer, 0);
        else
            emitField(out, spec, "(nil)", 5);
        return 1;
    }
    case 'c': {
        char c = (char)va_arg(*arguments, int);
        /* The length is given as 1, so a zero byte is sent like any other character. */
        emitField(out, spec, &c, 1);
        return 1;
    }
    case 's': {
        const char* s = va_arg(*arguments, const char*);
        if (!s)
            s = "(null)";
        emitField(out, spec, s, textLength(s, spec->precision));
        return 1;
    }
    /* Flags and width are ignored: "%5%" prints a single %. */
    case '%': emit(out, '%'); return 1;
    default: return 0;
    }
}

int k_vprintf(const char* format, va_list arguments)
{
    if (!format)
        return -1;
    Printer out = { format, 0, 0 };
    va_list rest;
    /* The helpers advance one shared list through a pointer. A local copy makes &rest a va_list*
       even where va_list is an array type, which a parameter would turn into a pointer. */
    va_copy(rest, arguments);
    for (char c; (c = take(&out));) {
        if (c != '%') {
            emit(&out, c);
            continue;
        }
        /* take has already moved past the '%', so this is its index, kept for printing the
           conversion back. */
        int start = out.read - 1;
        Spec spec = readSpec(&out, &rest);
        /* "%5q" comes out as "%5q". Arguments already taken by a * stay consumed. */
        if (!convert(&out, &spec, &rest))
            emitText(&out, format + start, out.read - start);
    }
    va_end(rest);
    return out.written;
}

int k_printf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int written = k_vprintf(format, arguments);
    va_end(arguments);
    return written;
}

int k_putchar(int c)
{
    kernelPutchar(c);
    /* The result is the byte as 0 to 255, so an argument of -1 returns 255. */
    return (unsigned char)c;
}

int k_puts(const char* s)
{
    if (!s)
        s = "(null)";
    /* -1 asks for no maximum, which leaves KLIB_TEXT_LIMIT as the cut-off. */
    int length = textLength(s, -1);
    for (int i = 0; i < length; i++)
        kernelPutchar(s[i]);
    kernelPutchar('\n');
    /* Counts the newline too, so an empty string returns 1. */
    return length + 1;
}
