/* Console registers, the low-RAM hook of our boot ROM's kernel, and small
   helpers for guest programs built with add_guest_exe. The kernel's
   services by name are in ps1-kernel.h.

   I/O registers and expansion region 2 answer at 0x1F80xxxx and through
   their KSEG0/KSEG1 aliases (0x9F80xxxx, 0xBF80xxxx); the scratchpad only at
   0x1F800000-0x1F8003FF.

   Low RAM up to 0x8000FFFF is the kernel's (ps1-lowram.h); guest programs
   load at 0x80010000 and above. Words of it programs may use:

     PS1_IRQ_HOOK   word, 0 = none. Address of a function
                    void hook(uint32_t pending) that the kernel calls for every
                    interrupt, from an entry of the priority-0 chain installed
                    at boot (before the kernel's own handlers), with
                    pending = I_STAT & I_MASK as read on entry.
     PS1_IRQ_COUNT  interrupts taken since boot
     PS1_IRQ_LAST   the pending bits of the last interrupt

   Interrupt convention: the kernel saves every register but k0 in the
   current thread's control block, switches to its own stack (below
   PS1_EXC_STACK) and walks the interrupt chains with interrupts disabled;
   the hook is one of them. It may use the whole C calling convention and
   acknowledge the sources it served in I_STAT; it must not enable
   interrupts. After the chains, unless a custom exit is set, the kernel
   acknowledges every bit of `pending` still set, so a source nobody serves
   does not fire again at once; sources raised meanwhile stay pending. Then
   it restores the registers (k1 included: only k0 changes) and returns to
   EPC with rfe (EPC + 4 when the interrupt came on a GTE command, which had
   already run).

   System calls (SYSCALL with a0 =):
     0  nothing
     1  PS1_SYS_ENTER_CRITICAL  disable interrupts; v0 = 1 when they were enabled
     2  PS1_SYS_EXIT_CRITICAL   enable interrupts (also sets SR bit 10, IM2)
     3  PS1_SYS_CHANGE_THREAD   switch to the thread whose control block is in a1
     other values deliver the event (0xF0000010, 0x4000).

   Acknowledging: a write to I_STAT clears the bits written as 0 and, in this
   emulator, also every source whose I_MASK bit is 0; a program that polls a
   source in I_STAT should keep it out of I_MASK and expect any interrupt's
   acknowledgement to clear it. */
#ifndef PS1_H
#define PS1_H

#include <stdint.h>

#include "ps1-lowram.h"

/* Interrupt controller. */
#define I_STAT 0x1F801070u
#define I_MASK 0x1F801074u

#define IRQ_VBLANK  0x001u
#define IRQ_GPU     0x002u
#define IRQ_CDROM   0x004u
#define IRQ_DMA     0x008u
#define IRQ_TIMER0  0x010u
#define IRQ_TIMER1  0x020u
#define IRQ_TIMER2  0x040u
#define IRQ_SIO     0x080u

/* GPU ports. */
#define GPU_GP0     0x1F801810u   /* write: GP0 packets; read: GPUREAD */
#define GPU_GP1     0x1F801814u   /* write: GP1 control; read: GPUSTAT */

/* DMA: channel n's registers at DMA_MADR(n), DMA_BCR(n), DMA_CHCR(n). */
#define DMA_MADR(n) (0x1F801080u + 0x10u * (n))
#define DMA_BCR(n)  (0x1F801084u + 0x10u * (n))
#define DMA_CHCR(n) (0x1F801088u + 0x10u * (n))
#define DMA_DPCR    0x1F8010F0u
#define DMA_DICR    0x1F8010F4u
#define DMA_GPU     2
#define DMA_CDROM   3
#define DMA_SPU     4
#define DMA_OTC     6

/* Root counters: counter n's registers. */
#define TIMER_VALUE(n)  (0x1F801100u + 0x10u * (n))
#define TIMER_MODE(n)   (0x1F801104u + 0x10u * (n))
#define TIMER_TARGET(n) (0x1F801108u + 0x10u * (n))

static inline void ps1Write32(uint32_t address, uint32_t value) { *(volatile uint32_t*)address = value; }
static inline uint32_t ps1Read32(uint32_t address) { return *(volatile uint32_t*)address; }
static inline void ps1Write16(uint32_t address, uint16_t value) { *(volatile uint16_t*)address = value; }
static inline uint16_t ps1Read16(uint32_t address) { return *(volatile uint16_t*)address; }
static inline void ps1Write8(uint32_t address, uint8_t value) { *(volatile uint8_t*)address = value; }
static inline uint8_t ps1Read8(uint32_t address) { return *(volatile uint8_t*)address; }

/* Installs (or with 0 removes) the interrupt hook. */
typedef void (*ps1IrqHook)(uint32_t pending);
static inline void ps1SetIrqHook(ps1IrqHook hook) { ps1Write32(PS1_IRQ_HOOK, (uint32_t)hook); }

static inline uint32_t ps1Syscall(uint32_t function)
{
    register uint32_t a0 __asm__("a0") = function;
    register uint32_t v0 __asm__("v0");
    __asm__ volatile("syscall" : "=r"(v0) : "r"(a0) : "memory");
    return v0;
}

/* Disables interrupts; answers whether they were enabled. */
static inline int ps1EnterCritical(void) { return (int)ps1Syscall(PS1_SYS_ENTER_CRITICAL); }
static inline void ps1ExitCritical(void) { ps1Syscall(PS1_SYS_EXIT_CRITICAL); }

#endif
