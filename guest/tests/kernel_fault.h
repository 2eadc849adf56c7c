/* The guest program kernel_fault.c and its host test: the case the host
   writes before the program starts, and what the program leaves. */
#ifndef KERNEL_FAULT_H
#define KERNEL_FAULT_H

#include <stdint.h>

#define KERNEL_FAULT_RECORD 0x80100000u

enum KernelFaultCase {
    FAULT_BREAK,
    FAULT_ADDRESS,
    FAULT_BUS,
    FAULT_RESERVED,
    FAULT_BREAK_HANDLED,     /* an event on (0xF0000010, 0x1000) takes it */
    FAULT_SYSCALL_EVENT,     /* SYSCALL with a0 = 7 delivers (0xF0000010, 0x4000) */
    FAULT_BREAK_IN_HANDLER,  /* a break inside a vertical-blank event's handler */
    FAULT_NONE_EXIT_3A,      /* no fault: the program ends through A0:3A */
    FAULT_OVERFLOW,          /* ADD overflows */
    FAULT_COPROCESSOR,       /* a COP1 instruction */
    FAULT_BUS_IN_DELAY_SLOT, /* a bus error in a branch's delay slot */
    FAULT_ADDRESS_HANDLED,   /* an event on (0xF0000010, 0x1000) takes an address error */
    FAULT_CASES
};

struct KernelFaultRecord {
    uint32_t which;          /* written by the host */
    uint32_t faultAt;        /* address of the instruction that faults */
};

/* Exit values of the cases that go on. */
#define FAULT_HANDLED_EXIT 100
#define FAULT_SYSCALL_EXIT 200
#define FAULT_EXIT_3A_VALUE (-5)

#endif
