/* Calls the kernel's services the way programs built with the usual
   development kits do (through the stubs of ps1-kernel.h, and through
   kernelCall for numbers no stub has) and leaves what it saw in a
   KernelServicesResult: events on the vertical blank (counted with TestEvent
   and with a handler), a root counter's event, an interrupt chain entry, the
   custom exit, a thread switch, setjmp/longjmp, the tables, the TTY as a
   file and a table of bad inputs. Ends with exit(KERNEL_SERVICES_EXIT)
   through main's return. Every wait is bounded. */
#include "ps1.h"
#include "ps1-kernel.h"
#include "kernel_services.h"

#define result ((volatile struct KernelServicesResult*)KERNEL_SERVICES_RESULT)
#define SPIN_LIMIT 3000000

uint32_t kernelCall(uint32_t entry, uint32_t number, uint32_t a, uint32_t b);

static volatile uint32_t handlerCalls;

/* A system call inside the kernel's handling keeps interrupts off. */
static uint32_t vblankHandler(void)
{
    handlerCalls++;
    result->handlerEnter = (uint32_t)ps1EnterCritical();
    ps1ExitCritical();
    return 0;
}

/* Turns interrupts on and starts the blank's counter for the tests after it: timerEvent,
   interruptChain and customExit do neither for the blank themselves, so this has to run first. */
static void vblankEvents(void)
{
    uint32_t ready = OpenEvent(EVENT_CLASS_RCNT(3), EVENT_SPEC_INTERRUPT, EVENT_MODE_READY, 0);
    result->vblankHandle = ready;
    EnableEvent(ready);
    StartRCnt(3);
    ps1ExitCritical();
    /* A successful TestEvent also takes the event back to waiting, so the sum counts deliveries
       and not polls that find the same one. */
    uint32_t tested = 0;
    for (int spin = 0; spin < SPIN_LIMIT && tested < 3; spin++)
        tested += TestEvent(ready);
    result->vblankTested = tested;
    result->vblankWaited = WaitEvent(ready);
    CloseEvent(ready);

    uint32_t call = OpenEvent(EVENT_CLASS_RCNT(3), EVENT_SPEC_INTERRUPT, EVENT_MODE_CALL, vblankHandler);
    EnableEvent(call);
    for (int spin = 0; spin < SPIN_LIMIT && handlerCalls < 3; spin++)
        ;
    result->handlerCalls = handlerCalls;
    result->handlerTestEvent = TestEvent(call);
    CloseEvent(call);
}

/* Counter 1 on its second clock source (horizontal blanks, SetRCnt's flags
   without bit 0), an interrupt at each target of 10 lines. */
static void timerEvent(void)
{
    uint32_t event = OpenEvent(EVENT_CLASS_RCNT(1), EVENT_SPEC_INTERRUPT, EVENT_MODE_READY, 0);
    result->timerHandle = event;
    EnableEvent(event);
    /* The counter is named here by its event class, while StartRCnt, StopRCnt and the later
       SetRCnt get the plain number 1. */
    SetRCnt(EVENT_CLASS_RCNT(1), 10, RCNT_FLAG_INTERRUPT);
    StartRCnt(1);
    uint32_t seen = 0;
    for (int spin = 0; spin < SPIN_LIMIT && seen < 2; spin++)
        seen += TestEvent(event);
    result->timerEvents = seen;
    StopRCnt(1);
    SetRCnt(1, 0, 0);
    CloseEvent(event);
}

static volatile uint32_t chainCount;
static volatile uint32_t chainSecondArgument;

/* The kernel passes a nonzero result on to chainSecond, so returning the running count shows that
   the value travels: after the third blank both variables hold 3. Other interrupts return 0 and
   are left alone. */
static uint32_t chainFirst(void)
{
    if (!(ps1Read32(I_STAT) & ps1Read32(I_MASK) & IRQ_VBLANK))
        return 0;
    chainCount++;
    /* Writing 0 to an I_STAT bit acknowledges it and writing 1 leaves it, so only the blank is
       cleared. */
    ps1Write32(I_STAT, ~IRQ_VBLANK);
    return chainCount;
}

static void chainSecond(uint32_t value) { chainSecondArgument = value; }

/* The function called second stands before the one called first in the entry. */
static struct KernelChainEntry chainEntry = { 0, chainSecond, chainFirst, 0 };

