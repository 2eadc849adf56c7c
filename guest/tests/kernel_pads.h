/* Record of the guest program kernel_pads.c, shared with its host test. */
#ifndef KERNEL_PADS_H
#define KERNEL_PADS_H

#include <stdint.h>

#define KERNEL_PADS_RECORD 0x80100000u
#define KERNEL_PADS_BUFFER 34
/* A type PadInit refuses. */
#define KERNEL_PADS_BAD_TYPE 0x10000000u

struct KernelPadsRecord {
    uint32_t phase;          /* 1: InitPad and StartPad done; the host sets 2;
                                3: PadInit done; then for each round n the
                                host sets 4 + 2n, the program clears the word
                                (cleared = n + 1), waits for the blank to
                                fill it and sets 5 + 2n */
    uint32_t padWord;        /* PadInit's destination */
    uint32_t padRead;        /* PadRead(0) once the word was filled */
    uint32_t initPad;        /* InitPad's result */
    uint32_t clearPadOld;    /* ChangeClearPad(0) at start: 1 */
    uint32_t clearPadAgain;  /* ChangeClearPad(1) then: 0 */
    uint32_t badType;        /* PadInit(KERNEL_PADS_BAD_TYPE, ...): 0 */
    uint32_t padInit;        /* PadInit(PAD_INIT_TYPE, ...): 2 */
    uint32_t cleared;        /* rounds whose word the program cleared */
    uint8_t first[KERNEL_PADS_BUFFER];
    uint8_t second[KERNEL_PADS_BUFFER];
};

#endif
