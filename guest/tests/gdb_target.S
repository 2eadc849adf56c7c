# The program a debugger session drives in the end-to-end test of the
# debugger link: each label marks a point the session stops at, steps over,
# or writes before the program reads it.

    .set noreorder
    .set noat

    .data
    .globl cell_in, results, watched
cell_in:
    .word   0
results:
    .word   0, 0
watched:
    .word   0

    .text
    .globl main, branch_here, branch_target, bp_here, store_here, after_store, spin, fault_here, break_here
    .type main, @function
main:
    li      $a0, 0
branch_here:
    beq     $zero, $zero, branch_target
    addiu   $a0, $a0, 1             # delay slot: a step over the branch runs it
    addiu   $a0, $a0, 100           # never runs
branch_target:
    move    $s0, $a1                # a1 as the debugger set it
    la      $t0, cell_in
    lw      $s1, 0($t0)             # cell_in as the debugger wrote it
    la      $t0, results
    sw      $s0, 0($t0)
    sw      $s1, 4($t0)
bp_here:
    nop
    la      $t0, watched
    li      $t1, 0x77
store_here:
    sw      $t1, 0($t0)             # the store a watchpoint catches
after_store:
    nop
spin:
    b       spin                    # runs until the debugger interrupts it
    nop
fault_here:
    lui     $t0, 0x1000
    lw      $t1, 0($t0)             # nothing is mapped there: a bus error
    jr      $ra
    nop
break_here:
    break                           # no handler takes it: the kernel stops the run
    jr      $ra
    nop
    .size main, . - main
