/* Words of the guest program exec_header.c, shared with its host test. */
#ifndef EXEC_HEADER_H
#define EXEC_HEADER_H

#include <stdint.h>

/* The header buffer (file bytes 0x10-0x4B) the host places for Exec. */
#define EXEC_HEADER_BUFFER 0x80170000u
#define EXEC_HEADER_RECORD 0x80170100u
#define EXEC_HEADER_EXIT 0x66

struct ExecHeaderRecord {
    uint32_t callerSp;  /* sp and fp where Exec was called */
    uint32_t callerFp;
    uint32_t result;    /* Exec's answer */
    uint32_t done;
};

#endif