static void interruptChain(void)
{
    result->chainEnqueued = SysEnqIntRP(0, &chainEntry);
    for (int spin = 0; spin < SPIN_LIMIT && chainCount < 3; spin++)
        ;
    result->chainVblanks = chainCount;
    result->chainDequeued = SysDeqIntRP(0, &chainEntry);
    result->chainSecond = chainSecondArgument;
}

static KernelJumpBuffer exitBuffer;
static volatile uint32_t exitTaken;

/* The blank reaches the custom exit only with its automatic acknowledging
   off; the exit acknowledges it, as the SDKs' dispatchers do. */
static void customExit(void)
{
    ChangeClearRCnt(3, 0);
    int value = setjmp(&exitBuffer);
    if (value == 0) {
        SetCustomExitFromException(&exitBuffer);
        for (int spin = 0; spin < SPIN_LIMIT && !exitTaken; spin++)
            ;
        /* Reached with or without an exit taken, so a timeout also leaves the default exit and the
           automatic acknowledging in place for later tests. */
        SetDefaultExitFromException();
        ChangeClearRCnt(3, 1);
        return;
    }
    /* Without this the blank would still be pending on return and would interrupt again at once. */
    ps1Write32(I_STAT, ~IRQ_VBLANK);
    exitTaken = 1;
    result->customExitValue = (uint32_t)value;
    result->customExitTaken = 1;
    SetDefaultExitFromException();
    ReturnFromException();
}

static uint32_t threadStack[256];

/* The third argument of OpenThread arrives in gp, so it is copied out before anything else. The
   function has no caller to return to, hence the endless loop that hands control to the main
   thread, 0xFF000000. */
static void threadMain(void)
{
    uint32_t gp;
    __asm__ volatile("move %0, $gp" : "=r"(gp));
    result->threadArgument = gp;
    result->threadRan = 0x7EAD;
    for (;;)
        ChangeThread(0xFF000000u);
}

static void threads(void)
{
    /* Stacks grow down, so the thread starts near the array's end. The four words above index 252
       are the 16 bytes the MIPS calling convention lets a called function use for its register
       arguments. */
    uint32_t handle = OpenThread((uint32_t)threadMain, (uint32_t)&threadStack[252], 0x80012340u);
    result->threadHandle = handle;
    /* Comes back only once threadMain switches to the main thread, so threadRan and threadArgument
       are already written by then. */
    result->changeBack = ChangeThread(handle);
    result->closeThread = CloseThread(handle);
}

static KernelJumpBuffer jumpBuffer;
static volatile uint32_t jumps;

/* One setjmp is passed three times, and jumps, kept in static storage so that longjmp does not
   restore it, tells the passes apart. The first sees 0, the second 42, and the third sees 1,
   because a longjmp with 0 must not look like the direct return. */
static void jumpsAround(void)
{
    int value = setjmp(&jumpBuffer);
    if (jumps == 0) {
        result->setjmpFirst = (uint32_t)value;
        jumps = 1;
        longjmp(&jumpBuffer, 42);
    } else if (jumps == 1) {
        result->longjmpValue = (uint32_t)value;
        jumps = 2;
        longjmp(&jumpBuffer, 0);
    }
    result->longjmpZero = (uint32_t)value;
}

static uint32_t patched(void) { return 0x5157; }

static void tables(void)
{
    void** b = GetB0Table();
    result->b0Table = (uint32_t)b;
    result->c0Table = (uint32_t)GetC0Table();
    /* kernelCall goes through the table, so the replaced entry 0x70 answers with 0x5157. The old
       pointer goes back right away, before other calls can meet the patch. */
    void* old = b[0x70];
    b[0x70] = (void*)patched;
    result->patchedCall = kernelCall(0xB0, 0x70, 0, 0);
    b[0x70] = old;
    static const uint32_t noHarm[12] = { 0x54, 0x56, 0x55, 0x70, 0x71, 0x72, 0x96, 0x97, 0x98, 0x99, 0xA2, 0xA3 };
    for (int i = 0; i < 12; i++)
        result->noHarm[i] = kernelCall(0xA0, noHarm[i], 0, 0);
}

#define SOFTWARE_CLASS 0xF0000099u
#define SOFTWARE_SPEC 0x0020u

