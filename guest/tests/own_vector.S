/* A bare-metal program that installs its own exception handler at
   0x80000080 and counts vertical blanks at 0x80100000, acknowledging each;
   it never calls the kernel. */
    .set noreorder
    .set noat

#define COUNT 0x80100000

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
    li      $t0, COUNT
    sw      $zero, 0($t0)
    li      $t0, 0x1F801074
    li      $t1, 1
    sw      $t1, 0($t0)             /* I_MASK: the vertical blank */
    li      $t1, 0x50000401
    mtc0    $t1, $12                /* interrupts on */
loop:
    b       loop
    nop

/* Copied to the vector: on to the handler. */
vector:
    lui     $k0, %hi(handler)
    addiu   $k0, $k0, %lo(handler)
    jr      $k0
    nop

handler:
    li      $k0, COUNT
    lw      $k1, 0($k0)
    nop
    addiu   $k1, $k1, 1
    sw      $k1, 0($k0)
    li      $k0, 0x1F801070
    li      $k1, ~1
    sw      $k1, 0($k0)             /* acknowledge the blank */
    mfc0    $k0, $14
    nop
    jr      $k0
    rfe
