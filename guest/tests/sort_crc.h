/* Sort-and-checksum workload shared by the guest program sort_crc.c and the
   host test that computes the values the guest must leave in RAM. Plain C
   that compiles the same as C++ on the host. It exercises multiply, divide,
   shifts, byte and word memory access, recursion (stack and jal/jr) and
   every kind of conditional branch. */
#ifndef SORT_CRC_H
#define SORT_CRC_H

#include <stdint.h>

#define SORT_CRC_COUNT   1000u
#define SORT_CRC_SEED    0x1234ABCDu
#define SORT_CRC_MAGIC   0x534F5254u   /* "SORT", written last */
#define SORT_CRC_RESULT  0x80100000u   /* where the guest leaves its SortCrcResult */

struct SortCrcResult {
    uint32_t magic;
    uint32_t crc;       /* CRC-32 (reflected, 0xEDB88320) of the sorted words, little-endian bytes */
    uint32_t sorted;    /* 1 when the buffer is in non-decreasing order */
    uint32_t checksum;  /* sum of the words, rotated left by one after each */
    uint32_t count;
    uint32_t minimum;
    uint32_t maximum;
};

static inline uint32_t sortCrcRandom(uint32_t* state)
{
    *state = *state * 1103515245u + 12345u;
    return (*state >> 7) % 1000003u;
}

static inline void sortCrcMakeTable(uint32_t table[256])
{
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; bit++)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
}

/* Runs the CRC register over bytes: start from 0xFFFFFFFF, invert at the end. */
static inline uint32_t sortCrcUpdate(const uint32_t table[256], uint32_t crc, const uint8_t* bytes, uint32_t length)
{
    for (uint32_t i = 0; i < length; i++)
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

static inline void sortCrcInsertion(uint32_t* a, int32_t low, int32_t high)
{
    for (int32_t i = low + 1; i <= high; i++) {
        uint32_t value = a[i];
        int32_t j = i - 1;
        while (j >= low && a[j] > value) {
            a[j + 1] = a[j];
            j--;
        }
        a[j + 1] = value;
    }
}

/* Quicksort with a middle pivot, small ranges by insertion. */
static void sortCrcQuick(uint32_t* a, int32_t low, int32_t high)
{
    if (high - low < 12) {
        sortCrcInsertion(a, low, high);
        return;
    }
    uint32_t pivot = a[low + (high - low) / 2];
    int32_t i = low, j = high;
    while (i <= j) {
        while (a[i] < pivot)
            i++;
        while (a[j] > pivot)
            j--;
        if (i <= j) {
            uint32_t t = a[i];
            a[i] = a[j];
            a[j] = t;
            i++;
            j--;
        }
    }
    if (low < j)
        sortCrcQuick(a, low, j);
    if (i < high)
        sortCrcQuick(a, i, high);
}

/* Fills the buffer (SORT_CRC_COUNT words) with the seeded sequence. */
static inline void sortCrcFill(uint32_t* buffer)
{
    uint32_t state = SORT_CRC_SEED;
    for (uint32_t i = 0; i < SORT_CRC_COUNT; i++)
        buffer[i] = sortCrcRandom(&state);
}

/* The whole workload; result fields in the order of the record, magic last. */
static inline void sortCrcRun(volatile struct SortCrcResult* out, uint32_t* buffer, uint32_t table[256])
{
    sortCrcFill(buffer);
    sortCrcQuick(buffer, 0, (int32_t)SORT_CRC_COUNT - 1);
    sortCrcMakeTable(table);

    uint32_t sorted = 1, checksum = 0;
    for (uint32_t i = 0; i < SORT_CRC_COUNT; i++) {
        if (i > 0 && buffer[i - 1] > buffer[i])
            sorted = 0;
        checksum = ((checksum + buffer[i]) << 1) | ((checksum + buffer[i]) >> 31);
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < SORT_CRC_COUNT; i++) {
        uint8_t bytes[4];
        for (int k = 0; k < 4; k++)
            bytes[k] = (uint8_t)(buffer[i] >> (8 * k));
        crc = sortCrcUpdate(table, crc, bytes, 4);
    }
    out->crc = ~crc;
    out->sorted = sorted;
    out->checksum = checksum;
    out->count = SORT_CRC_COUNT;
    out->minimum = buffer[0];
    out->maximum = buffer[SORT_CRC_COUNT - 1];
    out->magic = SORT_CRC_MAGIC;
}

#endif