static void softwareEvents(void)
{
    uint32_t event = OpenEvent(SOFTWARE_CLASS, SOFTWARE_SPEC, EVENT_MODE_READY, 0);
    EnableEvent(event);
    /* Three cases on one event: delivered, then tested; delivered, withdrawn, then tested;
       delivered while disabled, then tested. Only the first should test as 1. That test also uses
       up the delivery, so the second case starts from a clean state. */
    DeliverEvent(SOFTWARE_CLASS, SOFTWARE_SPEC);
    result->softwareDelivered = TestEvent(event);
    DeliverEvent(SOFTWARE_CLASS, SOFTWARE_SPEC);
    UnDeliverEvent(SOFTWARE_CLASS, SOFTWARE_SPEC);
    result->softwareUndelivered = TestEvent(event);
    DisableEvent(event);
    DeliverEvent(SOFTWARE_CLASS, SOFTWARE_SPEC);
    result->softwareDisabled = TestEvent(event);
    CloseEvent(event);
}

/* With the default handler no longer acknowledging the blank, the kernel
   still does, once the chains are done: the event keeps coming and the
   program keeps running. */
static void unclearedBlanks(void)
{
    result->clearRCntOld = (uint32_t)ChangeClearRCnt(3, 0);
    uint32_t event = OpenEvent(EVENT_CLASS_RCNT(3), EVENT_SPEC_INTERRUPT, EVENT_MODE_READY, 0);
    EnableEvent(event);
    ps1ExitCritical();
    uint32_t seen = 0;
    for (int spin = 0; spin < SPIN_LIMIT && seen < 2; spin++)
        seen += TestEvent(event);
    /* Interrupts go off again before the clearing is restored, and they stay off for
       vectorAndHeap, which needs that. */
    ps1EnterCritical();
    result->unclearedBlanks = seen;
    result->clearRCntAgain = (uint32_t)ChangeClearRCnt(3, 1);
    CloseEvent(event);
}

static void vectorAndHeap(void)
{
    /* The general exception vector. Between zeroing these four words and InstallExceptionHandlers
       no exception may occur, since the processor would run the zeros instead of the handler. */
    volatile uint32_t* vector = (volatile uint32_t*)0x80000080u;
    uint32_t saved[4];
    for (int i = 0; i < 4; i++) {
        saved[i] = vector[i];
        vector[i] = 0;
    }
    InstallExceptionHandlers();
    uint32_t same = 1;
    for (int i = 0; i < 4; i++)
        same &= vector[i] == saved[i];
    result->vectorRestored = same;
    result->sysMalloc = (uint32_t)SysMalloc(16);
    /* Each call returns the previous setting, so the pair reads 0 then 1 and leaves the setting
       off as it was found. */
    result->autoAckOld = (uint32_t)SetIrqAutoAck(3, 1);
    result->autoAckAgain = (uint32_t)SetIrqAutoAck(3, 0);
}

static void setConf(void)
{
    SetConf(24, 6, 0x801FFF00u);
    uint32_t opened = 0;
    /* Eight attempts exceed the six threads configured. The main thread holds one slot, so five
       succeed. All share one stack, which works only because none of them is ever switched to. */
    for (int i = 0; i < 8; i++)
        opened += OpenThread((uint32_t)threadMain, (uint32_t)&threadStack[252], 0) != 0xFFFFFFFFu;
    result->threadsAfterSetConf = opened;
}

static void ttyFile(void)
{
    int fd = open("tty:", 2);
    result->ttyFile = (uint32_t)fd;
    result->ttyWritten = (uint32_t)write(fd, "file\n", 5);
    result->ttyClosed = (uint32_t)close(fd);
}

