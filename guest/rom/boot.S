/* Our boot ROM: takes the machine from reset to PS1_IDLE (0x80030000),
   where the emulator's boot run ends and a program is loaded. It sets the
   memory control registers, copies the kernel's low-RAM image into place
   (vector, call stubs, tables, data; ps1-lowram.h), clears the kernel's
   .bss, lets kernelBoot set up the kernel (which also clears video memory
   to black) and hands over with interrupts disabled, sp and fp at
   0x801FFF00 (a program whose header names no stack keeps them) and ra at
   the kernel's program-return entry, so a program whose entry point
   returns ends through exit. At PS1_IDLE it leaves a jump to the disc boot (exe-load.c), for runs
   without a program: it boots the disc in the drive or ends at the idle
   screen: a 320 x 240 display, a still picture drawn with packets written
   to GP0, then a loop for ever. */

#include "ps1-lowram.h"

#define SR    $12
#define CAUSE $13

#define IO_BASE   0x1F80
#define I_STAT    0x1070
#define I_MASK    0x1074
#define GP0       0x1810
#define GP1       0x1814

/* GPU status bit: ready to receive a command word. */
/* The GPU takes another word: bit 26 (ready for a command) is clear while
   a packet's words are being collected, so a word-by-word feed waits on bit 28. */
#define GPUSTAT_READY_WORDS 0x10000000

/* The stack a program finds when its header names none. */
#define PROGRAM_STACK 0x801FFF00

/* Status after boot: coprocessors 0 and 2 usable, interrupt line 2 (the
   interrupt controller) unmasked, interrupts still disabled. */
#define BOOT_SR   0x50000400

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

    la      $a0, __lowcode_start
    la      $a1, __lowcode_end
    la      $a2, __lowcode_load
    bal     copy
    nop
    la      $a0, __kdata_start
    la      $a1, __kdata_end
    la      $a2, __kdata_load
    bal     copy
    nop
    la      $a0, __idle_start
    la      $a1, __idle_end
    la      $a2, __idle_load
    bal     copy
    nop
    li      $a0, PS1_TABLE_OF_TABLES
    li      $a1, PS1_A_TABLE
    bal     clear
    nop
    la      $a0, __kbss_start
    la      $a1, __kbss_end
    bal     clear
    nop

    li      $sp, PS1_EXC_STACK - 16
    jal     kernelBoot
    nop

    li      $sp, PROGRAM_STACK
    move    $fp, $sp
    move    $gp, $zero
    la      $ra, kernelProgramReturn
    li      $t0, PS1_IDLE
    jr      $t0
    nop

/* Clears the words from a0 until a1. */
clear:
    beq     $a0, $a1, 1f
    nop
    sw      $zero, 0($a0)
    b       clear
    addiu   $a0, $a0, 4
1:
    jr      $ra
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

/* The idle screen: display set-up through GP1, the picture through GP0
   (each word once the GPU takes words), then the display is switched on
   and the CPU stays in a loop. Interrupts stay disabled. */
    .text
    .globl idle_screen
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
    li      $t4, GPUSTAT_READY_WORDS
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

/* Copied to PS1_IDLE: the ROM is out of reach of a jump from here. The
   disc boot runs on the kernel's stack, below any program it loads. */
    .section .idle, "ax", @progbits
idle:
    li      $sp, PS1_EXC_STACK - 16
    lui     $t0, %hi(kernelBootDisc)
    addiu   $t0, $t0, %lo(kernelBootDisc)
    jr      $t0
    nop
