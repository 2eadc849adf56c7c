/* Words of the guest program gte_irq.S, shared with its host test. */
#ifndef GTE_IRQ_H
#define GTE_IRQ_H

/* Set by the host before the program starts: 0 our kernel handles the
   interrupt, 1 the program's own handler at the vector does. */
#define GTE_IRQ_MODE 0x80100000u
/* IR1 after the command: 200 when it ran once (100 times 2.0). */
#define GTE_IRQ_RESULT 0x80100004u
/* Interrupts the program's own handler took. */
#define GTE_IRQ_TAKEN 0x80100008u
/* GTE_IRQ_DONE once the result is stored. */
#define GTE_IRQ_STATE 0x8010000Cu
#define GTE_IRQ_DONE 0x600D
/* The command: MVMVA, shift 12, RT times IR, no translation. */
#define GTE_IRQ_COMMAND 0x4A49E012u

#endif