static void badInputs(void)
{
    volatile uint32_t* bad = result->bad;
    bad[BAD_TEST_EVENT_NEVER_OPENED] = TestEvent(0xF1000009u);
    bad[BAD_WAIT_EVENT_NEVER_OPENED] = WaitEvent(0xF1000009u);
    bad[BAD_ENABLE_EVENT_WILD] = EnableEvent(0x12345678u);
    /* A handle that was valid once, unlike the invented ones above: the first close succeeds and
       the second one's result is recorded. */
    uint32_t event = OpenEvent(EVENT_CLASS_RCNT(3), EVENT_SPEC_INTERRUPT, EVENT_MODE_READY, 0);
    CloseEvent(event);
    bad[BAD_CLOSE_EVENT_TWICE] = CloseEvent(event);
    bad[BAD_OPEN_EVENT_WILD_HANDLER] =
        OpenEvent(EVENT_CLASS_RCNT(3), EVENT_SPEC_INTERRUPT, EVENT_MODE_CALL, (uint32_t(*)(void))0x1F801000u);
    bad[BAD_A_NUMBER_PAST_TABLE] = kernelCall(0xA0, 0xC5, 1, 2);
    bad[BAD_B_NUMBER_PAST_TABLE] = kernelCall(0xB0, 0x85, 1, 2);
    bad[BAD_C_NUMBER_PAST_TABLE] = kernelCall(0xC0, 0x25, 1, 2);
    bad[BAD_NUMBER_ALL_ONES] = kernelCall(0xA0, 0xFFFFFFFFu, 1, 2);
    bad[BAD_A_NUMBER_UNASSIGNED] = kernelCall(0xA0, 0x50, 1, 2);
    bad[BAD_ENQ_IO_PAGE] = SysEnqIntRP(0, (struct KernelChainEntry*)0x1F801000u);
    bad[BAD_ENQ_ROM] = SysEnqIntRP(0, (struct KernelChainEntry*)0xBFC00000u);
    bad[BAD_ENQ_KERNEL_AREA] = SysEnqIntRP(0, (struct KernelChainEntry*)0x80000200u);
    bad[BAD_ENQ_PRIORITY] = SysEnqIntRP(4, &chainEntry);
    /* Two bytes past a real entry: the address is in ordinary RAM, so only its alignment is wrong. */
    bad[BAD_ENQ_MISALIGNED] = SysEnqIntRP(0, (struct KernelChainEntry*)((uint32_t)&chainEntry + 2));
    bad[BAD_SETJMP_NULL] = (uint32_t)setjmp(0);
    longjmp((KernelJumpBuffer*)0x1F801070u, 5);
    bad[BAD_LONGJMP_WILD] = 0xAAAA; /* reached: longjmp returned */
    bad[BAD_WRITE_NULL] = (uint32_t)write(1, 0, 5);
    bad[BAD_OPEN_NULL] = (uint32_t)open(0, 1);
    bad[BAD_OPEN_CDROM] = (uint32_t)open("cdrom:\\SYSTEM.CNF;1", 1);
    bad[BAD_OPEN_UNKNOWN_DEVICE] = (uint32_t)open("nowhere:", 1);
    bad[BAD_READ_NOT_OPEN] = (uint32_t)read(9, (void*)0x80100000u, 4);
    bad[BAD_CLOSE_TTY] = (uint32_t)close(1);
    bad[BAD_OPEN_THREAD_WILD_PC] = OpenThread(0x1F801000u, 0x801F0000u, 0);
    bad[BAD_CHANGE_THREAD_NEVER_OPENED] = (uint32_t)ChangeThread(0xFF000003u);
    bad[BAD_CLOSE_THREAD_CURRENT] = (uint32_t)CloseThread(0xFF000000u);
    bad[BAD_SET_RCNT_NO_COUNTER] = (uint32_t)SetRCnt(7, 100, 0);
    bad[BAD_GET_RCNT_NO_COUNTER] = GetRCnt(9);
    bad[BAD_PRINTF_NULL] = (uint32_t)printf(0);
    /* Fills all 8192 bytes, leaving no zero for printf to stop at inside the array; the call has
       to end by a limit of its own. */
    for (uint32_t i = 0; i < sizeof result->unterminated; i++)
        result->unterminated[i] = 'x';
    bad[BAD_PRINTF_UNTERMINATED] = (uint32_t)printf((const char*)result->unterminated);
    putchar('\n');
    bad[BAD_GPU_DW_WILD_SOURCE] = (uint32_t)GPU_dw(0, 0, 16, 16, (const uint32_t*)0x1F801000u);
}

int main(void)
{
    result->done = 0;
    result->enterAtStart = (uint32_t)ps1EnterCritical();
    printf("kernel services: %s %d\n", "start", 1);
    vblankEvents();
    timerEvent();
    interruptChain();
    customExit();
    /* The tests so far needed interrupts on. From here they are off, and unclearedBlanks opens
       them only for its own wait. */
    ps1EnterCritical();
    threads();
    jumpsAround();
    tables();
    softwareEvents();
    unclearedBlanks();
    vectorAndHeap();
    ttyFile();
    badInputs();
    setConf();
    /* Set after every test, so a host that finds this value knows the other fields are final. */
    result->done = KERNEL_SERVICES_DONE;
    puts("kernel services: done");
    return KERNEL_SERVICES_EXIT;
}
