/* Result record of the guest program pad_read.c, shared with the host test. */
#ifndef PAD_READ_H
#define PAD_READ_H

#include <stdint.h>

#define PAD_READ_MAGIC   0x50414430u   /* "PAD0", written last */
#define PAD_READ_RESULT  0x80100000u
#define PAD_READ_BYTES   5

struct PadReadResult {
    uint32_t magic;
    uint8_t first[PAD_READ_BYTES];   /* answers of the first slot's pad */
    uint8_t second[PAD_READ_BYTES];  /* answers of the second slot's pad */
    uint16_t statusAfter;            /* port status after the last answer was read */
    uint32_t interrupts;             /* serial interrupts the hook served */
};

#endif
