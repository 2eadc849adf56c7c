/* kernelCallProgram(pc, gp, sp, argc, argv): runs a loaded program as a
   function, on its own stack when sp is not 0, and comes back with its v0.
   The caller's stack pointer waits in s0, which the program must keep. */
    .set noreorder
    .text
    .globl kernelCallProgram
    .type kernelCallProgram, @function
kernelCallProgram:
    addiu   $sp, $sp, -32
    sw      $ra, 16($sp)
    sw      $s0, 20($sp)
    sw      $fp, 24($sp)
    sw      $gp, 28($sp)
    lw      $t0, 48($sp)            /* argv, the fifth argument */
    move    $s0, $sp
    move    $t9, $a0
    move    $gp, $a1
    beqz    $a2, 1f
    nop
    move    $sp, $a2
    move    $fp, $a2
1:
    move    $a0, $a3
    move    $a1, $t0
    jalr    $t9
    addiu   $sp, $sp, -16           /* the argument home area */
    move    $sp, $s0
    lw      $ra, 16($sp)
    lw      $s0, 20($sp)
    lw      $fp, 24($sp)
    lw      $gp, 28($sp)
    jr      $ra
    addiu   $sp, $sp, 32
    .size kernelCallProgram, . - kernelCallProgram
