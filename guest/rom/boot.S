/* Our boot ROM: takes the machine from reset to PS1_IDLE (0x80030000),
   where the emulator's boot run ends and a program is loaded. Up to there it
   touches only the memory control registers, the cache control word and the
   interrupt controller.

   RAM it prepares (ps1-lowram.h, convention described in ps1.h):
     PS1_VECTOR   a stub that enters the exception handler below, in ROM
     PS1_IRQ_HOOK, PS1_IRQ_COUNT, PS1_IRQ_LAST, PS1_EXIT_CODE  cleared
     PS1_IDLE     a jump to the idle screen, for runs without a program: it
                  sets up a 320 x 240 display, draws a still picture with
                  packets written to GP0 and then loops for ever

   The handler uses only k0/k1 for system calls. For interrupts it saves the
   registers a C hook may clobber before using them, so the interrupted code
   sees every register but k0/k1 unchanged. */

#include "ps1-lowram.h"

#define SR    $12
#define CAUSE $13
#define EPC   $14

#define IO_BASE   0x1F80
#define I_STAT    0x1070
#define I_MASK    0x1074
#define GP0       0x1810
#define GP1       0x1814

/* GPU status bit: ready to receive a command word. */
#define GPUSTAT_READY_CMD 0x04000000

/* Status after boot: coprocessors 0 and 2 usable, interrupt line 2 (the
   interrupt controller) unmasked, interrupts still disabled. */
#define BOOT_SR   0x50000400
#define SR_IEP    0x00000004
#define SR_IM2    0x00000400

/* Save area slots, offsets from 0x80000000. */
#define SAVE(n)   (PS1_SAVE_AREA - 0x80000000 + 4 * (n))
#define LOW(a)    ((a) - 0x80000000)

    .set noreorder
    .set noat

    .section .text.reset, "ax", @progbits
    .globl _reset
_reset:
    li      $t0, BOOT_SR
    mtc0    $t0, SR
    mtc0    $zero, CAUSE

    /* Memory control: bus timings and region bases as the console's boot
       code leaves them. Plain storage here, kept for programs that read them. */
    lui     $t0, IO_BASE
    li      $t1, 0x1F000000
    sw      $t1, 0x1000($t0)        /* expansion 1 base */
    li      $t1, 0x1F802000
    sw      $t1, 0x1004($t0)        /* expansion 2 base */
    li      $t1, 0x0013243F
    sw      $t1, 0x1008($t0)        /* expansion 1 delay/size */
    li      $t1, 0x00003022
    sw      $t1, 0x100C($t0)        /* expansion 3 delay/size */
    li      $t1, 0x0013243F
    sw      $t1, 0x1010($t0)        /* BIOS ROM delay/size */
    li      $t1, 0x200931E1
    sw      $t1, 0x1014($t0)        /* SPU delay */
    li      $t1, 0x00020843
    sw      $t1, 0x1018($t0)        /* CD-ROM delay */
    li      $t1, 0x00070777
    sw      $t1, 0x101C($t0)        /* expansion 2 delay/size */
    li      $t1, 0x00031125
    sw      $t1, 0x1020($t0)        /* common delay */
    li      $t1, 0x00000B88
    sw      $t1, 0x1060($t0)        /* RAM size: 2 MB */
    li      $t2, 0xFFFE0130
    li      $t1, 0x0001E988
    sw      $t1, 0($t2)             /* cache control */

    /* No interrupt source enabled, none pending. */
    sw      $zero, I_MASK($t0)
    sw      $zero, I_STAT($t0)

    la      $a0, __vector_start
    la      $a1, __vector_end
    la      $a2, __vector_load
    bal     copy
    nop
    la      $a0, __idle_start
    la      $a1, __idle_end
    la      $a2, __idle_load
    bal     copy
    nop

    lui     $t0, 0x8000
    sw      $zero, LOW(PS1_IRQ_HOOK)($t0)
    sw      $zero, LOW(PS1_IRQ_COUNT)($t0)
    sw      $zero, LOW(PS1_IRQ_LAST)($t0)
    sw      $zero, LOW(PS1_EXIT_CODE)($t0)

    li      $sp, 0x801FFFF0
    move    $gp, $zero
    li      $t0, PS1_IDLE
    jr      $t0
    nop

