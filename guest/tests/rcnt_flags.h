/* Words of the guest program rcnt_flags.c, shared with its host test. */
#ifndef RCNT_FLAGS_H
#define RCNT_FLAGS_H

#include <stdint.h>

#define RCNT_FLAGS_RECORD 0x80100000u
/* SetRCnt's flag words the table goes through, on each counter. */
#define RCNT_FLAGS_LIST 0x0000u, 0x0001u, 0x0010u, 0x0011u, 0x1000u, 0x1001u, 0x1010u, 0x1011u, 0xEFEEu, 0xFFFFu
#define RCNT_FLAGS_COUNT 10
/* Counters asked for after the table: the blank and numbers past it. */
#define RCNT_FLAGS_BAD_LIST 3u, 4u, 0xF2000003u, 0xFFFFFFFFu
#define RCNT_FLAGS_BAD_COUNT 4
/* Blanks the arrival check waits with each flag word. */
#define RCNT_FLAGS_FRAMES 10

struct RcntFlagsRecord {
    uint32_t mode;      /* set by the host: 0 the table, 1 the arrival check */
    uint32_t done;
    uint32_t results[3][RCNT_FLAGS_COUNT]; /* SetRCnt's answers */
    uint32_t bad[RCNT_FLAGS_BAD_COUNT];
    uint32_t silentEvents;   /* counter 1 events without RCNT_FLAG_INTERRUPT */
    uint32_t loudEvents;     /* and with it */
    uint32_t blanks;
};

#endif
