/* Exceptions: system calls, the interrupt chains with the kernel's default
   handlers and the custom exit, and what happens to every other cause. */
#include "kernel.h"

ChainEntry* chains[CHAIN_PRIORITIES][2];
volatile uint32_t kernelInException;
JumpBuffer* customExit;
uint32_t irqPending;
uint32_t irqAutoAcked;

/* The old interrupt hook of our boot ROM (PS1_IRQ_HOOK), served from an
   entry enqueued at boot at priority 0, ahead of the kernel's own handlers. */
static uint32_t legacyHook(void)
{
    IO(PS1_IRQ_COUNT) += 1;
    IO(PS1_IRQ_LAST) = irqPending;
    void (*hook)(uint32_t) = (void (*)(uint32_t))IO(PS1_IRQ_HOOK);
    if (kCode(hook))
        hook(irqPending);
    return 0;
}

static ChainEntry legacyEntry = { 0, 0, legacyHook, 0 };
static ChainEntry rcntEntry = { 0, 0, kRcntInterrupt, 0 };
static ChainEntry padEntry = { 0, 0, kPadInterrupt, 0 };

/* An entry must be in RAM, where the kernel may link it. */
static int validEntry(const ChainEntry* entry)
{
    uint32_t address = (uint32_t)entry;
    return (address & 3) == 0 && kReadable(entry, sizeof *entry) && (address & 0x1FFFFFFFu) < 0x00200000u;
}

/* The link that points at entry in a chain, or 0. A chain a program damaged
   is followed only as far as its entries lie in RAM. */
static ChainEntry** linkTo(uint32_t priority, const ChainEntry* entry)
{
    ChainEntry** link = &chains[priority][0];
    for (int steps = 0; *link && steps < CHAIN_LIMIT && validEntry(*link); steps++) {
        if (*link == entry)
            return link;
        link = &(*link)->next;
    }
    return 0;
}

static int linked(const ChainEntry* entry)
{
    for (uint32_t p = 0; p < CHAIN_PRIORITIES; p++)
        if (linkTo(p, entry))
            return 1;
    return 0;
}

static void enqueue(uint32_t priority, ChainEntry* entry)
{
    if (linked(entry))
        return;
    entry->next = chains[priority][0];
    chains[priority][0] = entry;
}

static int dequeue(uint32_t priority, ChainEntry* entry)
{
    ChainEntry** link = linkTo(priority, entry);
    if (!link)
        return 0;
    *link = entry->next;
    entry->next = 0;
    return 1;
}

int k_SysEnqIntRP(uint32_t priority, ChainEntry* entry)
{
    if (priority >= CHAIN_PRIORITIES || !validEntry(entry) || !kWritable(entry, sizeof *entry))
        return 0;
    enqueue(priority, entry);
    return 1;
}

int k_SysDeqIntRP(uint32_t priority, ChainEntry* entry)
{
    if (priority >= CHAIN_PRIORITIES || !validEntry(entry))
        return 0;
    return dequeue(priority, entry);
}

/* The default handlers: the root counters and the vertical blank, then the
   pads (which read at the blank whoever acknowledged it). */
int k_EnqueueTimerAndVblankIrqs(uint32_t priority)
{
    if (priority >= CHAIN_PRIORITIES)
        priority = CHAIN_PRIORITIES - 1;
    for (int p = 0; p < CHAIN_PRIORITIES; p++) {
        dequeue(p, &rcntEntry);
        dequeue(p, &padEntry);
    }
    enqueue(priority, &padEntry);
    enqueue(priority, &rcntEntry);
    return 1;
}

int k_InitException(uint32_t priority)
{
    (void)priority;
    return k_EnqueueTimerAndVblankIrqs(CHAIN_PRIORITIES - 1);
}

int k_InitDefInt(uint32_t priority) { return k_EnqueueTimerAndVblankIrqs(priority); }

/* The vector's words from the ROM's copy of the low-RAM code: the program
   may have overwritten the ones in RAM. */
int k_InstallExceptionHandlers(void)
{
    extern const uint32_t __lowcode_load[];
    volatile uint32_t* vector = (volatile uint32_t*)PS1_VECTOR;
    for (int i = 0; i < 4; i++)
        vector[i] = __lowcode_load[i];
    return 1;
}

