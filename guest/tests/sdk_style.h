/* Record of the guest program sdk_style.c, shared with its host test. */
#ifndef SDK_STYLE_H
#define SDK_STYLE_H

#include <stdint.h>

#define SDK_STYLE_RECORD 0x80100000u
#define SDK_STYLE_EXIT 0x5D
/* Vertical blanks the program runs for. */
#define SDK_STYLE_FRAMES 60
/* Counter 1's target: horizontal blanks between its interrupts. */
#define SDK_STYLE_LINES 50

struct SdkStyleRecord {
    uint32_t startSp;     /* sp as crt0 found it */
    uint32_t startFp;
    uint32_t vblanks;     /* blanks the dispatcher took */
    uint32_t rc1;         /* counter 1 interrupts the dispatcher took */
    uint32_t others;      /* any other source it was handed */
    uint32_t polls;       /* frames whose PadInit word the program saw refilled */
    uint32_t padWord;     /* the last word PadInit's handler wrote */
    uint32_t padInit;     /* PadInit's result: 2 */
    uint32_t setRCnt;     /* SetRCnt's result: 1 */
    uint32_t done;        /* SDK_STYLE_EXIT when main finished */
};

#endif
