/* Record of the guest program kernel_pads.c, shared with its host test. */
#ifndef KERNEL_PADS_H
#define KERNEL_PADS_H

#include <stdint.h>

#define KERNEL_PADS_RECORD 0x80100000u
#define KERNEL_PADS_BUFFER 34

struct KernelPadsRecord {
    uint32_t phase;          /* 1: InitPad and StartPad done; the host sets 2;
                                3: PadInit done; the host sets 4; 5: PadRead done */
    uint32_t padWord;        /* PadInit's destination */
    uint32_t padRead;        /* PadRead(0) in phase 4 */
    uint32_t initPad;        /* InitPad's result */
    uint32_t clearPadOld;    /* ChangeClearPad(0) at start: 1 */
    uint32_t clearPadAgain;  /* ChangeClearPad(1) then: 0 */
    uint8_t first[KERNEL_PADS_BUFFER];
    uint8_t second[KERNEL_PADS_BUFFER];
};

#endif
