/* Calls of the kernel's string, memory, number, sorting, random and heap
   services, written once for two builds: the guest program klib_calls runs
   them through the kernel's tables, the host test runs them with the host's
   C library (the heap with the kernel's own code over an area of the same
   size, rand with the generator's formula) and expects the same text.

   The includer provides the functions under their standard names and
   KLIB_REPORT(format, ...), printf-like. Results are printed as values,
   offsets and bytes, never as addresses, so that both builds print alike;
   calls with effects are never two arguments of one call, whose order of
   evaluation the two compilers choose differently. */
#ifndef KLIB_CALLS_H
#define KLIB_CALLS_H

#include <stdint.h>

#define KLIB_CALLS_HEAP_SIZE 8192

static const char* const klibSamples[] = { "", "a", "abc", "abd", "hello world", "HeLLo", "\x80\xff", "zzz" };
#define KLIB_SAMPLE_COUNT (int)(sizeof klibSamples / sizeof klibSamples[0])

static int klibSign(int value) { return (value > 0) - (value < 0); }

static long klibOffset(const void* found, const void* base)
{
    return found ? (long)((const char*)found - (const char*)base) : -1L;
}

static void klibReportBytes(const char* name, const void* bytes, int count)
{
    KLIB_REPORT("%s:", name);
    for (int i = 0; i < count; i++)
        KLIB_REPORT(" %02x", ((const unsigned char*)bytes)[i]);
    KLIB_REPORT("\n");
}

static void klibCallsStrings(void)
{
    for (int i = 0; i < KLIB_SAMPLE_COUNT; i++) {
        const char* a = klibSamples[i];
        KLIB_REPORT("len %d chr %ld %ld rchr %ld %ld\n", (int)strlen(a), klibOffset(strchr(a, 'l'), a),
                    klibOffset(strchr(a, 0), a), klibOffset(strrchr(a, 'l'), a), klibOffset(strrchr(a, 0xff), a));
        KLIB_REPORT("spn %d cspn %d pbrk %ld str %ld %ld %ld\n", (int)strspn(a, "abhel"), (int)strcspn(a, "o\xff"),
                    klibOffset(strpbrk(a, "dzL"), a), klibOffset(strstr(a, "lo"), a), klibOffset(strstr(a, ""), a),
                    klibOffset(strstr(a, "abcd"), a));
        for (int j = 0; j < KLIB_SAMPLE_COUNT; j++) {
            const char* b = klibSamples[j];
            KLIB_REPORT("%d%d", klibSign(strcmp(a, b)), klibSign(strncmp(a, b, 2)));
        }
        KLIB_REPORT("\n");
    }

    char buffer[32];
    memset(buffer, '#', sizeof buffer);
    strcpy(buffer, "ab");
    strcat(buffer, "cd");
    strncat(buffer, "efgh", 2);
    klibReportBytes("cat", buffer, 10);
    memset(buffer, '#', sizeof buffer);
    strncpy(buffer, "xy", 6);
    strncpy(buffer + 8, "longer text", 4);
    klibReportBytes("ncpy", buffer, 16);

    char text[] = " one, two,,three ,";
    for (char* token = strtok(text, " ,"); token; token = strtok(0, " ,"))
        KLIB_REPORT("token %ld '%s'\n", klibOffset(token, text), token);

    char mixed[] = "MiXeD 123 caSe!";
    for (int i = 0; mixed[i]; i++)
        KLIB_REPORT("%c%c", toupper(mixed[i]), tolower(mixed[i]));
    KLIB_REPORT("\n");
}

static void klibCallsMemory(void)
{
    unsigned char bytes[32];
    for (int i = 0; i < 32; i++)
        bytes[i] = (unsigned char)(i * 29 + 3);
    memmove(bytes + 4, bytes, 12);
    klibReportBytes("move up", bytes, 32);
    memmove(bytes, bytes + 6, 12);
    klibReportBytes("move down", bytes, 32);
    memcpy(bytes + 20, "copy", 4);
    bcopy(bytes, bytes + 24, 5);
    memset(bytes + 2, 0xA5, 3);
    bzero(bytes + 29, 3);
    klibReportBytes("fill", bytes, 32);
    KLIB_REPORT("cmp %d %d %d bcmp %d %d chr %ld %ld\n", klibSign(memcmp(bytes, bytes + 24, 5)),
                klibSign(memcmp("ab\x90", "ab\x10", 3)), memcmp(bytes, bytes, 0), bcmp(bytes, bytes + 24, 5) != 0,
                bcmp("abc", "abd", 3) != 0, klibOffset(memchr(bytes, 0xA5, 32), bytes),
                klibOffset(memchr(bytes, 0x77, 32), bytes));
}

/* Inputs whose values fit 32 bits in every base tried, where the host's
   64-bit long and the kernel's 32-bit one agree; strtoul only of those
   without a minus sign, for the same reason. */
