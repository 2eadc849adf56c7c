/* The kernel's assembly: the code copied to low RAM (the exception vector
   and the three call stubs), the table dispatch behind the stubs, the
   exception entry that saves into the current thread's control block and
   the resume that restores from it, the custom exit, setjmp and longjmp. */

#include "ps1-lowram.h"

#define SR    $12
#define CAUSE $13
#define EPC   $14

#define REG(n) (PS1_TCB_REGS + 4 * (n))
/* The process control block's address is the word at 0x108. */
#define PCB_POINTER 0x108

    .set noreorder
    .set noat

/* Copied to 0x80000080: every exception enters the handler in ROM, and each
   stub jumps to its table's dispatch (the ROM is out of reach of J). */
    .section .lowcode, "ax", @progbits
    lui     $k0, %hi(kernelExceptionEntry)
    addiu   $k0, $k0, %lo(kernelExceptionEntry)
    jr      $k0
    nop
    .space  0x10
stubA:
    lui     $t0, %hi(kernelCallA)
    addiu   $t0, $t0, %lo(kernelCallA)
    jr      $t0
    nop
stubB:
    lui     $t0, %hi(kernelCallB)
    addiu   $t0, $t0, %lo(kernelCallB)
    jr      $t0
    nop
stubC:
    lui     $t0, %hi(kernelCallC)
    addiu   $t0, $t0, %lo(kernelCallC)
    jr      $t0
    nop

    .text
/* Dispatch: the number in t1 indexes the table in RAM; a number past the
   end or an empty entry returns 0. sp and a0-a3 are untouched, so the
   function finds its arguments where the caller put them. */
    .globl kernelCallA
kernelCallA:
    sltiu   $t0, $t1, PS1_A_COUNT
    beqz    $t0, kernelCallNothing
    li      $t0, PS1_A_TABLE
    b       callEntry
    nop
    .globl kernelCallB
kernelCallB:
    sltiu   $t0, $t1, PS1_B_COUNT
    beqz    $t0, kernelCallNothing
    li      $t0, PS1_B_TABLE
    b       callEntry
    nop
    .globl kernelCallC
kernelCallC:
    sltiu   $t0, $t1, PS1_C_COUNT
    beqz    $t0, kernelCallNothing
    li      $t0, PS1_C_TABLE
callEntry:
    sll     $t2, $t1, 2
    addu    $t0, $t0, $t2
    lw      $t0, 0($t0)
    nop
    beqz    $t0, kernelCallNothing
    nop
    jr      $t0
    nop
    .globl kernelCallNothing
kernelCallNothing:
    jr      $ra
    move    $v0, $zero

/* Exception entry. Only k0 may be used before the registers are saved:
   every other register, k1 included, comes back to the program as it left
   it. All but k0 go into the current thread's control block, then the
   handler runs on the kernel's stack. A system call made while the kernel
   handles an exception (a handler or chain function calling
   EnterCriticalSection) takes the short path: interrupts stay off. */
    .globl kernelExceptionEntry
