/* Low-RAM words kept by our boot ROM; shared by the ROM, crt0 and C programs
   (plain numbers, so assembly can include this file too). The layout and the
   interrupt convention are described in ps1.h. */
#ifndef PS1_LOWRAM_H
#define PS1_LOWRAM_H

#define PS1_VECTOR        0x80000080
#define PS1_IRQ_HOOK      0x80000100
#define PS1_IRQ_COUNT     0x80000104
#define PS1_IRQ_LAST      0x80000108
#define PS1_EXIT_CODE     0x8000010C
#define PS1_SAVE_AREA     0x80000110
#define PS1_EXC_STACK     0x80008000
#define PS1_IDLE          0x80030000

#define PS1_SYS_ENTER_CRITICAL 1
#define PS1_SYS_EXIT_CRITICAL  2

#endif