static void klibCallsNumbers(void)
{
    static const char* const inputs[] = { "0", "  -42xyz", "+17", "0x1Fg", "0X10", "017", "08", "zz",
                                          "-", "", "7fff", "1010", "\t 99 ", "-0x7fff" };
    static const int bases[] = { 0, 2, 8, 10, 16, 36 };
    for (int i = 0; i < (int)(sizeof inputs / sizeof inputs[0]); i++) {
        const char* s = inputs[i];
        KLIB_REPORT("'%s':", s);
        for (int b = 0; b < (int)(sizeof bases / sizeof bases[0]); b++) {
            char* end;
            long value = strtol(s, &end, bases[b]);
            KLIB_REPORT(" %ld/%ld", value, klibOffset(end, s));
            if (!strchr(s, '-')) {
                unsigned long unsignedValue = strtoul(s, &end, bases[b]);
                KLIB_REPORT(",%lu/%ld", unsignedValue, klibOffset(end, s));
            }
        }
        KLIB_REPORT(" atoi %d atol %ld\n", atoi(s), (long)atol(s));
    }
    KLIB_REPORT("abs %d %d labs %ld %ld\n", abs(-5), abs(7), (long)labs(-70000L), (long)labs(70000L));
}

static int klibCompareInts(const void* a, const void* b)
{
    int x = *(const int*)a, y = *(const int*)b;
    return (x > y) - (x < y);
}

static int klibCompareNames(const void* a, const void* b) { return strcmp((const char*)a, (const char*)b); }

static void klibCallsSortAndRand(void)
{
    int values[40];
    srand(77);
    for (int i = 0; i < 40; i++)
        values[i] = rand() % 1000 - 500;
    KLIB_REPORT("rand");
    for (int i = 0; i < 40; i++)
        KLIB_REPORT(" %d", values[i]);
    qsort(values, 40, sizeof values[0], klibCompareInts);
    KLIB_REPORT("\nsorted");
    for (int i = 0; i < 40; i++)
        KLIB_REPORT(" %d", values[i]);
    KLIB_REPORT("\n");

    char names[6][7] = { "delta", "alpha", "echo", "bravo", "alpha2", "al" };
    qsort(names, 6, sizeof names[0], klibCompareNames);
    for (int i = 0; i < 6; i++)
        KLIB_REPORT("%s ", names[i]);
    KLIB_REPORT("\n");
}

static unsigned char klibHeapArea[KLIB_CALLS_HEAP_SIZE] __attribute__((aligned(8)));

static void klibCallsHeap(void)
{
    const unsigned char* area = klibHeapArea;
    InitHeap(klibHeapArea, sizeof klibHeapArea);
    unsigned char* a = (unsigned char*)malloc(100);
    unsigned char* b = (unsigned char*)malloc(1);
    unsigned char* c = (unsigned char*)calloc(20, 10);
    KLIB_REPORT("malloc %ld %ld calloc %ld\n", klibOffset(a, area), klibOffset(b, area), klibOffset(c, area));
    int zeroed = 1;
    for (int i = 0; c && i < 200; i++)
        zeroed &= c[i] == 0;
    memset(a, 0x11, 100);
    free(b);
    free(b);                       /* a double free is ignored */
    free(a + 4);                   /* so is a pointer inside a block */
    free((void*)((uintptr_t)klibHeapArea + sizeof klibHeapArea + 64));
    unsigned char* d = (unsigned char*)malloc(8);
    unsigned char* grown = (unsigned char*)realloc(a, 300);
    int kept = grown != 0;
    for (int i = 0; grown && i < 100; i++)
        kept &= grown[i] == 0x11;
    KLIB_REPORT("zeroed %d reuse %ld realloc %ld kept %d\n", zeroed, klibOffset(d, area),
                klibOffset(grown, area), kept);
    void* tooLarge = malloc(KLIB_CALLS_HEAP_SIZE);
    void* tooLong = realloc(grown, KLIB_CALLS_HEAP_SIZE);
    KLIB_REPORT("too large %ld %ld\n", klibOffset(tooLarge, area), klibOffset(tooLong, area));
    int blocks = 0;
    void* last = 0;
    for (void* p; (p = malloc(500)); blocks++)
        last = p;
    KLIB_REPORT("filled %d blocks, last %ld\n", blocks, klibOffset(last, area));
    free(c);
    free(d);
    free(grown);
    free(last);
    void* merged = malloc(640);
    void* small = malloc(10);
    KLIB_REPORT("after frees %ld %ld\n", klibOffset(merged, area), klibOffset(small, area));
}

static void klibCallsRun(void)
{
    klibCallsStrings();
    klibCallsMemory();
    klibCallsNumbers();
    klibCallsSortAndRand();
    klibCallsHeap();
}

#endif
