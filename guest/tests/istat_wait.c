/* Waits for the vertical blank by polling I_STAT, with interrupts off, and
   does nothing else: the cost of a field of waiting. */
#include "ps1.h"

int main(void)
{
    ps1Write32(GPU_GP1, 0x03000000);                  /* display on */
    ps1EnterCritical();
    ps1Write32(I_MASK, 0);
    for (;;) {
        ps1Write32(I_STAT, ~IRQ_VBLANK);
        while (!(ps1Read32(I_STAT) & IRQ_VBLANK))
            ;
    }
}
