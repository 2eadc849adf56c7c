/* Result record of the guest program kernel_services.c, shared with the host
   test. Each field is what the program saw from the kernel's services. */
#ifndef KERNEL_SERVICES_H
#define KERNEL_SERVICES_H

#include <stdint.h>

#define KERNEL_SERVICES_RESULT 0x80100000u
#define KERNEL_SERVICES_EXIT   0x1234
#define KERNEL_SERVICES_DONE   0x4B524E4Cu   /* "KRNL", written last */

/* The bad inputs, each call's result; the host knows what each must be. */
enum KernelBadInput {
    BAD_TEST_EVENT_NEVER_OPENED,
    BAD_WAIT_EVENT_NEVER_OPENED,
    BAD_ENABLE_EVENT_WILD,
    BAD_CLOSE_EVENT_TWICE,
    BAD_OPEN_EVENT_WILD_HANDLER,
    BAD_A_NUMBER_PAST_TABLE,
    BAD_B_NUMBER_PAST_TABLE,
    BAD_C_NUMBER_PAST_TABLE,
    BAD_NUMBER_ALL_ONES,
    BAD_A_NUMBER_UNASSIGNED,
    BAD_ENQ_IO_PAGE,
    BAD_ENQ_ROM,
    BAD_ENQ_KERNEL_AREA,
    BAD_ENQ_PRIORITY,
    BAD_ENQ_MISALIGNED,
    BAD_SETJMP_NULL,
    BAD_LONGJMP_WILD,
    BAD_WRITE_NULL,
    BAD_OPEN_NULL,
    BAD_OPEN_CDROM,
    BAD_OPEN_UNKNOWN_DEVICE,
    BAD_READ_NOT_OPEN,
    BAD_CLOSE_TTY,
    BAD_OPEN_THREAD_WILD_PC,
    BAD_CHANGE_THREAD_NEVER_OPENED,
    BAD_CLOSE_THREAD_CURRENT,
    BAD_SET_RCNT_NO_COUNTER,
    BAD_GET_RCNT_NO_COUNTER,
    BAD_PRINTF_NULL,
    BAD_PRINTF_UNTERMINATED,
    BAD_GPU_DW_WILD_SOURCE,
    BAD_INPUT_COUNT
};

struct KernelServicesResult {
    uint32_t done;
    uint32_t enterAtStart;          /* EnterCriticalSection right after start: 0 */
    uint32_t vblankHandle;          /* OpenEvent(0xF2000003, 2, 0x2000) */
    uint32_t vblankTested;          /* TestEvent successes counted: 3 */
    uint32_t vblankWaited;          /* WaitEvent: 1 */
    uint32_t handlerCalls;          /* mode 0x1000 handler calls seen: >= 3 */
    uint32_t handlerTestEvent;      /* TestEvent of the handler event: 0 */
    uint32_t timerHandle;
    uint32_t timerEvents;           /* root counter 1 events seen: 2 */
    uint32_t chainVblanks;          /* vertical blanks the chain entry counted: 3 */
    uint32_t chainSecond;           /* what the second function got: the first's result */
    uint32_t chainEnqueued;         /* SysEnqIntRP: 1 */
    uint32_t chainDequeued;         /* SysDeqIntRP: 1 */
    uint32_t customExitTaken;       /* 1: an interrupt left through the custom exit */
    uint32_t customExitValue;       /* what "setjmp" returned there: 1 */
    uint32_t threadHandle;          /* 0xFF000001 */
    uint32_t threadRan;             /* the thread's marker: 0x7EAD */
    uint32_t threadArgument;        /* gp the thread started with */
    uint32_t changeBack;            /* ChangeThread's result in the program: 1 */
    uint32_t closeThread;           /* 1 */
    uint32_t setjmpFirst;           /* 0 */
    uint32_t longjmpValue;          /* 42 */
    uint32_t longjmpZero;           /* longjmp with 0 comes back as 1 */
    uint32_t b0Table;               /* GetB0Table */
    uint32_t c0Table;               /* GetC0Table */
    uint32_t patchedCall;           /* a B table entry the program patched: 0x5157 */
    uint32_t noHarm[12];            /* 0x54, 0x56, 0x55, 0x70, 0x71, 0x72, 0x96-0x99, 0xA2, 0xA3: returned */
    uint32_t handlerEnter;          /* EnterCriticalSection inside the handler: 0 */
    uint32_t softwareDelivered;     /* DeliverEvent then TestEvent: 1 */
    uint32_t softwareUndelivered;   /* DeliverEvent, UnDeliverEvent, TestEvent: 0 */
    uint32_t softwareDisabled;      /* DisableEvent, DeliverEvent, TestEvent: 0 */
    uint32_t clearRCntOld;          /* ChangeClearRCnt(3, 0): 1 */
    uint32_t clearRCntAgain;        /* ChangeClearRCnt(3, 1) then: 0 */
    uint32_t unclearedBlanks;       /* blanks counted with clearing off: 2, no endless interrupt */
    uint32_t vectorRestored;        /* InstallExceptionHandlers after the vector was cleared: 1 */
    uint32_t sysMalloc;             /* SysMalloc(16): in the kernel's heap */
    uint32_t threadsAfterSetConf;   /* OpenThread successes after SetConf(24, 6, ...): 5 */
    uint32_t autoAckOld;            /* SetIrqAutoAck(3, 1): 0 */
    uint32_t autoAckAgain;          /* SetIrqAutoAck(3, 0) then: 1 */
    uint32_t ttyFile;               /* open("tty:") */
    uint32_t ttyWritten;            /* write(that, "file\n", 5) */
    uint32_t ttyClosed;             /* close: the descriptor */
    uint32_t bad[BAD_INPUT_COUNT];
    uint32_t padding;
    uint8_t unterminated[8192];     /* a format without its terminator */
};

#endif
