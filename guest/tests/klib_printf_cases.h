/* The printf calls the guest program klib_printf makes through the kernel
   (A0:3F); the host test makes the same calls with snprintf and expects the
   guest's text byte for byte. Each case is one call, CASE(format, args...).
   Arguments keep to values whose text is the same with a 32-bit and a 64-bit
   long, and to combinations the C standard defines. klibNoText is a null
   string that each side defines, out of the compiler's sight. */
#ifndef KLIB_PRINTF_CASES_H
#define KLIB_PRINTF_CASES_H

#include <stdint.h>

extern const char* klibNoText;

#define KLIB_PRINTF_CASES(CASE)                                                            \
    CASE("plain text")                                                                     \
    CASE("%d %i %d %i", 0, 42, -42, -2147483647 - 1)                                       \
    CASE("%u %u %u", 0u, 42u, 4294967295u)                                                 \
    CASE("%x %X %x %X", 0u, 0xBEEFu, 0xdeadbeefu, 0xFFFFFFFFu)                             \
    CASE("%o %o %o", 0u, 8u, 4294967295u)                                                  \
    CASE("%c%c%c|%3c|%-3c|", 'a', 'B', '!', 'x', 'y')                                      \
    CASE("%s|%10s|%-10s|%.2s|%8.3s|%-8.3s|%.0s|", "str", "right", "left", "cut", "field",  \
         "left", "none")                                                                   \
    CASE("%s", "")                                                                         \
    CASE("100%% and %%|%c%%", 0x25)                                                       \
    CASE("%5d|%-5d|%05d|%+d|%+d|% d|% d|%+ d", 42, 42, 42, 42, -42, 42, -42, 7)            \
    CASE("%.3d|%.0d|%.0d|%8.3d|%-8.3d|%08.3d|%+.4d", 7, 0, 1, -7, 7, 7, 9)                 \
    CASE("%#x|%#X|%#x|%#o|%#o|%#.0o|%#10x|%#-10X|%#010x", 0x1fu, 0x1fu, 0u, 8u, 0u, 0u,   \
         0xabcu, 0xabcu, 0xabcu)                                                           \
    CASE("%08x|%-8x|%8X|%.6x|%010.6o", 0xbeefu, 0xbeefu, 0xbeefu, 0xbeefu, 0777u)          \
    CASE("%*d|%-*d|%*d|%.*d|%.*d|%*.*s|", 6, 42, 6, 42, -6, 42, 4, 42, -1, 42, 7, 2, "abc") \
    CASE("%hd|%hu|%hx|%hhd|%hhu|%hhx", 70000, 70000, 0x12345678, 300, 300, 0x1FF)          \
    CASE("%ld|%li|%lu|%lx|%lX|%lo|%+ld", 123456789L, -123456789L, 4000000000UL,            \
         0xCAFEF00DUL, 0xCAFEF00DUL, 01234567UL, 5L)                                       \
    CASE("%p|%12p|%-12p|%p", (void*)(uintptr_t)0x80012340u, (void*)(uintptr_t)0x1F801070u, \
         (void*)(uintptr_t)0x10u, (void*)0)                                                \
    CASE("%s|%8s|%-8s|", klibNoText, klibNoText, klibNoText)                               \
    CASE("%d %d %d %d %d %d %d", 1, 2, 3, 4, 5, 6, 7)                                      \
    CASE("%s-%c-%x-%s-%d-%s-%u", "a", 'b', 0xcu, "d", -5, "f", 7u)                         \
    CASE("tab\there, line feed in the middle\nand after")

#endif
