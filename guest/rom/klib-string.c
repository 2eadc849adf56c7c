/* The kernel's string, memory and character services (see klib.h for how
   null pointers and bad lengths are taken). Byte loops throughout: the code
   stays small, and programs needing speed bring their own copies. */
#include "klib.h"

/* Null reads as the empty string. */
static const char* text(const char* s) { return s ? s : ""; }

/* Zero is not a bad length: it passes, and the loops then do nothing. */
static int badLength(size_t n) { return n >= KLIB_LENGTH_LIMIT; }

size_t k_strlen(const char* s)
{
    size_t n = 0;
    if (s)
        while (s[n])
            n++;
    return n;
}

char* k_strcpy(char* dst, const char* src)
{
    if (!dst)
        return dst;
    src = text(src);
    char* out = dst;
    /* The byte just copied is the one tested, so the terminator is written before the loop stops. */
    while ((*out++ = *src++))
        ;
    return dst;
}

char* k_strncpy(char* dst, const char* src, size_t n)
{
    if (!dst || badLength(n))
        return dst;
    src = text(src);
    size_t i = 0;
    for (; i < n && src[i]; i++)
        dst[i] = src[i];
    /* Pads with zeros up to n: "abc" with n = 5 writes two of them. With n = 3 this loop never
       runs and dst gets no terminator. */
    for (; i < n; i++)
        dst[i] = 0;
    return dst;
}

char* k_strcat(char* dst, const char* src)
{
    if (dst)
        k_strcpy(dst + k_strlen(dst), src);
    return dst;
}

char* k_strncat(char* dst, const char* src, size_t n)
{
    if (!dst)
        return dst;
    src = text(src);
    char* out = dst + k_strlen(dst);
    /* n limits what is taken from src, not the room in dst: up to n + 1 bytes are written after
       the old text, counting the terminator. */
    for (; n && *src; n--)
        *out++ = *src++;
    *out = 0;
    return dst;
}

int k_strncmp(const char* a, const char* b, size_t n)
{
    /* Unsigned bytes put codes from 0x80 up after ASCII: 0xE9 against 'z' gives 233 - 122 = 111,
       not a negative result. */
    const unsigned char* x = (const unsigned char*)text(a);
    const unsigned char* y = (const unsigned char*)text(b);
    for (; n; n--, x++, y++) {
        if (*x != *y)
            return *x - *y;
        /* Both strings end here, so reading on would pass their terminators. */
        if (!*x)
            break;
    }
    return 0;
}

/* The largest size leaves the terminator as the only end; this needs k_strncmp to accept lengths
   that badLength would refuse. */
int k_strcmp(const char* a, const char* b) { return k_strncmp(a, b, (size_t)-1); }

char* k_strchr(const char* s, int c)
{
    if (!s)
        return 0;
    for (;; s++) {
        /* Tested before the end check, so c = 0 finds the terminator itself. */
        if (*s == (char)c)
            return (char*)s;
        if (!*s)
            return 0;
    }
}

char* k_strrchr(const char* s, int c)
{
    const char* found = 0;
    if (!s)
        return 0;
    for (;; s++) {
        if (*s == (char)c)
            found = s;
        if (!*s)
            return (char*)found;
    }
}

char* k_index(const char* s, int c) { return k_strchr(s, c); }

char* k_rindex(const char* s, int c) { return k_strrchr(s, c); }

/* Whether c is one of set's characters (its terminator excluded). */
static int inSet(char c, const char* set)
{
    for (; *set; set++)
        if (*set == c)
            return 1;
    return 0;
}

/* Length of s's first run of characters that are (want = 1) or are not
   (want = 0) in set. */
static size_t span(const char* s, const char* set, int want)
{
    s = text(s);
    set = text(set);
    size_t n = 0;
    /* The s[n] test matters for want = 0: inSet answers 0 for the terminator, which would count as
       a match and run past the end. */
    while (s[n] && inSet(s[n], set) == want)
        n++;
    return n;
}

size_t k_strspn(const char* s, const char* set) { return span(s, set, 1); }

size_t k_strcspn(const char* s, const char* set) { return span(s, set, 0); }

char* k_strpbrk(const char* s, const char* set)
{
    if (!s)
        return 0;
    s += span(s, set, 0);
    return *s ? (char*)s : 0;
}

char* k_strtok(char* s, const char* delimiters)
{
    /* One position for all callers: starting a second string drops the rest of the first. Null
       means nothing is left. */
    static char* next;
    if (s)
        next = s;
    if (!next)
        return 0;
    /* Skips leading delimiters, so empty fields vanish: "a,,b" split at "," gives "a", then "b",
       then null. */
    char* token = next + span(next, delimiters, 1);
    if (!*token) {
        next = 0;
        return 0;
    }
    char* end = token + span(token, delimiters, 0);
    /* Only a delimiter is overwritten and stepped over; at the terminator, end + 1 would lie
       outside the string. */
    if (*end) {
        *end = 0;
        next = end + 1;
    } else {
        next = 0;
    }
    return token;
}

char* k_strstr(const char* haystack, const char* needle)
{
    if (!haystack)
        return 0;
    size_t length = k_strlen(needle);
    for (; *haystack; haystack++)
        if (!k_strncmp(haystack, needle, length))
            return (char*)haystack;
    /* Reached with length 0 only when haystack is empty too; an empty needle otherwise matches on
       the loop's first pass. */
    return length ? 0 : (char*)haystack;
}

int k_toupper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

int k_tolower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

void* k_memset(void* dst, int c, size_t n)
{
    if (!dst || badLength(n))
        return dst;
    unsigned char* out = (unsigned char*)dst;
    while (n--)
        *out++ = (unsigned char)c;
    return dst;
}

void k_bzero(void* dst, size_t n) { k_memset(dst, 0, n); }

void* k_memmove(void* dst, const void* src, size_t n)
{
    if (!dst || !src || badLength(n))
        return dst;
    unsigned char* out = (unsigned char*)dst;
    const unsigned char* in = (const unsigned char*)src;
    /* One unsigned test picks the direction. From 100 to 102 with n = 4 the difference is 2, so
       the copy runs backwards; from 100 to 98 it wraps to a huge value and runs forwards. */
    if ((uintptr_t)out - (uintptr_t)in >= n) {
        while (n--)
            *out++ = *in++;
    } else {
        /* n is already lowered inside the body, so the last byte moves first, before the overlap
           can overwrite it. */
        while (n--)
            out[n] = in[n];
    }
    return dst;
}

/* Overlapping copies come out as memmove's: the same loop costs nothing more. */
void* k_memcpy(void* dst, const void* src, size_t n) { return k_memmove(dst, src, n); }

void k_bcopy(const void* src, void* dst, size_t n) { k_memmove(dst, src, n); }

int k_memcmp(const void* a, const void* b, size_t n)
{
    if (!a || !b || badLength(n))
        return 0;
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    for (; n; n--, x++, y++)
        if (*x != *y)
            return *x - *y;
    return 0;
}

int k_bcmp(const void* a, const void* b, size_t n) { return k_memcmp(a, b, n); }

void* k_memchr(const void* s, int c, size_t n)
{
    if (!s || badLength(n))
        return 0;
    const unsigned char* p = (const unsigned char*)s;
    /* c is cut to a byte, so -1 finds 0xFF. */
    for (; n; n--, p++)
        if (*p == (unsigned char)c)
            return (void*)p;
    return 0;
}
