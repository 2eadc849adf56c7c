/* The kernel's C library: the standard services of the A table (strings,
   memory, numbers, sorting, random numbers, the heap, the TTY and printf).

   Freestanding C: no libc, on the console and in the host's test runner
   alike. Every function is the standard one with a `k_` prefix, and 32-bit
   where the console's `long` is (strtol, labs, atol).

   Bad input never faults the kernel:
   - a null string argument reads as the empty string; a null destination is
     left alone (nothing is written; the destination is returned);
   - null memory pointers do nothing (compare: 0, search: not found);
   - a length of 2 GB or more (a negative int passed as a size) does nothing:
     the copies, fills and compares, memchr, strncpy and qsort;
   - printf and puts read at most KLIB_TEXT_LIMIT bytes of a format or a
     string, so an unterminated one is cut.

   The library keeps its state (heap bounds, rand seed, strtok position) in
   zero-initialised static data and has no initialised data. */
#ifndef KLIB_H
#define KLIB_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Longest format or string argument printf and puts read. */
#define KLIB_TEXT_LIMIT 4096
/* Widest field and longest precision printf honours; larger ones are cut. */
#define KLIB_FIELD_LIMIT 1024
/* Sizes at or above this are rejected as bad input. */
#define KLIB_LENGTH_LIMIT 0x80000000u
/* What todigit gives for a character that is no digit in any base. */
#define KLIB_NOT_A_DIGIT 9999999

/* Every byte of the TTY output; the kernel provides it. */
void kernelPutchar(int c);

/* Numbers. todigit: '0'-'9' are 0-9, letters 10-35 (either case). */
int k_todigit(int c);
uint32_t k_strtoul(const char* s, char** end, int base);
int32_t k_strtol(const char* s, char** end, int base);
int k_abs(int value);
int32_t k_labs(int32_t value);
int k_atoi(const char* s);
int32_t k_atol(const char* s);

/* Strings. */
char* k_strcat(char* dst, const char* src);
char* k_strncat(char* dst, const char* src, size_t n);
int k_strcmp(const char* a, const char* b);
int k_strncmp(const char* a, const char* b, size_t n);
char* k_strcpy(char* dst, const char* src);
char* k_strncpy(char* dst, const char* src, size_t n);
size_t k_strlen(const char* s);
char* k_index(const char* s, int c);
char* k_rindex(const char* s, int c);
char* k_strchr(const char* s, int c);
char* k_strrchr(const char* s, int c);
char* k_strpbrk(const char* s, const char* set);
size_t k_strspn(const char* s, const char* set);
size_t k_strcspn(const char* s, const char* set);
char* k_strtok(char* s, const char* delimiters);
char* k_strstr(const char* haystack, const char* needle);
int k_toupper(int c);
int k_tolower(int c);

/* Memory. bcopy takes the source first. */
void k_bcopy(const void* src, void* dst, size_t n);
void k_bzero(void* dst, size_t n);
int k_bcmp(const void* a, const void* b, size_t n);
void* k_memcpy(void* dst, const void* src, size_t n);
void* k_memset(void* dst, int c, size_t n);
void* k_memmove(void* dst, const void* src, size_t n);
int k_memcmp(const void* a, const void* b, size_t n);
void* k_memchr(const void* s, int c, size_t n);

/* rand: seed = seed * 1103515245 + 12345, result (seed >> 16) & 0x7FFF;
   the seed starts as if srand(1) had been called. */
int k_rand(void);
void k_srand(unsigned int seed);
void k_qsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*));

/* The heap, inside the area given to InitHeap (none until then). malloc
   returns 0 when no block is large enough; free ignores a pointer that is not
   the start of an allocated block (outside the heap, inside a block, already
   freed); realloc of such a pointer returns 0 and changes nothing. */
void k_InitHeap(void* address, size_t size);
void* k_malloc(size_t size);
void k_free(void* block);
void* k_calloc(size_t count, size_t size);
void* k_realloc(void* block, size_t size);
/* Walks the heap: the size of its largest free block, or -1 when a block
   header is damaged (then malloc fails and free does nothing). */
int32_t k_heapCheck(void);

/* TTY. puts appends a line feed; printf returns the bytes written (-1 for a
   null format). */
int k_putchar(int c);
int k_puts(const char* s);
int k_printf(const char* format, ...);
int k_vprintf(const char* format, va_list arguments);

#ifdef __cplusplus
}
#endif

#endif
