/* Call stubs of the kernel's services, as programs built with the usual
   development kits have them: the function number in t1 and a jump to the
   table's entry point at 0xA0, 0xB0 or 0xC0, with sp and the arguments
   untouched. Prototypes are in include/ps1-kernel.h. Each stub is weak and
   in a section of its own, so a program may define a function of the same
   name itself. */

    .set noreorder
    .set noat

#define CALL(table, number, name)              \
    .section .text.kcall.name, "ax", @progbits; \
    .weak name;                                 \
    .type name, @function;                      \
name:                                           \
    li      $t0, table;                         \
    jr      $t0;                                \
    li      $t1, number;                        \
    .size name, . - name

CALL(0xA0, 0x00, open)
CALL(0xA0, 0x01, lseek)
CALL(0xA0, 0x02, read)
CALL(0xA0, 0x03, write)
CALL(0xA0, 0x04, close)
CALL(0xA0, 0x05, ioctl)
CALL(0xA0, 0x06, exit)
CALL(0xA0, 0x0A, todigit)
CALL(0xA0, 0x0C, strtoul)
CALL(0xA0, 0x0D, strtol)
CALL(0xA0, 0x0E, abs)
CALL(0xA0, 0x0F, labs)
CALL(0xA0, 0x10, atoi)
CALL(0xA0, 0x11, atol)
CALL(0xA0, 0x13, setjmp)
CALL(0xA0, 0x14, longjmp)
CALL(0xA0, 0x15, strcat)
CALL(0xA0, 0x16, strncat)
CALL(0xA0, 0x17, strcmp)
CALL(0xA0, 0x18, strncmp)
CALL(0xA0, 0x19, strcpy)
CALL(0xA0, 0x1A, strncpy)
CALL(0xA0, 0x1B, strlen)
CALL(0xA0, 0x1C, index)
CALL(0xA0, 0x1D, rindex)
CALL(0xA0, 0x1E, strchr)
CALL(0xA0, 0x1F, strrchr)
CALL(0xA0, 0x20, strpbrk)
CALL(0xA0, 0x21, strspn)
CALL(0xA0, 0x22, strcspn)
CALL(0xA0, 0x23, strtok)
CALL(0xA0, 0x24, strstr)
CALL(0xA0, 0x25, toupper)
CALL(0xA0, 0x26, tolower)
CALL(0xA0, 0x27, bcopy)
CALL(0xA0, 0x28, bzero)
CALL(0xA0, 0x29, bcmp)
CALL(0xA0, 0x2A, memcpy)
CALL(0xA0, 0x2B, memset)
CALL(0xA0, 0x2C, memmove)
CALL(0xA0, 0x2D, memcmp)
CALL(0xA0, 0x2E, memchr)
CALL(0xA0, 0x2F, rand)
CALL(0xA0, 0x30, srand)
CALL(0xA0, 0x31, qsort)
CALL(0xA0, 0x33, malloc)
CALL(0xA0, 0x34, free)
CALL(0xA0, 0x37, calloc)
CALL(0xA0, 0x38, realloc)
CALL(0xA0, 0x39, InitHeap)
CALL(0xA0, 0x3A, _exit)
CALL(0xA0, 0x3B, getchar)
CALL(0xA0, 0x3C, putchar)
CALL(0xA0, 0x3D, gets)
CALL(0xA0, 0x3E, puts)
CALL(0xA0, 0x3F, printf)
CALL(0xA0, 0x44, FlushCache)
CALL(0xA0, 0x46, GPU_dw)
CALL(0xA0, 0x47, gpu_send_dma)
CALL(0xA0, 0x48, SendGP1Command)
CALL(0xA0, 0x49, GPU_cw)
CALL(0xA0, 0x4A, GPU_cwp)
CALL(0xA0, 0x4B, gpu_send_list)
CALL(0xA0, 0x4D, GetGPUStatus)
CALL(0xA0, 0x4E, GPU_sync)
CALL(0xA0, 0x9C, SetConf)
CALL(0xA0, 0x9F, SetMemSize)
CALL(0xA0, 0xA0, WarmBoot)
CALL(0xA0, 0xB4, GetSystemInfo)
CALL(0xA0, 0x42, Load)
CALL(0xA0, 0x43, Exec)
CALL(0xA0, 0x51, LoadExec)
CALL(0xA0, 0xA5, CdReadSector)
CALL(0xA0, 0xA6, CdGetStatus)

