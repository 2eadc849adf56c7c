/* Exercises the boot ROM's system calls and interrupt hook. The host test
   drives it: it raises interrupts while the program waits in `spin` and
   reads the record at ROM_CALLS_RESULT when the program has stopped.

   Phases, each announced in `phase` before the program spins:
     1  hook installed, vertical blank and DMA enabled: the host raises
        interrupts until the hook has counted three vertical blanks
     2  hook removed: the host raises one DMA interrupt, which nobody serves;
        the ROM must acknowledge it so that the program goes on */
#include "ps1.h"

#define ROM_CALLS_RESULT 0x80100000u

struct RomCallsResult {
    uint32_t phase;
    uint32_t enterAtStart;     /* PS1_SYS_ENTER_CRITICAL at start: 0, disabled after boot */
    uint32_t enterAfterExit;   /* after PS1_SYS_EXIT_CRITICAL: 1 */
    uint32_t enterTwice;       /* a second enter in a row: 0 */
    uint32_t vblanks;          /* counted by the hook */
    uint32_t others;           /* other pending bits the hook saw */
    uint32_t irqCountAfter;    /* PS1_IRQ_COUNT after phase 2 */
    uint32_t stack;            /* the hook's stack pointer */
};

#define result ((volatile struct RomCallsResult*)ROM_CALLS_RESULT)

static void hook(uint32_t pending)
{
    uint32_t sp;
    __asm__ volatile("move %0, $sp" : "=r"(sp));
    result->stack = sp;
    if (pending & IRQ_VBLANK) {
        result->vblanks++;
        ps1Write32(I_STAT, ~IRQ_VBLANK);
    }
    result->others |= pending & ~IRQ_VBLANK;
}

int main(void)
{
    result->phase = 0;
    result->vblanks = 0;
    result->others = 0;
    result->enterAtStart = ps1EnterCritical();
    ps1ExitCritical();
    result->enterAfterExit = ps1EnterCritical();
    result->enterTwice = ps1EnterCritical();

    ps1SetIrqHook(hook);
    ps1Write32(I_MASK, IRQ_VBLANK | IRQ_DMA);
    ps1ExitCritical();
    result->phase = 1;
    while (result->vblanks < 3)
        ;

    ps1EnterCritical();
    ps1SetIrqHook(0);
    uint32_t before = ps1Read32(PS1_IRQ_COUNT);
    ps1ExitCritical();
    result->phase = 2;
    while (ps1Read32(PS1_IRQ_COUNT) == before)
        ;
    result->irqCountAfter = ps1Read32(PS1_IRQ_COUNT) - before;
    result->phase = 3;
    return 0x600D;
}
