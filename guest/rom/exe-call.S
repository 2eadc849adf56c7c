/* Starting loaded programs. kernelCallProgram(pc, gp, sp, argc, argv) runs
   one as a function, on its own stack when sp is not 0, and comes back with
   its v0; the caller's stack pointer waits in s0, which the program must
   keep. kernelStartProgram(pc, gp, sp) hands the machine over for good:
   a0 = a1 = 0, and a return from the program ends the run through exit. */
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

    .globl kernelStartProgram
    .type kernelStartProgram, @function
kernelStartProgram:
    move    $t9, $a0
    move    $gp, $a1
    move    $sp, $a2
    move    $fp, $a2
    move    $a0, $zero
    move    $a1, $zero
    la      $ra, kernelProgramReturn
    jr      $t9
    nop
    .size kernelStartProgram, . - kernelStartProgram