/* Copies the words from a2 to a0 until a0 reaches a1. */
copy:
    beq     $a0, $a1, 1f
    nop
    lw      $t0, 0($a2)
    addiu   $a2, $a2, 4
    sw      $t0, 0($a0)
    b       copy
    addiu   $a0, $a0, 4
1:
    jr      $ra
    nop

/* Exception handler. Only system calls (exception code 8) and interrupts
   reach it. */
    .text
exception:
    mfc0    $k0, CAUSE
    li      $k1, 0x20
    andi    $k0, $k0, 0x7C
    bne     $k0, $k1, interrupt
    nop

/* System call: the caller's interrupt enable is IEp now (the exception
   pushed the status stack) and comes back as IEc with rfe. */
    mfc0    $k1, SR
    li      $k0, PS1_SYS_ENTER_CRITICAL
    bne     $a0, $k0, 1f
    nop
    srl     $v0, $k1, 2
    andi    $v0, $v0, 1
    li      $k0, ~SR_IEP
    and     $k1, $k1, $k0
    b       syscall_return
    mtc0    $k1, SR
1:
    li      $k0, PS1_SYS_EXIT_CRITICAL
    bne     $a0, $k0, syscall_return
    nop
    ori     $k1, $k1, SR_IEP | SR_IM2
    mtc0    $k1, SR
syscall_return:
    mfc0    $k0, EPC
    nop
    addiu   $k0, $k0, 4
    jr      $k0
    rfe

interrupt:
    lui     $k0, 0x8000
    sw      $1, SAVE(0)($k0)
    sw      $2, SAVE(1)($k0)
    sw      $3, SAVE(2)($k0)
    sw      $4, SAVE(3)($k0)
    sw      $5, SAVE(4)($k0)
    sw      $6, SAVE(5)($k0)
    sw      $7, SAVE(6)($k0)
    sw      $8, SAVE(7)($k0)
    sw      $9, SAVE(8)($k0)
    sw      $10, SAVE(9)($k0)
    sw      $11, SAVE(10)($k0)
    sw      $12, SAVE(11)($k0)
    sw      $13, SAVE(12)($k0)
    sw      $14, SAVE(13)($k0)
    sw      $15, SAVE(14)($k0)
    sw      $24, SAVE(15)($k0)
    sw      $25, SAVE(16)($k0)
    sw      $29, SAVE(17)($k0)
    sw      $31, SAVE(18)($k0)
    mfhi    $t0
    sw      $t0, SAVE(19)($k0)
    mflo    $t0
    sw      $t0, SAVE(20)($k0)
    mfc0    $t0, EPC
    nop
    sw      $t0, SAVE(21)($k0)

    lui     $t0, IO_BASE
    lw      $a0, I_STAT($t0)
    lw      $t1, I_MASK($t0)
    nop
    and     $a0, $a0, $t1
    sw      $a0, LOW(PS1_IRQ_LAST)($k0)
    lw      $t1, LOW(PS1_IRQ_COUNT)($k0)
    nop
    addiu   $t1, $t1, 1
    sw      $t1, LOW(PS1_IRQ_COUNT)($k0)

    lw      $t9, LOW(PS1_IRQ_HOOK)($k0)
    nop
    beqz    $t9, 1f
    nop
    li      $sp, PS1_EXC_STACK - 16
    jalr    $t9
    nop
1:
    /* The hook may have made system calls, which change k0/k1. Acknowledge
       the sources pending at entry; later ones stay pending. */
    lui     $k0, 0x8000
    lw      $t1, LOW(PS1_IRQ_LAST)($k0)
    lui     $t0, IO_BASE
    nor     $t1, $t1, $zero
    sw      $t1, I_STAT($t0)

    lw      $t0, SAVE(19)($k0)
    nop
    mthi    $t0
    lw      $t0, SAVE(20)($k0)
    nop
    mtlo    $t0
    lw      $1, SAVE(0)($k0)
    lw      $2, SAVE(1)($k0)
    lw      $3, SAVE(2)($k0)
    lw      $4, SAVE(3)($k0)
    lw      $5, SAVE(4)($k0)
    lw      $6, SAVE(5)($k0)
    lw      $7, SAVE(6)($k0)
    lw      $8, SAVE(7)($k0)
    lw      $9, SAVE(8)($k0)
    lw      $10, SAVE(9)($k0)
    lw      $11, SAVE(10)($k0)
    lw      $12, SAVE(11)($k0)
    lw      $13, SAVE(12)($k0)
    lw      $14, SAVE(13)($k0)
    lw      $15, SAVE(14)($k0)
    lw      $24, SAVE(15)($k0)
    lw      $25, SAVE(16)($k0)
    lw      $29, SAVE(17)($k0)
    lw      $31, SAVE(18)($k0)
    lw      $k1, SAVE(21)($k0)
    nop
    jr      $k1
    rfe

