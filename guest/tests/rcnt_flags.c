/* SetRCnt as programs call it. Mode 0: every flag word of RCNT_FLAGS_LIST
   on counters 0, 1 and 2, then counters that SetRCnt refuses; the host
   watches the counters' registers. Mode 1: counter 1 on horizontal blanks
   with and without the interrupt flag, its events counted over a few
   vertical blanks. */
#include "ps1.h"
#include "ps1-kernel.h"
#include "rcnt_flags.h"

#define record ((volatile struct RcntFlagsRecord*)RCNT_FLAGS_RECORD)
#define SPIN_LIMIT 20000000

static const uint32_t flags[RCNT_FLAGS_COUNT] = { RCNT_FLAGS_LIST };
static const uint32_t badCounters[RCNT_FLAGS_BAD_COUNT] = { RCNT_FLAGS_BAD_LIST };

static void table(void)
{
    for (uint32_t counter = 0; counter < 3; counter++)
        for (int i = 0; i < RCNT_FLAGS_COUNT; i++)
            record->results[counter][i] = (uint32_t)SetRCnt(counter, 0x100u + counter * 0x10u + (uint32_t)i, flags[i]);
    for (int i = 0; i < RCNT_FLAGS_BAD_COUNT; i++)
        record->bad[i] = (uint32_t)SetRCnt(badCounters[i], 0x1234, 0x1000);
}

static uint32_t blankEvent;

/* Counter 1's events over RCNT_FLAGS_FRAMES blanks with these flags. */
static uint32_t eventsWith(uint32_t flagWord)
{
    uint32_t event = OpenEvent(EVENT_CLASS_RCNT(1), EVENT_SPEC_INTERRUPT, EVENT_MODE_READY, 0);
    EnableEvent(event);
    SetRCnt(1, 20, flagWord);
    StartRCnt(1);
    uint32_t events = 0, blanks = 0;
    for (int spin = 0; spin < SPIN_LIMIT && blanks < RCNT_FLAGS_FRAMES; spin++) {
        events += (uint32_t)TestEvent(event);
        blanks += (uint32_t)TestEvent(blankEvent);
    }
    StopRCnt(1);
    record->blanks += blanks;
    CloseEvent(event);
    return events;
}

static void arrival(void)
{
    blankEvent = OpenEvent(EVENT_CLASS_RCNT(3), EVENT_SPEC_INTERRUPT, EVENT_MODE_READY, 0);
    EnableEvent(blankEvent);
    ps1Write32(I_MASK, IRQ_VBLANK);
    ExitCriticalSection();
    record->silentEvents = eventsWith(0);
    record->loudEvents = eventsWith(RCNT_FLAG_INTERRUPT);
    EnterCriticalSection();
}

int main(void)
{
    if (record->mode == 0)
        table();
    else
        arrival();
    record->done = 1;
    for (;;)
        ;
}
