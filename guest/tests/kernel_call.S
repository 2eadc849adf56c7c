/* kernelCall(entry, number, a, b): the kernel's entry point 0xA0, 0xB0 or
   0xC0 with any function number, as a program calls it; the kernel returns
   straight to the caller. */
    .set noreorder
    .text
    .globl kernelCall
kernelCall:
    move    $t0, $a0
    move    $t1, $a1
    move    $a0, $a2
    jr      $t0
    move    $a1, $a3
