/* Start-up code of guest C programs: stack, .bss, main, then a deliberate stop.

   The loader sets sp from the PS-X EXE header; a header without a stack
   (address 0) gets the top of RAM. main's result is left at PS1_EXIT_CODE
   (include/ps1-lowram.h) before the stop, so a test can read it. */

#include "ps1-lowram.h"

    .set noreorder
    .set noat

    .section .text.start, "ax", @progbits
    .globl _start
    .type _start, @function
_start:
    bnez    $sp, 1f
    nop
    li      $sp, 0x801FFFF0
1:
    la      $gp, _gp
    la      $t0, __bss_start
    la      $t1, __bss_end
2:
    beq     $t0, $t1, 3f
    nop
    sw      $zero, 0($t0)
    b       2b
    addiu   $t0, $t0, 4
3:
    jal     main
    addiu   $sp, $sp, -16           # argument home area of the o32 convention
    li      $t0, PS1_EXIT_CODE
    sw      $v0, 0($t0)
    .globl _stop
_stop:
    .word   0xFC000000              # opcode 63 is unassigned: the machine stops here
    .size _start, . - _start
