/* Waits with interrupts on, the vertical blank enabled, an event open on it
   and one interrupt chain entry installed, so the host can count the
   instructions of one interrupt through the kernel. */
#include "ps1.h"
#include "ps1-kernel.h"

#define PHASE 0x80100000u

static volatile uint32_t calls;

static uint32_t count(void)
{
    calls++;
    return 0;
}

static struct KernelChainEntry entry = { 0, 0, count, 0 };

int main(void)
{
    uint32_t event = OpenEvent(EVENT_CLASS_RCNT(3), EVENT_SPEC_INTERRUPT, EVENT_MODE_READY, 0);
    EnableEvent(event);
    SysEnqIntRP(1, &entry);
    StartRCnt(3);
    ps1ExitCritical();
    ps1Write32(PHASE, 1);
    for (;;)
        ;
}
