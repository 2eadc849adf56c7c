/* Root counters through the kernel, and the default handler that turns
   their interrupts and the vertical blank into events. Counter 3 is the
   vertical blank. */
#include "kernel.h"

#define COUNTERS 4
#define VBLANK_COUNTER 3
#define TIMER_VALUE(n) (0x1F801100u + 0x10u * (n))
#define TIMER_MODE(n) (0x1F801104u + 0x10u * (n))
#define TIMER_TARGET(n) (0x1F801108u + 0x10u * (n))
/* Counter mode bits SetRCnt writes, and the flags it takes them from. */
#define MODE_SYNC 0x0001u
#define MODE_RESET_AT_TARGET 0x0008u
#define MODE_IRQ_AT_TARGET 0x0010u
#define MODE_REPEAT 0x0040u
#define MODE_SECOND_CLOCK 0x0100u
#define FLAG_SYSTEM_CLOCK 0x0001u
#define FLAG_SYNC 0x0010u
#define FLAG_INTERRUPT 0x1000u
uint32_t rcntClear[COUNTERS];
uint32_t irqAutoAck;
static uint32_t modes[COUNTERS];

void kernelRcntInit(void)
{
    for (int n = 0; n < COUNTERS; n++) {
        rcntClear[n] = 1;
        modes[n] = 0;
    }
    irqAutoAck = 0;
}

static uint32_t irqBit(uint32_t counter) { return counter == VBLANK_COUNTER ? IRQ_VBLANK : IRQ_TIMER0 << counter; }

/* A counter by its number or its event class (0xF2000000 + n), or -1. */
static int32_t counterOf(uint32_t spec)
{
    if ((spec & 0xFFFFFFF0u) == CLASS_RCNT)
        spec &= 0xFu;
    return spec < COUNTERS ? (int32_t)spec : -1;
}

/* Each pending counter (and the blank) delivers its event; a source whose
   acknowledging is on is acknowledged, and the handling then ends at once
   (irqAutoAcked). */
uint32_t kRcntInterrupt(void)
{
    uint32_t pending = IO(I_STAT) & IO(I_MASK);
    uint32_t acknowledge = pending & irqAutoAck;
    for (uint32_t n = 0; n < COUNTERS; n++) {
        uint32_t bit = irqBit(n);
        if (!(pending & bit))
            continue;
        kDeliver(CLASS_RCNT + n, SPEC_INTERRUPT);
        if (rcntClear[n])
            acknowledge |= bit;
    }
    if (acknowledge) {
        IO(I_STAT) = ~acknowledge;
        irqAutoAcked = 1;
    }
    return 0;
}

/* The counter's mode word from SetRCnt's flags, as the console's kernel
   builds it: reset at the target and repeat, always. */
static uint32_t modeOf(uint32_t flags)
{
    uint32_t mode = MODE_RESET_AT_TARGET | MODE_REPEAT;
    if (flags & FLAG_SYNC)
        mode |= MODE_SYNC;
    if (!(flags & FLAG_SYSTEM_CLOCK))
        mode |= MODE_SECOND_CLOCK;
    if (flags & FLAG_INTERRUPT)
        mode |= MODE_IRQ_AT_TARGET;
    return mode;
}

int k_SetRCnt(uint32_t spec, uint32_t target, uint32_t flags)
{
    int32_t n = counterOf(spec);
    if (n < 0 || n == VBLANK_COUNTER)
        return 0;
    modes[n] = modeOf(flags);
    IO(TIMER_TARGET(n)) = target & 0xFFFFu;
    IO(TIMER_MODE(n)) = modes[n];
    return 1;
}

/* Counter 1 is read only while it counts lines (its second clock source):
   the machine's counter serves no other reading of it yet. */
uint32_t k_GetRCnt(uint32_t spec)
{
    int32_t n = counterOf(spec);
    if (n < 0 || n == VBLANK_COUNTER || (n == 1 && !(modes[1] & MODE_SECOND_CLOCK)))
        return 0;
    return IO16(TIMER_VALUE(n));
}

int k_StartRCnt(uint32_t spec)
{
    int32_t n = counterOf(spec);
    if (n < 0)
        return 0;
    IO(I_MASK) |= irqBit((uint32_t)n);
    return 1;
}

int k_StopRCnt(uint32_t spec)
{
    int32_t n = counterOf(spec);
    if (n < 0)
        return 0;
    IO(I_MASK) &= ~irqBit((uint32_t)n);
    return 1;
}

/* Writing the mode again restarts the counter from 0. */
int k_ResetRCnt(uint32_t spec)
{
    int32_t n = counterOf(spec);
    if (n < 0)
        return 0;
    if (n != VBLANK_COUNTER)
        IO(TIMER_MODE(n)) = modes[n];
    return 1;
}

int k_ChangeClearRCnt(uint32_t counter, uint32_t flag)
{
    int32_t n = counterOf(counter);
    if (n < 0)
        return 0;
    uint32_t old = rcntClear[n];
    rcntClear[n] = flag != 0;
    return (int)old;
}

int k_SetIrqAutoAck(uint32_t irq, uint32_t flag)
{
    if (irq > 10)
        return 0;
    uint32_t bit = 1u << irq;
    uint32_t old = (irqAutoAck & bit) != 0;
    irqAutoAck = flag ? irqAutoAck | bit : irqAutoAck & ~bit;
    return (int)old;
}
