/* Low-RAM addresses of our boot ROM's kernel that programs and tests may use
   (plain numbers, so assembly can include this file too). ps1.h and
   ps1-kernel.h describe them.

   0x00000000-0x0000007F  the kernel's own words (the interrupt hook below)
   0x00000080             exception vector
   0x000000A0/B0/C0       call stubs
   0x00000100             table of tables
   0x00000200             A table; B and C tables, kernel data follow
   0x00004000-0x00007FFF  the pool for SetConf's thread and event blocks
   0x00008000-0x0000EFFF  the kernel's stack (top PS1_EXC_STACK)
   0x0000F000-0x0000FFFF  the kernel's own heap (SysMalloc)
   0x00030000             PS1_IDLE: where the boot ends and programs start */
#ifndef PS1_LOWRAM_H
#define PS1_LOWRAM_H

#define PS1_IRQ_HOOK      0x80000060
#define PS1_IRQ_COUNT     0x80000064
#define PS1_IRQ_LAST      0x80000068
#define PS1_VECTOR        0x80000080
#define PS1_TABLE_OF_TABLES 0x80000100
#define PS1_A_TABLE       0x80000200
#define PS1_B_TABLE       0x80000500
#define PS1_C_TABLE       0x80000700
#define PS1_A_COUNT       0xC0
#define PS1_B_COUNT       0x80
#define PS1_C_COUNT       0x20
#define PS1_KERNEL_DATA   0x80000780
#define PS1_KERNEL_POOL   0x80004000
#define PS1_KERNEL_POOL_END 0x80008000
#define PS1_EXC_STACK     0x8000F000
#define PS1_KERNEL_HEAP   0x8000F000
#define PS1_KERNEL_END    0x80010000
#define PS1_IDLE          0x80030000

/* Thread control block offsets. */
#define PS1_TCB_STATUS    0x00
#define PS1_TCB_REGS      0x08
#define PS1_TCB_EPC       0x88
#define PS1_TCB_HI        0x8C
#define PS1_TCB_LO        0x90
#define PS1_TCB_SR        0x94
#define PS1_TCB_CAUSE     0x98
#define PS1_TCB_SIZE      0xC0

/* The emulator's kernel port in expansion region 2. */
#define PS1_KPORT_EXIT    0x1F802080
#define PS1_KPORT_FAULT   0x1F802084
/* The debug console port. */
#define PS1_TTY_STATUS    0x1F802021
#define PS1_TTY_DATA      0x1F802023

#define PS1_SYS_ENTER_CRITICAL 1
#define PS1_SYS_EXIT_CRITICAL  2
#define PS1_SYS_CHANGE_THREAD  3

#endif