/* Copied to PS1_VECTOR: every exception enters here. */
    .section .vector, "ax", @progbits
    lui     $k0, %hi(exception)
    addiu   $k0, $k0, %lo(exception)
    jr      $k0
    nop

/* The idle screen: display set-up through GP1, the picture through GP0
   (each word once the GPU takes commands), then the display is switched on
   and the CPU stays in a loop. Interrupts stay disabled. */
    .text
idle_screen:
    lui     $t0, IO_BASE
    la      $t1, idle_display
    la      $t2, idle_display_end
1:
    lw      $t3, 0($t1)
    addiu   $t1, $t1, 4
    bne     $t1, $t2, 1b
    sw      $t3, GP1($t0)

    la      $t1, idle_picture
    la      $t2, idle_picture_end
    li      $t4, GPUSTAT_READY_CMD
2:
    lw      $t3, GP1($t0)
    nop
    and     $t3, $t3, $t4
    beqz    $t3, 2b
    nop
    lw      $t3, 0($t1)
    addiu   $t1, $t1, 4
    bne     $t1, $t2, 2b
    sw      $t3, GP0($t0)

    li      $t3, 0x03000000         /* display on */
    sw      $t3, GP1($t0)
idle_loop:
    b       idle_loop
    nop

    .section .rodata
    .balign 4
idle_display:
    .word   0x00000000              /* reset */
    .word   0x08000001              /* 320 x 240, NTSC, 15-bit */
    .word   0x06000000 | (0x260 + 320 * 8) << 12 | 0x260
    .word   0x07000000 | (16 + 240) << 10 | 16
    .word   0x05000000              /* display area at (0, 0) */
idle_display_end:

/* Colours are 0xBBGGRR. */
#define IDLE_BACKGROUND 0x401808
#define IDLE_RED        0x0000F8
#define IDLE_YELLOW     0x00F8F8
#define IDLE_GREEN      0x00F800
#define IDLE_BLUE       0xF80000
#define IDLE_WHITE      0xF8F8F8
#define XY(x, y)        ((y) << 16 | (x))

idle_picture:
    .word   0xE1000600              /* dither, drawing to the displayed area allowed */
    .word   0xE3000000              /* drawing area (0, 0) .. (319, 239) */
    .word   0xE4000000 | 239 << 10 | 319
    .word   0xE5000000              /* no drawing offset */
    .word   0x02000000 | IDLE_BACKGROUND, XY(0, 0), XY(320, 240)
    /* Gouraud bands along the top and bottom edges. */
    .word   0x38F8F800, XY(0, 0), 0x00F8F8, XY(320, 0), 0x803000, XY(0, 24), 0x300080, XY(320, 24)
    .word   0x38300080, XY(0, 216), 0x803000, XY(320, 216), 0x00F8F8, XY(0, 240), 0xF8F800, XY(320, 240)
    /* Four squares around the centre, and a bar beneath them. */
    .word   0x60000000 | IDLE_RED, XY(116, 56), XY(40, 40)
    .word   0x60000000 | IDLE_YELLOW, XY(164, 56), XY(40, 40)
    .word   0x60000000 | IDLE_GREEN, XY(116, 104), XY(40, 40)
    .word   0x60000000 | IDLE_BLUE, XY(164, 104), XY(40, 40)
    .word   0x60000000 | IDLE_WHITE, XY(116, 160), XY(88, 6)
idle_picture_end:

/* Copied to PS1_IDLE: the ROM is out of reach of a jump from here. */
    .section .idle, "ax", @progbits
idle:
    lui     $t0, %hi(idle_screen)
    addiu   $t0, $t0, %lo(idle_screen)
    jr      $t0
    nop
