/* Results of the io_windows guest program, shared with the host test. The
   program reaches the GPU, the root counters and the interrupt controller
   through each of the three windows onto the I/O page: KUSEG 0x1F80xxxx,
   KSEG0 0x9F80xxxx and KSEG1 0xBF80xxxx (window w = 0, 1, 2), and also
   draws a 16 x 16 fill through each window's GP0 at IO_WINDOWS_FILL_X(w). */
#ifndef IO_WINDOWS_H
#define IO_WINDOWS_H

#include <stdint.h>

#define IO_WINDOWS_MAGIC  0x494F5733u  /* "IOW3", written last */
#define IO_WINDOWS_RESULT 0x80100000u

static const uint32_t ioWindowsBase[3] = { 0x1F800000u, 0x9F800000u, 0xBF800000u };

#define IO_WINDOWS_FILL_X(w) (16u + 32u * (w))
#define IO_WINDOWS_FILL_Y 16u
#define IO_WINDOWS_FILL_COLOUR(w) (0x000040F8u >> (w)) /* packet order, red low */

struct IoWindowsResult {
    uint32_t magic;
    uint32_t gpuVersion[3];  /* GPUREAD after GP1(10h) index 7, both through window w */
    uint32_t gpuStat[3];     /* GPUSTAT read through window w */
    uint32_t timerTarget[3]; /* counter 0 target written 0x100 + w and read back through window w */
    uint32_t timerMoved[3];  /* 1 when counter 0's value changed between two reads through window w */
    uint32_t irqMask[3];     /* I_MASK written (w + 1) << 1 through window w, read back through window w + 1 */
    uint32_t irqMask16[3];   /* the same read as a halfword through window w + 2 */
};

#endif