kernelExceptionEntry:
    lui     $k0, %hi(kernelInException)
    lw      $k0, %lo(kernelInException)($k0)
    nop
    bnez    $k0, nestedException
    lui     $k0, 0x8000
    lw      $k0, PCB_POINTER($k0)
    nop
    lw      $k0, 0($k0)
    nop
    sw      $zero, REG(0)($k0)
    sw      $1, REG(1)($k0)
    sw      $2, REG(2)($k0)
    sw      $3, REG(3)($k0)
    sw      $4, REG(4)($k0)
    sw      $5, REG(5)($k0)
    sw      $6, REG(6)($k0)
    sw      $7, REG(7)($k0)
    sw      $8, REG(8)($k0)
    sw      $9, REG(9)($k0)
    sw      $10, REG(10)($k0)
    sw      $11, REG(11)($k0)
    sw      $12, REG(12)($k0)
    sw      $13, REG(13)($k0)
    sw      $14, REG(14)($k0)
    sw      $15, REG(15)($k0)
    sw      $16, REG(16)($k0)
    sw      $17, REG(17)($k0)
    sw      $18, REG(18)($k0)
    sw      $19, REG(19)($k0)
    sw      $20, REG(20)($k0)
    sw      $21, REG(21)($k0)
    sw      $22, REG(22)($k0)
    sw      $23, REG(23)($k0)
    sw      $24, REG(24)($k0)
    sw      $25, REG(25)($k0)
    sw      $27, REG(27)($k0)
    sw      $28, REG(28)($k0)
    sw      $29, REG(29)($k0)
    sw      $30, REG(30)($k0)
    sw      $31, REG(31)($k0)
    mfhi    $k1
    sw      $k1, PS1_TCB_HI($k0)
    mflo    $k1
    sw      $k1, PS1_TCB_LO($k0)
    mfc0    $k1, EPC
    nop
    sw      $k1, PS1_TCB_EPC($k0)
    mfc0    $k1, SR
    nop
    sw      $k1, PS1_TCB_SR($k0)
    mfc0    $k1, CAUSE
    nop
    sw      $k1, PS1_TCB_CAUSE($k0)
    li      $k1, 1
    lui     $at, %hi(kernelInException)
    sw      $k1, %lo(kernelInException)($at)
    li      $sp, PS1_EXC_STACK - 16
    jal     kernelException
    move    $a0, $k0
    /* fall through */

/* Returns to the current thread (which the handler may have changed) as its
   control block holds it, k1 included; only k0 ends up changed (it holds
   the return address). ReturnFromException comes here too. */
    .globl kernelResume
    .globl kernelReturnFromException
kernelReturnFromException:
kernelResume:
    mtc0    $zero, SR           /* interrupts off until rfe */
    lui     $k0, %hi(kernelInException)
    sw      $zero, %lo(kernelInException)($k0)
    lui     $k0, 0x8000
    lw      $k0, PCB_POINTER($k0)
    nop
    lw      $k0, 0($k0)
    nop
    lw      $k1, PS1_TCB_HI($k0)
    nop
    mthi    $k1
    lw      $k1, PS1_TCB_LO($k0)
    nop
    mtlo    $k1
    lw      $k1, PS1_TCB_SR($k0)
    nop
    mtc0    $k1, SR
    lw      $1, REG(1)($k0)
    lw      $2, REG(2)($k0)
    lw      $3, REG(3)($k0)
    lw      $4, REG(4)($k0)
    lw      $5, REG(5)($k0)
    lw      $6, REG(6)($k0)
    lw      $7, REG(7)($k0)
    lw      $8, REG(8)($k0)
    lw      $9, REG(9)($k0)
    lw      $10, REG(10)($k0)
    lw      $11, REG(11)($k0)
    lw      $12, REG(12)($k0)
    lw      $13, REG(13)($k0)
    lw      $14, REG(14)($k0)
    lw      $15, REG(15)($k0)
    lw      $16, REG(16)($k0)
    lw      $17, REG(17)($k0)
    lw      $18, REG(18)($k0)
    lw      $19, REG(19)($k0)
    lw      $20, REG(20)($k0)
    lw      $21, REG(21)($k0)
    lw      $22, REG(22)($k0)
    lw      $23, REG(23)($k0)
    lw      $24, REG(24)($k0)
    lw      $25, REG(25)($k0)
    lw      $27, REG(27)($k0)
    lw      $28, REG(28)($k0)
    lw      $29, REG(29)($k0)
    lw      $30, REG(30)($k0)
    lw      $31, REG(31)($k0)
    lw      $k0, PS1_TCB_EPC($k0)
    nop
    jr      $k0
    rfe

/* A system call inside the kernel's handling: EnterCriticalSection answers
   0 (interrupts are off already), everything else is ignored, so the
   handler keeps running with interrupts off. Any other exception there is
   reported from the CPU's state (the fault port's value 0). */
