/* A program whose entry point returns, as programs started by the boot ROM
   may: v0 is its value, ra is where the boot handed over. */
    .set noreorder
    .section .text.start, "ax", @progbits
    .globl _start
_start:
    jr      $ra
    li      $v0, 77
