/* Reads the pads through the kernel: InitPad and StartPad with two
   buffers, then PadInit's word as programs poll it (clear it, wait for the
   next blank to fill it) and PadRead; the host raises the vertical blanks
   with keys held and moves the phases on. */
#include "ps1.h"
#include "ps1-kernel.h"
#include "kernel_pads.h"

#define record ((volatile struct KernelPadsRecord*)KERNEL_PADS_RECORD)

static void waitPhase(uint32_t phase)
{
    while (record->phase != phase)
        ;
}

int main(void)
{
    record->initPad = (uint32_t)InitPad((void*)record->first, KERNEL_PADS_BUFFER, (void*)record->second,
                                        KERNEL_PADS_BUFFER);
    record->clearPadOld = (uint32_t)ChangeClearPad(0);
    record->clearPadAgain = (uint32_t)ChangeClearPad(1);
    StartPad();
    record->phase = 1;
    waitPhase(2);
    StopPad();
    record->badType = (uint32_t)PadInit(KERNEL_PADS_BAD_TYPE, (uint32_t*)&record->padWord);
    record->padInit = (uint32_t)PadInit(PAD_INIT_TYPE, (uint32_t*)&record->padWord);
    record->phase = 3;
    for (uint32_t round = 0;; round++) {
        waitPhase(4 + 2 * round);
        record->padWord = 0;
        record->cleared = round + 1;
        while (record->padWord == 0)
            ;
        record->padRead = PadRead(0);
        record->phase = 5 + 2 * round;
    }
}
