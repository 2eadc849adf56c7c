/* The program that exec_parent loads and runs with Exec: it leaves its mark
   at EXEC_CHILD_MARK, with its first argument, and returns to its caller. */
#include "exec_child.h"

    .set noreorder
    .section .text.start, "ax", @progbits
    .globl _start
_start:
    li      $t0, EXEC_CHILD_MARK
    li      $t1, EXEC_CHILD_VALUE
    sw      $t1, 0($t0)
    sw      $a0, 4($t0)
    jr      $ra
    li      $v0, 1
