/* The kernel's number services (todigit, strtol & co, abs), rand and qsort.
   Numbers are 32-bit, as the console's int and long are. */
#include "klib.h"

int k_todigit(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return KLIB_NOT_A_DIGIT;
}

static int isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/* What strtol and strtoul share: the number's magnitude, clamped to limit. */
struct Parsed {
    uint32_t magnitude;
    int negative;
    int overflow;
};

/* Parses s as strtoul does: spaces, a sign, a base prefix when base is 0 or
   16, then digits. Returns where the number ends, or s when there is none. */
static const char* parseNumber(const char* s, int base, uint32_t limit, struct Parsed* out)
{
    const char* p = s;
    out->magnitude = 0;
    out->negative = 0;
    out->overflow = 0;
    if (!s || base < 0 || base == 1 || base > 36)
        return s;
    while (isSpace(*p))
        p++;
    if (*p == '+' || *p == '-')
        out->negative = *p++ == '-';
    int hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && k_todigit(p[2]) < 16;
    if ((base == 0 || base == 16) && hexPrefix) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = *p == '0' ? 8 : 10;
    }
    const char* digits = p;
    for (int d; (d = k_todigit(*p)) < base; p++) {
        if (out->magnitude > (limit - (uint32_t)d) / (uint32_t)base)
            out->overflow = 1;
        else
            out->magnitude = out->magnitude * (uint32_t)base + (uint32_t)d;
    }
    return p == digits ? s : p;
}

uint32_t k_strtoul(const char* s, char** end, int base)
{
    struct Parsed number;
    const char* stop = parseNumber(s, base, 0xFFFFFFFFu, &number);
    if (end)
        *end = (char*)stop;
    if (number.overflow)
        return 0xFFFFFFFFu;
    return number.negative ? 0u - number.magnitude : number.magnitude;
}

int32_t k_strtol(const char* s, char** end, int base)
{
    struct Parsed number;
    /* Parse with the negative limit, then clamp a positive one to INT32_MAX. */
    const char* stop = parseNumber(s, base, 0x80000000u, &number);
    if (end)
        *end = (char*)stop;
    if (number.negative)
        return number.overflow ? INT32_MIN : (int32_t)(0u - number.magnitude);
    if (number.overflow || number.magnitude > 0x7FFFFFFFu)
        return INT32_MAX;
    return (int32_t)number.magnitude;
}

int k_abs(int value) { return value < 0 ? (int)(0u - (unsigned)value) : value; }

int32_t k_labs(int32_t value) { return value < 0 ? (int32_t)(0u - (uint32_t)value) : value; }

int k_atoi(const char* s) { return (int)k_strtol(s, 0, 10); }

int32_t k_atol(const char* s) { return k_strtol(s, 0, 10); }

/* Kept as seed ^ 1, so that the zeroed start is the seed 1 the C library
   starts from. */
static uint32_t seedFlipped;

int k_rand(void)
{
    uint32_t seed = (seedFlipped ^ 1u) * 1103515245u + 12345u;
    seedFlipped = seed ^ 1u;
    return (int)((seed >> 16) & 0x7FFF);
}

void k_srand(unsigned int seed) { seedFlipped = (uint32_t)seed ^ 1u; }

typedef int (*Compare)(const void*, const void*);

static void swapBytes(unsigned char* a, unsigned char* b, size_t size)
{
    for (; size; size--, a++, b++) {
        unsigned char t = *a;
        *a = *b;
        *b = t;
    }
}

/* Lets element root sink into the max-heap of the first count elements. */
static void siftDown(unsigned char* base, size_t root, size_t count, size_t size, Compare compare)
{
    for (;;) {
        size_t child = 2 * root + 1;
        if (child >= count)
            return;
        if (child + 1 < count && compare(base + child * size, base + (child + 1) * size) < 0)
            child++;
        if (compare(base + root * size, base + child * size) >= 0)
            return;
        swapBytes(base + root * size, base + child * size, size);
        root = child;
    }
}

/* Heapsort: O(n log n) in every case, no recursion, no extra memory. */
void k_qsort(void* base, size_t count, size_t size, Compare compare)
{
    if (!base || !compare || !size || count < 2 || count >= KLIB_LENGTH_LIMIT / size)
        return;
    unsigned char* bytes = (unsigned char*)base;
    for (size_t i = count / 2; i-- > 0;)
        siftDown(bytes, i, count, size, compare);
    for (size_t last = count - 1; last > 0; last--) {
        swapBytes(bytes, bytes + last * size, size);
        siftDown(bytes, 0, last, size, compare);
    }
}
