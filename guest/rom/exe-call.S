/* Starting loaded programs. kExec is Exec's entry (A0:43): the caller's
   sp, fp, gp, ra and s0 into the header buffer at +0x28..+0x3B, then
   k_Exec. kernelCallProgram(pc, gp, sp, argc, argv) runs one as a function,
   on its own stack when sp is not 0, and comes back with its v0; the
   caller's stack pointer waits in s0, which the program must keep.
   kernelStartProgram(pc, gp, sp) hands the machine over for good, with
   a0 = 1 and a1 = 0 as Exec(header, 1, 0) passes them, on that stack when
   sp is not 0 and on the caller's otherwise; a return from the program ends
   the run through exit. */
/* The header buffer: 15 words, the caller's registers from word 10. */
#define EXEC_INFO_SIZE 0x3C
#define EXEC_SAVED 0x28

    .set noreorder
    .text
    .globl kExec
    .type kExec, @function
kExec:
    addiu   $sp, $sp, -32
    sw      $ra, 16($sp)
    sw      $a0, 20($sp)
    sw      $a1, 24($sp)
    sw      $a2, 28($sp)
    jal     kWritable
    li      $a1, EXEC_INFO_SIZE
    lw      $ra, 16($sp)
    lw      $a0, 20($sp)
    lw      $a1, 24($sp)
    lw      $a2, 28($sp)
    beqz    $v0, 1f
    addiu   $sp, $sp, 32
    sw      $sp, EXEC_SAVED + 0x00($a0)
    sw      $fp, EXEC_SAVED + 0x04($a0)
    sw      $gp, EXEC_SAVED + 0x08($a0)
    sw      $ra, EXEC_SAVED + 0x0C($a0)
    j       k_Exec
    sw      $s0, EXEC_SAVED + 0x10($a0)
1:
    jr      $ra
    move    $v0, $zero
    .size kExec, . - kExec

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
    nop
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
    beqz    $a2, 1f
    nop
    move    $sp, $a2
    move    $fp, $a2
1:
    li      $a0, 1
    move    $a1, $zero
    la      $ra, kernelProgramReturn
    jr      $t9
    nop
    .size kernelStartProgram, . - kernelStartProgram