nestedException:
    mfc0    $k0, CAUSE
    nop
    andi    $k0, $k0, 0x7C
    xori    $k0, $k0, 0x20
    bnez    $k0, nestedFault
    xori    $k0, $a0, PS1_SYS_ENTER_CRITICAL
    bnez    $k0, 1f
    nop
    move    $v0, $zero
1:
    mfc0    $k0, EPC
    nop
    addiu   $k0, $k0, 4
    jr      $k0
    rfe
nestedFault:
    li      $k0, PS1_KPORT_FAULT
    sw      $zero, 0($k0)
2:
    b       2b
    nop

/* Leaves an interrupt through the program's custom exit: its registers from
   the buffer, v0 = 1, interrupts still off (the program returns through
   ReturnFromException). */
    .globl kernelCustomExit
kernelCustomExit:
    lui     $k0, %hi(kernelInException)
    sw      $zero, %lo(kernelInException)($k0)
    lw      $ra, 0x00($a0)
    lw      $sp, 0x04($a0)
    lw      $fp, 0x08($a0)
    lw      $s0, 0x0C($a0)
    lw      $s1, 0x10($a0)
    lw      $s2, 0x14($a0)
    lw      $s3, 0x18($a0)
    lw      $s4, 0x1C($a0)
    lw      $s5, 0x20($a0)
    lw      $s6, 0x24($a0)
    lw      $s7, 0x28($a0)
    lw      $gp, 0x2C($a0)
    jr      $ra
    li      $v0, 1

/* setjmp (A0:13): ra, sp, fp, s0-s7, gp into the buffer; returns 0. A
   buffer that is not writable memory is left alone. */
    .globl kSetjmp
kSetjmp:
    addiu   $sp, $sp, -32
    sw      $ra, 16($sp)
    sw      $a0, 20($sp)
    jal     kWritable
    li      $a1, 0x30
    lw      $ra, 16($sp)
    lw      $a0, 20($sp)
    beqz    $v0, 1f
    addiu   $sp, $sp, 32
    sw      $ra, 0x00($a0)
    sw      $sp, 0x04($a0)
    sw      $fp, 0x08($a0)
    sw      $s0, 0x0C($a0)
    sw      $s1, 0x10($a0)
    sw      $s2, 0x14($a0)
    sw      $s3, 0x18($a0)
    sw      $s4, 0x1C($a0)
    sw      $s5, 0x20($a0)
    sw      $s6, 0x24($a0)
    sw      $s7, 0x28($a0)
    sw      $gp, 0x2C($a0)
1:
    jr      $ra
    move    $v0, $zero

/* longjmp (A0:14): back to the setjmp of the buffer, which returns value
   (1 for 0). A buffer that is not readable memory returns to the caller. */
    .globl kLongjmp
kLongjmp:
    addiu   $sp, $sp, -32
    sw      $ra, 16($sp)
    sw      $a0, 20($sp)
    sw      $a1, 24($sp)
    jal     kReadable
    li      $a1, 0x30
    lw      $ra, 16($sp)
    lw      $a0, 20($sp)
    lw      $a1, 24($sp)
    beqz    $v0, 2f
    addiu   $sp, $sp, 32
    move    $v0, $a1
    bnez    $v0, 1f
    nop
    li      $v0, 1
1:
    lw      $ra, 0x00($a0)
    lw      $sp, 0x04($a0)
    lw      $fp, 0x08($a0)
    lw      $s0, 0x0C($a0)
    lw      $s1, 0x10($a0)
    lw      $s2, 0x14($a0)
    lw      $s3, 0x18($a0)
    lw      $s4, 0x1C($a0)
    lw      $s5, 0x20($a0)
    lw      $s6, 0x24($a0)
    lw      $s7, 0x28($a0)
    lw      $gp, 0x2C($a0)
    jr      $ra
    nop
2:
    jr      $ra
    move    $v0, $zero

/* A system call from kernel code called by a program (ChangeThread). */
    .globl kSyscall
kSyscall:
    syscall
    jr      $ra
    nop

/* Where a program's entry point returns to: exit with its result. */
    .globl kernelProgramReturn
kernelProgramReturn:
    jal     kExit
    move    $a0, $v0
