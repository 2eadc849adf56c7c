/* printf through the kernel (A0:3F) with each conversion, flag, width,
   precision and size prefix of klib_printf_cases.h, each call's text
   followed by "=" and its result; then a format without its terminator,
   which the kernel must cut after 4096 bytes. The host test expects the
   text snprintf gives for the same calls. */
#include "ps1-kernel.h"
#include "klib_printf_cases.h"

/* The cases combine flags on purpose (' ' with '+', '0' with a precision)
   to check that the kernel ignores the weaker one as C does, and the last
   call's format is not a literal. */
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-security"

const char* klibNoText;

/* Longer than the kernel reads of a format, and never terminated. */
static char endlessFormat[5000];

#define GUEST_CASE(...) report(printf(__VA_ARGS__));

static void report(int written) { printf("=%d\n", written); }

int main(void)
{
    printf("klib_printf begin\n");
    KLIB_PRINTF_CASES(GUEST_CASE)
    memset(endlessFormat, 'f', sizeof endlessFormat);
    report(printf(endlessFormat));
    printf("klib_printf end\n");
    return 0;
}
