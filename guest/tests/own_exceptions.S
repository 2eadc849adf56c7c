/* A bare-metal program with its own exception handler at 0x80000080 that
   meets the exceptions the console raises, each outside a delay slot and in
   one: an address error on a load, a bus error on a store, a reserved
   instruction, a COP1 instruction, an overflow, a fetch from the
   scratchpad. The handler notes EPC, CAUSE and BadVaddr in the case's
   record and resumes after the case; the host compares the records with
   the console's rules. */
#include "own_exceptions.h"

    .set noreorder
    .set noat

#define RECORD_AT(n) (OWN_EXCEPTIONS_RECORD + 4 * OWN_EXCEPTIONS_WORDS * (n))

/* Case n: the record pointer in s0, the resume address in s1, BadVaddr and
   t1 reset; the expected address (the label) into the record. */
#define BEGIN(n, label, resume)      \
    li      $s0, RECORD_AT(n);       \
    la      $s1, resume;             \
    li      $t0, OWN_EXCEPTIONS_BADVADDR; \
    mtc0    $t0, $8;                 \
    li      $t1, 0x77;               \
    la      $t0, label;              \
    sw      $t0, 0($s0)

#define END(resume)                  \
resume:                              \
    sw      $t1, 16($s0)

    .section .text.start, "ax", @progbits
    .globl _start
_start:
    la      $t0, vector
    li      $t1, 0x80000080
    lw      $t2, 0($t0)
    lw      $t3, 4($t0)
    lw      $t4, 8($t0)
    lw      $t5, 12($t0)
    sw      $t2, 0($t1)
    sw      $t3, 4($t1)
    sw      $t4, 8($t1)
    sw      $t5, 12($t1)
    li      $t0, 0x40000000         /* GTE usable, interrupts off */
    mtc0    $t0, $12
    li      $t3, 0x80020000
    li      $t4, 0x60000000
    li      $t5, 0x7FFFFFFF

    BEGIN(0, c0, r0)
c0: lw      $t1, 2($t3)
    nop
    END(r0)
    BEGIN(1, c1, r1)
c1: b       r1
    lw      $t1, 1($t3)
    nop
    END(r1)

    BEGIN(2, c2, r2)
c2: sw      $t1, 0($t4)
    nop
    END(r2)
    BEGIN(3, c3, r3)
c3: b       r3
    sw      $t1, 0($t4)
    nop
    END(r3)

    BEGIN(4, c4, r4)
c4: .word   0xFC000000
    nop
    END(r4)
    BEGIN(5, c5, r5)
c5: b       r5
    .word   0xFC000000
    nop
    END(r5)

    BEGIN(6, c6, r6)
c6: .word   0x44090000              /* mfc1 t1, $0 */
    nop
    END(r6)
    BEGIN(7, c7, r7)
c7: b       r7
    .word   0x44090000
    nop
    END(r7)

    BEGIN(8, c8, r8)
c8: add     $t1, $t5, $t5
    nop
    END(r8)
    BEGIN(9, c9, r9)
c9: b       r9
    addi    $t1, $t5, 1
    nop
    END(r9)

    /* The fault comes at the fetch of the jump's target. */
    BEGIN(10, 0x1F800000, r10)
    li      $t0, 0x1F800000
    jr      $t0
    nop
    END(r10)
    BEGIN(11, c11 + 2, r11)
    la      $t0, c11 + 2
    jr      $t0
    nop
c11:
    nop
    END(r11)

    li      $t0, OWN_EXCEPTIONS_DONE
    li      $t1, OWN_EXCEPTIONS_STATE
    sw      $t0, 0($t1)
done:
    b       done
    nop

vector:
    lui     $k0, %hi(handler)
    addiu   $k0, $k0, %lo(handler)
    jr      $k0
    nop

handler:
    mfc0    $k0, $14
    nop
    sw      $k0, 4($s0)
    mfc0    $k0, $13
    nop
    sw      $k0, 8($s0)
    mfc0    $k0, $8
    nop
    sw      $k0, 12($s0)
    jr      $s1
    rfe