void k_SetCustomExitFromException(JumpBuffer* buffer)
{
    customExit = kReadable(buffer, sizeof *buffer) && ((uint32_t)buffer & 3) == 0 ? buffer : 0;
}

void k_SetDefaultExitFromException(void) { customExit = 0; }

void kernelExceptionInit(void)
{
    for (int p = 0; p < CHAIN_PRIORITIES; p++)
        chains[p][0] = chains[p][1] = 0;
    TABLES[TABLE_CHAINS].address = chains;
    TABLES[TABLE_CHAINS].size = sizeof chains;
    customExit = 0;
    kernelInException = 0;
    IO(PS1_IRQ_HOOK) = 0;
    IO(PS1_IRQ_COUNT) = 0;
    IO(PS1_IRQ_LAST) = 0;
    enqueue(0, &legacyEntry);
    k_EnqueueTimerAndVblankIrqs(CHAIN_PRIORITIES - 1);
}

/* Every chain, priority 0 first; a chain a program damaged is left at the
   first entry that is not in RAM. */
static void walkChains(void)
{
    for (int p = 0; p < CHAIN_PRIORITIES; p++) {
        ChainEntry* entry = chains[p][0];
        for (int steps = 0; entry && steps < CHAIN_LIMIT; steps++) {
            if (!validEntry(entry))
                break;
            ChainEntry* next = entry->next;
            if (kCode(entry->first)) {
                uint32_t claimed = entry->first();
                if (claimed && kCode(entry->second))
                    entry->second(claimed);
            }
            entry = next;
        }
    }
}

/* Without a custom exit, what no chain acknowledged of the sources pending
   on entry is acknowledged here, so an unserved source cannot hold the
   machine in an endless interrupt; sources raised meanwhile stay pending.
   A custom exit sees every source no chain acknowledged still pending: the
   SDKs' dispatchers there acknowledge their own. A default handler that
   acknowledged its source automatically ends the handling at once, skipping
   the custom exit. */
static void interrupt(void)
{
    irqPending = IO(I_STAT) & IO(I_MASK);
    irqAutoAcked = 0;
    walkChains();
    if (irqAutoAcked)
        return;
    if (customExit)
        kernelCustomExit(customExit);
    uint32_t left = IO(I_STAT) & irqPending;
    if (left)
        IO(I_STAT) = ~left;
}

/* An interrupt taken on a GTE command finds it executed already: returning
   to it would run it twice. */
static int onGteCommand(const Tcb* tcb)
{
    if ((tcb->cause & CAUSE_BD) || !kCode((const void*)tcb->epc))
        return 0;
    return (*(const uint32_t*)tcb->epc & GTE_COMMAND_MASK) == GTE_COMMAND;
}

static void syscall(Tcb* tcb)
{
    tcb->epc += 4;
    switch (tcb->regs[4]) {
    case 0:
        break;
    case PS1_SYS_ENTER_CRITICAL:
        tcb->regs[2] = (tcb->sr & SR_IEP) ? 1 : 0;
        tcb->sr &= ~SR_IEP;
        break;
    case PS1_SYS_EXIT_CRITICAL:
        tcb->sr |= SR_IEP | SR_IM2;
        break;
    case PS1_SYS_CHANGE_THREAD: {
        Tcb* next = (Tcb*)tcb->regs[5];
        if (!kIsThreadBlock(next) || next->status != TCB_USED) {
            tcb->regs[2] = 0;
            break;
        }
        tcb->regs[2] = 1;
        pcb.current = next;
        break;
    }
    default:
        kDeliver(CLASS_EXCEPTION, SPEC_SYSCALL);
        break;
    }
}

void kernelException(Tcb* tcb)
{
    uint32_t code = (tcb->cause >> 2) & 0x1F;
    if (code == 0) {
        if (onGteCommand(tcb))
            tcb->epc += 4;
        interrupt();
        return;
    }
    if (code == 8) {
        syscall(tcb);
        return;
    }
    if (kDeliver(CLASS_EXCEPTION, SPEC_GENERAL)) {
        tcb->epc += 4;
        return;
    }
    kernelFault(tcb);
}
