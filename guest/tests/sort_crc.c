/* Fills a buffer with a seeded pseudo-random sequence, sorts it, checksums
   it and leaves a SortCrcResult at SORT_CRC_RESULT, then returns (crt0
   stops the machine). The host test runs the same code to know the values. */
#include "ps1.h"
#include "sort_crc.h"

static uint32_t buffer[SORT_CRC_COUNT];
static uint32_t table[256];

int main(void)
{
    sortCrcRun((volatile struct SortCrcResult*)SORT_CRC_RESULT, buffer, table);
    return 0;
}
