/* A program of known shape for the profiler's test: with interrupts off,
   _start calls f_a (5 instructions) and f_b (8 of its own) 100 times; f_b
   calls f_c (6). Each call and its delay slot count to the caller, the
   callee's jr ra and its delay slot to the callee. Ends through the kernel
   port. */
    .set noreorder
    .set noat

    .section .text.start, "ax", @progbits
    .globl _start
    .type _start, @function
_start:
    mfc0    $t0, $12
    addiu   $t1, $zero, -2
    and     $t0, $t0, $t1
    mtc0    $t0, $12
    addiu   $s0, $zero, 100
loop:
    jal     f_a
    nop
    jal     f_b
    nop
    addiu   $s0, $s0, -1
    bnez    $s0, loop
    nop
    lui     $t0, 0x1F80
    sw      $zero, 0x2080($t0)
1:
    b       1b
    nop
    .size _start, . - _start

    .text
    .type f_a, @function
f_a:
    addiu   $v0, $zero, 1
    addiu   $v0, $v0, 2
    addiu   $v0, $v0, 3
    jr      $ra
    nop
    .size f_a, . - f_a

    .type f_b, @function
f_b:
    addiu   $sp, $sp, -8
    sw      $ra, 0($sp)
    jal     f_c
    nop
    lw      $ra, 0($sp)
    addiu   $sp, $sp, 8
    jr      $ra
    nop
    .size f_b, . - f_b

    .type f_c, @function
f_c:
    addiu   $v1, $zero, 7
    addiu   $v1, $v1, 1
    addiu   $v1, $v1, 1
    addiu   $v1, $v1, 1
    jr      $ra
    nop
    .size f_c, . - f_c
