/* Start-up code of guest C programs: stack, .bss, main, then exit.

   The loader sets sp from the PS-X EXE header; a header without a stack
   (address 0) gets the top of RAM. main's result goes to the kernel's exit
   (A0:06), which ends the run with that value. */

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
    move    $a0, $v0
    li      $t0, 0xA0
    jr      $t0
    li      $t1, 0x06               # exit
    .size _start, . - _start
