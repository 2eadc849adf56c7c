/* Record of the guest program irq_paths.c, shared with its host test. */
#ifndef IRQ_PATHS_H
#define IRQ_PATHS_H

#include <stdint.h>

#define IRQ_PATHS_RECORD 0x80100000u
#define IRQ_PATHS_EXIT 0x4B
/* Vertical blanks of each way through the kernel. */
#define IRQ_PATHS_BLANKS 100

/* The three ways: the kernel's default handlers only, a chain entry of the
   program's own that acknowledges the blank, a custom exit that does. */
#define IRQ_PATHS_WAYS 3

struct IrqPathsWay {
    uint32_t blanks;   /* blanks seen */
    uint32_t k1Lost;   /* checks that found k1 changed */
    uint32_t checks;   /* times k1 was checked */
};

struct IrqPathsRecord {
    struct IrqPathsWay way[IRQ_PATHS_WAYS];
    uint32_t done;
};

#endif
