/* Meets one exception, chosen by the host in the record: break, an address
   error, a bus error, a reserved instruction, an overflow, an unusable
   coprocessor, a bus error in a delay slot (nobody handles them: the
   machine stops), a break or an address error that an event takes, or a
   system call that delivers its event. The faulting instruction's address
   goes to the record first. */
#include "ps1.h"
#include "ps1-kernel.h"
#include "kernel_fault.h"

#define record ((volatile struct KernelFaultRecord*)KERNEL_FAULT_RECORD)

extern const uint32_t faultBreak[], faultAddress[], faultBus[], faultReserved[], faultInHandler[], faultOverflow[],
    faultCoprocessor[], faultInDelaySlot[];

static volatile uint32_t handled;

static uint32_t onException(void)
{
    handled++;
    return 0;
}

__attribute__((noinline)) static void meet(uint32_t which)
{
    switch (which) {
    case FAULT_BREAK:
    case FAULT_BREAK_HANDLED:
        record->faultAt = (uint32_t)faultBreak;
        __asm__ volatile(".globl faultBreak\nfaultBreak: break 0" ::: "memory");
        break;
    case FAULT_ADDRESS:
    case FAULT_ADDRESS_HANDLED:
        record->faultAt = (uint32_t)faultAddress;
        __asm__ volatile("li $t1, 0x80100001\n.globl faultAddress\nfaultAddress: lw $t0, 0($t1)" ::: "t0", "t1",
                         "memory");
        break;
    case FAULT_BUS:
        record->faultAt = (uint32_t)faultBus;
        __asm__ volatile("li $t1, 0x60000000\n.globl faultBus\nfaultBus: lw $t0, 0($t1)" ::: "t0", "t1", "memory");
        break;
    case FAULT_RESERVED:
        record->faultAt = (uint32_t)faultReserved;
        __asm__ volatile(".globl faultReserved\nfaultReserved: .word 0xFC000000" ::: "memory");
        break;
    case FAULT_OVERFLOW:
        record->faultAt = (uint32_t)faultOverflow;
        __asm__ volatile(".set push\n.set noreorder\nli $t1, 0x7FFFFFFF\n.globl faultOverflow\n"
                         "faultOverflow: add $t0, $t1, $t1\nnop\n.set pop" ::: "t0", "t1", "memory");
        break;
    case FAULT_COPROCESSOR:
        record->faultAt = (uint32_t)faultCoprocessor;
        __asm__ volatile(".globl faultCoprocessor\nfaultCoprocessor: .word 0x44000000" ::: "memory");
        break;
    case FAULT_BUS_IN_DELAY_SLOT:
        record->faultAt = (uint32_t)faultInDelaySlot;
        __asm__ volatile(".set push\n.set noreorder\nli $t1, 0x60000000\nb 1f\n.globl faultInDelaySlot\n"
                         "faultInDelaySlot: lw $t0, 0($t1)\n1: nop\n.set pop" ::: "t0", "t1", "memory");
        break;
    }
}

/* Runs inside the kernel's handling of the vertical blank. */
static uint32_t breakInHandler(void)
{
    __asm__ volatile(".globl faultInHandler\nfaultInHandler: break 0" ::: "memory");
    return 0;
}

int main(void)
{
    uint32_t which = record->which;
    if (which == FAULT_BREAK_IN_HANDLER) {
        record->faultAt = (uint32_t)faultInHandler;
        uint32_t event = OpenEvent(EVENT_CLASS_RCNT(3), EVENT_SPEC_INTERRUPT, EVENT_MODE_CALL, breakInHandler);
        EnableEvent(event);
        StartRCnt(3);
        ps1ExitCritical();
        for (;;)
            ;
    }
    if (which == FAULT_BREAK_HANDLED || which == FAULT_ADDRESS_HANDLED) {
        uint32_t event = OpenEvent(EVENT_CLASS_EXCEPTION, EVENT_SPEC_GENERAL, EVENT_MODE_CALL, onException);
        EnableEvent(event);
        meet(which);
        meet(which);
        return FAULT_HANDLED_EXIT + (int)handled;
    }
    if (which == FAULT_SYSCALL_EVENT) {
        uint32_t event = OpenEvent(EVENT_CLASS_EXCEPTION, EVENT_SPEC_SYSCALL, EVENT_MODE_READY, 0);
        EnableEvent(event);
        ps1Syscall(7);
        return FAULT_SYSCALL_EXIT + TestEvent(event);
    }
    if (which == FAULT_NONE_EXIT_3A)
        _exit(FAULT_EXIT_3A_VALUE);
    meet(which);
    return -1;
}
