/* The kernel's string, memory, number, sorting, random and heap services
   through its tables: first the calls of klib_calls.h, which the host test
   repeats with the host's C library, then bad input, whose results the
   kernel's library defines (null reads as an empty string, wild sizes and
   bad frees do nothing). */
#include "ps1-kernel.h"

#define KLIB_REPORT printf
#include "klib_calls.h"

static int compareBytes(const void* a, const void* b) { return *(const unsigned char*)a - *(const unsigned char*)b; }

static void badInput(void)
{
    char text[8] = "abc";
    printf("null strings: %d %d %d %d %d %d\n", (int)strlen(0), strcmp(0, ""), strcmp(0, "a") < 0,
           strchr(0, 'a') == 0, strstr(0, "a") == 0, strtok(0, ",") == 0);
    printf("null destinations: %d %d %d '%s' '%s'\n", strcpy(0, "x") == 0, strcat(0, "x") == 0,
           memcpy(0, text, 4) == 0, strcat(text, 0), strncat(text, 0, 3));
    memset(text, 'q', 0xFFFFFFFFu);
    strncpy(text, "zz", 0x80000000u);
    memmove(text, "yy", 0xFFFFFFF0u);
    bcopy("ww", text, 0xFFFFFFFFu);
    bzero(text, 0x80000000u);
    bcopy(text, 0, 4);
    bzero(0, 4);
    qsort(0, 4, 1, compareBytes);
    qsort(text, 0xFFFFFFFFu, 1, compareBytes);
    qsort(text, 3, 1, 0);
    printf("wild lengths: '%s' %d %d %d\n", text, memchr(text, 'c', 0xFFFFFFFFu) == 0, memcmp(text, "abd", 0x90000000u),
           memchr(0, 0, 4) == 0);
    printf("numbers: %ld %lu %d %d\n", (long)strtol(0, 0, 10), (unsigned long)strtoul(0, 0, 0), atoi(0), (int)strtol("12", 0, 99));

    InitHeap(klibHeapArea, sizeof klibHeapArea);
    char* block = (char*)malloc(16);
    strcpy(block, "kept");
    free((void*)0x1F801070u);
    free((void*)0x80000000u);
    free(block + 1);
    printf("heap: '%s' %d %d %d %d\n", block, realloc((void*)0x1F801070u, 8) == 0, malloc(0xFFFFFFFFu) == 0,
           calloc(0x10000, 0x10000) == 0, malloc(KLIB_CALLS_HEAP_SIZE) == 0);
    free(block);
    free(block);
    printf("after a double free: %d\n", malloc(KLIB_CALLS_HEAP_SIZE - 16) != 0);
    /* A null string argument on purpose: the kernel prints "(null)". */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-overflow"
    printf("null printf strings: [%s] [%5s]\n", (char*)0, (char*)0);
#pragma GCC diagnostic pop
    puts(0);
}

int main(void)
{
    printf("klib_calls begin\n");
    klibCallsRun();
    printf("klib_calls bad input\n");
    badInput();
    printf("klib_calls end\n");
    return 0;
}