CALL(0xB0, 0x00, SysMalloc)
CALL(0xB0, 0x02, SetRCnt)
CALL(0xB0, 0x03, GetRCnt)
CALL(0xB0, 0x04, StartRCnt)
CALL(0xB0, 0x05, StopRCnt)
CALL(0xB0, 0x06, ResetRCnt)
CALL(0xB0, 0x07, DeliverEvent)
CALL(0xB0, 0x08, OpenEvent)
CALL(0xB0, 0x09, CloseEvent)
CALL(0xB0, 0x0A, WaitEvent)
CALL(0xB0, 0x0B, TestEvent)
CALL(0xB0, 0x0C, EnableEvent)
CALL(0xB0, 0x0D, DisableEvent)
CALL(0xB0, 0x0E, OpenThread)
CALL(0xB0, 0x0F, CloseThread)
CALL(0xB0, 0x10, ChangeThread)
CALL(0xB0, 0x12, InitPad)
CALL(0xB0, 0x13, StartPad)
CALL(0xB0, 0x14, StopPad)
CALL(0xB0, 0x15, PadInit)
CALL(0xB0, 0x16, PadRead)
CALL(0xB0, 0x17, ReturnFromException)
CALL(0xB0, 0x18, SetDefaultExitFromException)
CALL(0xB0, 0x19, SetCustomExitFromException)
CALL(0xB0, 0x20, UnDeliverEvent)
CALL(0xB0, 0x56, GetC0Table)
CALL(0xB0, 0x57, GetB0Table)
CALL(0xB0, 0x5B, ChangeClearPad)

CALL(0xC0, 0x00, EnqueueTimerAndVblankIrqs)
CALL(0xC0, 0x01, InitException)
CALL(0xC0, 0x02, SysEnqIntRP)
CALL(0xC0, 0x03, SysDeqIntRP)
CALL(0xC0, 0x07, InstallExceptionHandlers)
CALL(0xC0, 0x08, SysInitMemory)
CALL(0xC0, 0x0A, ChangeClearRCnt)
CALL(0xC0, 0x0C, InitDefInt)
CALL(0xC0, 0x0D, SetIrqAutoAck)
CALL(0xA0, 0x55, _bu_init)
CALL(0xA0, 0xAB, _card_info)
CALL(0xA0, 0xAC, _card_load)
CALL(0xB0, 0x41, format)
CALL(0xB0, 0x42, firstfile)
CALL(0xB0, 0x43, nextfile)
CALL(0xB0, 0x44, rename)
CALL(0xB0, 0x45, erase)

CALL(0xB0, 0x02, init_timer)
CALL(0xC0, 0x00, InitRCnt)
CALL(0xA0, 0x54, CdInit)
CALL(0xA0, 0x56, CdRemove)
CALL(0xA0, 0x71, _96_init)
CALL(0xA0, 0x72, _96_remove)
CALL(0xB0, 0x4A, InitCard)
CALL(0xB0, 0x4B, StartCard)
CALL(0xB0, 0x4C, StopCard)
CALL(0xB0, 0x4E, _card_write)
CALL(0xB0, 0x4F, _card_read)
CALL(0xB0, 0x50, _new_card)
CALL(0xB0, 0x5C, _card_status)
CALL(0xB0, 0x5D, _card_wait)
/* The system calls, each a weak function of its own as the stubs are. */
#define SYSCALL_STUB(function, name)            \
    .section .text.kcall.name, "ax", @progbits; \
    .weak name;                                 \
    .type name, @function;                      \
name:                                           \
    li      $a0, function;                      \
    syscall;                                    \
    jr      $ra;                                \
    nop;                                        \
    .size name, . - name

SYSCALL_STUB(1, EnterCriticalSection)

SYSCALL_STUB(2, ExitCriticalSection)

/* ChangeThreadSubFunction takes the control block in a1. */
    .section .text.kcall.ChangeThreadSubFunction, "ax", @progbits
    .weak ChangeThreadSubFunction
    .type ChangeThreadSubFunction, @function
ChangeThreadSubFunction:
    move    $a1, $a0
    li      $a0, 3
    syscall
    jr      $ra
    nop
    .size ChangeThreadSubFunction, . - ChangeThreadSubFunction
