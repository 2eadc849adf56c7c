/* The record the cd_poll guest program leaves for its host test. */
#ifndef CD_POLL_H
#define CD_POLL_H

#include <stdint.h>

#define CD_POLL_RESULT 0x80100000u
#define CD_POLL_MAGIC  0xCD0D15C0u
/* No interrupt came within the polling limit. */
#define CD_POLL_TIMEOUT 0xFFu

struct CdPollResult {
    uint32_t magic;
    uint8_t nopStat[2];      /* the stat byte of two Nop answers */
    uint8_t readAckInt;      /* ReadN's first answer: 1 with a disc, 5 without */
    uint8_t readAck[2];      /* its bytes: stat, and the error code of an error answer */
    uint8_t dataInt;         /* the next interrupt: 4 (data ready) with a disc */
    uint8_t tocInt;          /* GetTN's interrupt */
    uint8_t tocBytes[3];
    /* sector 16 through DMA channel 3, when data came; DMA moves whole words */
    uint8_t sector[2048] __attribute__((aligned(4)));
};

#endif
