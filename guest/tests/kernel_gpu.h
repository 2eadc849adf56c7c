/* Record of the guest program kernel_gpu.c, shared with its host test. */
#ifndef KERNEL_GPU_H
#define KERNEL_GPU_H

#include <stdint.h>

#define KERNEL_GPU_RECORD 0x80100000u
#define KERNEL_GPU_DONE 0x47505530u   /* "GPU0", written last */

struct KernelGpuRecord {
    uint32_t done;
    uint32_t dw;            /* GPU_dw's result: 1 */
    uint32_t dwMatches;     /* its image read back from video memory: 1 */
    uint32_t dma;           /* gpu_send_dma: 1 */
    uint32_t dmaMatches;
    uint32_t cwp;           /* GPU_cwp of a fill packet: 1 */
    uint32_t cwpPixel;      /* a pixel of that fill: 0x001F (red) */
    uint32_t cw;            /* GPU_cw of a fill packet's three words: 1 */
    uint32_t cwPixel;       /* 0x03E0 (green) */
    uint32_t list;          /* gpu_send_list: 1 */
    uint32_t listPixel;     /* 0x7C00 (blue) */
    uint32_t sync;          /* GPU_sync: 1 */
    uint32_t statusMatches; /* GetGPUStatus equals a read of GP1: 1 */
    uint32_t displayOff;    /* SendGP1Command(0x03000001): the status shows the display off */
    uint32_t emptyImage;    /* GPU_dw of a 0 x 2 image: 0 */
};

#endif
