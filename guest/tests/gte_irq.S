/* A GTE command an interrupt arrives on: MVMVA doubles IR1-IR3 (the
   rotation matrix is 2.0 on its diagonal), so the result shows whether it
   ran once or twice. The host raises the interrupt when pc reaches the
   command. With GTE_IRQ_MODE 1 the program's own handler at the vector
   takes it and returns past a GTE command as the console requires of
   handlers; with 0 our kernel does. */
#include "gte_irq.h"

    .set noreorder
    .set noat

    .section .text.start, "ax", @progbits
    .globl _start
_start:
    li      $t0, GTE_IRQ_MODE
    lw      $t1, 0($t0)
    nop
    beqz    $t1, 1f
    nop
    la      $t2, vector
    li      $t3, 0x80000080
    lw      $t4, 0($t2)
    lw      $t5, 4($t2)
    lw      $t6, 8($t2)
    lw      $t7, 12($t2)
    sw      $t4, 0($t3)
    sw      $t5, 4($t3)
    sw      $t6, 8($t3)
    sw      $t7, 12($t3)
1:
    li      $t0, 0x2000             /* 2.0 */
    ctc2    $t0, $0                 /* RT11, RT12 = 0 */
    ctc2    $zero, $1               /* RT13, RT21 */
    ctc2    $t0, $2                 /* RT22, RT23 = 0 */
    ctc2    $zero, $3               /* RT31, RT32 */
    ctc2    $t0, $4                 /* RT33 */
    li      $t0, 100
    mtc2    $t0, $9
    mtc2    $t0, $10
    mtc2    $t0, $11
    li      $t0, 0x1F801074
    li      $t1, 1
    sw      $t1, 0($t0)             /* I_MASK: the vertical blank */
    li      $t1, 0x40000401
    mtc0    $t1, $12                /* GTE usable, interrupts on */
    nop
    nop
    .word   GTE_IRQ_COMMAND
    nop
    nop
    mfc2    $t0, $9
    nop
    li      $t1, GTE_IRQ_RESULT
    sw      $t0, 0($t1)
    li      $t0, GTE_IRQ_DONE
    li      $t1, GTE_IRQ_STATE
    sw      $t0, 0($t1)
2:
    b       2b
    nop

vector:
    lui     $k0, %hi(handler)
    addiu   $k0, $k0, %lo(handler)
    jr      $k0
    nop

/* Counts the interrupt, acknowledges the blank and returns to EPC, or past
   it when it names a GTE command. */
handler:
    li      $k0, GTE_IRQ_TAKEN
    lw      $k1, 0($k0)
    nop
    addiu   $k1, $k1, 1
    sw      $k1, 0($k0)
    li      $k0, 0x1F801070
    li      $k1, ~1
    sw      $k1, 0($k0)
    mfc0    $k0, $14
    nop
    lw      $k1, 0($k0)
    nop
    srl     $k1, $k1, 25
    xori    $k1, $k1, 0x25          /* 0x4A000000 >> 25 */
    bnez    $k1, 3f
    nop
    addiu   $k0, $k0, 4
3:
    jr      $k0
    rfe
