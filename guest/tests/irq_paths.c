/* Keeps a value in k1 across the vertical blanks, as programs keep a base
   address there, through each way an interrupt goes through the kernel:
   its default handlers alone (the blank counted by an event), a chain entry
   of the program's own, and a custom exit. k1 is checked continually
   between the blanks; what was seen goes into an IrqPathsRecord. */
#include "ps1.h"
#include "ps1-kernel.h"
#include "irq_paths.h"

#define record ((volatile struct IrqPathsRecord*)IRQ_PATHS_RECORD)
#define SPIN_LIMIT 50000000

static inline void setK1(uint32_t value) { __asm__ volatile("move $k1, %0" : : "r"(value)); }

static inline uint32_t k1(void)
{
    uint32_t value;
    __asm__ volatile("move %0, $k1" : "=r"(value));
    return value;
}

static volatile uint32_t blanks;

/* Spins until counted() reaches the number of blanks, checking k1. */
static void watch(volatile struct IrqPathsWay* way, uint32_t value, uint32_t (*counted)(void))
{
    setK1(value);
    for (int spin = 0; spin < SPIN_LIMIT && counted() < IRQ_PATHS_BLANKS; spin++) {
        way->checks += 1;
        if (k1() != value)
            way->k1Lost += 1;
    }
    way->blanks = counted();
}

static uint32_t event;
static uint32_t eventBlanks;

static uint32_t countEvents(void)
{
    eventBlanks += (uint32_t)TestEvent(event);
    return eventBlanks;
}

static uint32_t countBlanks(void) { return blanks; }

static uint32_t chainFirst(void)
{
    if (!(ps1Read32(I_STAT) & IRQ_VBLANK))
        return 0;
    blanks++;
    ps1Write32(I_STAT, ~IRQ_VBLANK);
    return 0;
}

static struct KernelChainEntry chainEntry = { 0, 0, chainFirst, 0 };
static KernelJumpBuffer exitBuffer;
static uint32_t exitStack[256];

static void customExit(void)
{
    if (ps1Read32(I_STAT) & IRQ_VBLANK)
        blanks++;
    ps1Write32(I_STAT, ~IRQ_VBLANK);
    ReturnFromException();
}

int main(void)
{
    ps1Write32(I_MASK, IRQ_VBLANK);
    event = OpenEvent(EVENT_CLASS_RCNT(3), EVENT_SPEC_INTERRUPT, EVENT_MODE_READY, 0);
    EnableEvent(event);
    ExitCriticalSection();
    watch(&record->way[0], 0x5EED0001u, countEvents);

    EnterCriticalSection();
    CloseEvent(event);
    blanks = 0;
    SysEnqIntRP(0, &chainEntry);
    ExitCriticalSection();
    watch(&record->way[1], 0x5EED0002u, countBlanks);

    EnterCriticalSection();
    SysDeqIntRP(0, &chainEntry);
    blanks = 0;
    uint32_t gp;
    __asm__ volatile("move %0, $gp" : "=r"(gp));
    exitBuffer.ra = (uint32_t)customExit;
    exitBuffer.sp = (uint32_t)&exitStack[252];
    exitBuffer.gp = gp;
    ChangeClearRCnt(3, 0);
    SetCustomExitFromException(&exitBuffer);
    ExitCriticalSection();
    watch(&record->way[2], 0x5EED0003u, countBlanks);

    EnterCriticalSection();
    SetDefaultExitFromException();
    ChangeClearRCnt(3, 1);
    record->done = IRQ_PATHS_EXIT;
    return IRQ_PATHS_EXIT;
}
