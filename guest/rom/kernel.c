/* The kernel's start and its tables: the boot ROM calls kernelBoot once the
   low-RAM image is in place; the A, B and C tables are initialised data at
   their fixed addresses, so programs can read and patch them. Also the
   address checks every service applies to what programs pass, the program's
   end and the odd services that have no part of their own. */
#include "kernel.h"

#include "card.h"
#include "cdrom.h"

#include "klib.h"

#define RAM_SIZE 0x00200000u
#define SCRATCHPAD 0x1F800000u
#define SCRATCHPAD_SIZE 0x400u
#define ROM_BASE 0xBFC00000u
#define ROM_SIZE 0x00080000u
/* RAM below this offset can be read by programs' calls but is refused as a destination by
   kWritable. */
#define KERNEL_AREA 0x00010000u
/* A null pointer, or one a few bytes off it, is never data a program means. */
#define NULL_AREA 0x00000080u
#define WARM_BOOT 0xBFC00000u

/* The RAM offset of an address in KUSEG, KSEG0 or KSEG1, or -1. */
static int32_t ramOffset(uint32_t address)
{
    /* The top three bits choose the segment and the rest is the physical address, so 0x80010000
       and 0xA0010000 both give offset 0x10000. */
    uint32_t segment = address & 0xE0000000u;
    if (segment != 0 && segment != 0x80000000u && segment != 0xA0000000u)
        return -1;
    uint32_t physical = address & 0x1FFFFFFFu;
    /* Offsets stay below 2 MB and fit a signed int, which leaves -1 free to mean "not RAM". */
    return physical < RAM_SIZE ? (int32_t)physical : -1;
}

static int inRange(uint32_t address, uint32_t size, uint32_t base, uint32_t length)
{
    /* Written with subtractions so that address + size cannot wrap. The size test must come before
       length - size. In the scratchpad, 8 bytes at 0x1F8003FC fail: 0x3FC is more than 0x400 - 8 =
       0x3F8. */
    return address >= base && size <= length && address - base <= length - size;
}

int kReadable(const void* pointer, uint32_t size)
{
    uint32_t address = (uint32_t)pointer;
    int32_t offset = ramOffset(address);
    /* The size is compared with what is left of RAM, so a huge size cannot wrap round: at offset
       0x1FFFF0 at most 16 bytes pass. */
    if (offset >= 0)
        return (uint32_t)offset >= NULL_AREA && size <= RAM_SIZE - (uint32_t)offset;
    /* Unlike RAM, the scratchpad and the ROM are accepted only at the one base address given here,
       not through the other segments. */
    return inRange(address, size, SCRATCHPAD, SCRATCHPAD_SIZE) || inRange(address, size, ROM_BASE, ROM_SIZE);
}

int kWritable(const void* pointer, uint32_t size)
{
    uint32_t address = (uint32_t)pointer;
    int32_t offset = ramOffset(address);
    /* Same test as kReadable, but from KERNEL_AREA up, so a service given a bad destination cannot
       overwrite the kernel's low RAM. The ROM is left out as well. */
    if (offset >= 0)
        return (uint32_t)offset >= KERNEL_AREA && size <= RAM_SIZE - (uint32_t)offset;
    return inRange(address, size, SCRATCHPAD, SCRATCHPAD_SIZE);
}

int kCode(const void* pointer)
{
    uint32_t address = (uint32_t)pointer;
    /* Checks only that one aligned instruction word can be read; it does not show that the word is
       code. */
    return (address & 3) == 0 && address != 0 && kReadable(pointer, 4);
}

/* Fills every table slot that has no service, so calling an unused number returns 0 instead of
   jumping through a null pointer. */
uint32_t kNothing(void) { return 0; }

/* Reports the value on the port and then spins, so it never returns to the program. */
void kExit(int value)
{
    IO(PS1_KPORT_EXIT) = (uint32_t)value;
    for (;;)
        ;
}

/* The end for an exception that kernelException could deliver to no event. The port gets the
   address of the thread block, which holds the saved registers, and the loop keeps the faulting
   code from resuming. */
void kernelFault(Tcb* tcb)
{
    IO(PS1_KPORT_FAULT) = (uint32_t)tcb;
    for (;;)
        ;
}

/* Clears only the current interrupt enable and returns the whole old status register. Pass that
   value to kInterruptsRestore: in nested use the inner restore then leaves interrupts off, as it
   found them. The "memory" clobber keeps the compiler from moving memory accesses out of the
   protected stretch. */
uint32_t kInterruptsOff(void)
{
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12" : : "r"(sr & ~SR_IEC) : "memory");
    return sr;
}

/* Writes back the whole register, so any other status bit changed since the value was taken is
   lost. */
void kInterruptsRestore(uint32_t sr) { __asm__ volatile("mtc0 %0, $12" : : "r"(sr) : "memory"); }

void kInterruptsOn(void)
{
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    /* Both bits are needed: IEc enables interrupts as a whole, IM2 unmasks the line that the
       hardware sources share. */
    kInterruptsRestore(sr | SR_IEC | SR_IM2);
}

void kernelPutchar(int c)
{
    /* The wait for the transmitter is bounded; when it runs out, the byte is written anyway and
       output cannot hang the kernel. */
    for (int wait = 0; wait < WAIT_LIMIT && !(IO8(PS1_TTY_STATUS) & 0x04); wait++)
        ;
    IO8(PS1_TTY_DATA) = (uint8_t)c;
}

/* Hands out the table itself, not a copy, so entries a program writes through this pointer take
   effect. */
static void* getB0Table(void) { return bTable; }
static void* getC0Table(void) { return cTable; }
static void flushCache(void) {}

static uint32_t memorySize = 2;

/* Changes only the size that getSystemInfo reports; the address checks keep using RAM_SIZE.
   Anything but 2 or 8 is refused and the old value stays. */
static int setMemSize(uint32_t megabytes)
{
    if (megabytes != 2 && megabytes != 8)
        return -1;
    memorySize = megabytes;
    return 0;
}

static const char systemName[] = "vantrel kernel";

static uint32_t getSystemInfo(uint32_t index)
{
    switch (index) {
    case 0:
        return 0x20240101u; /* the kernel's date, BCD */
    case 1:
        return (uint32_t)systemName;
    case 2:
        /* Given in kilobytes: 2 megabytes answer 2048. */
        return memorySize * 1024;
    default:
        return 0;
    }
}

static void warmBoot(void) { ((void (*)(void))WARM_BOOT)(); }

static void exitProgram(int value) { kExit(value); }

#pragma GCC diagnostic ignored "-Woverride-init"
#pragma GCC diagnostic ignored "-Wcast-function-type"

/* Services of many signatures share one table of untyped pointers, so the compiler cannot check an
   entry against how programs call it. */
#define FN(f) ((void*)(f))

/* The range line must stay first: where initialisers overlap the later one wins, so each service
   replaces the kNothing put there before. Entry 0x43 is kExec and not k_Exec, because the caller's
   registers have to be saved before C code runs. */
void* aTable[PS1_A_COUNT] __attribute__((section(".atable"))) = {
    [0 ... PS1_A_COUNT - 1] = FN(kNothing),
    [0x00] = FN(k_open), [0x01] = FN(k_lseek), [0x02] = FN(k_read), [0x03] = FN(k_write),
    [0x04] = FN(k_close), [0x05] = FN(k_ioctl), [0x06] = FN(exitProgram),
    [0x0A] = FN(k_todigit), [0x0C] = FN(k_strtoul), [0x0D] = FN(k_strtol), [0x0E] = FN(k_abs),
    [0x0F] = FN(k_labs), [0x10] = FN(k_atoi), [0x11] = FN(k_atol),
    [0x13] = FN(kSetjmp), [0x14] = FN(kLongjmp),
    [0x15] = FN(k_strcat), [0x16] = FN(k_strncat), [0x17] = FN(k_strcmp), [0x18] = FN(k_strncmp),
    [0x19] = FN(k_strcpy), [0x1A] = FN(k_strncpy), [0x1B] = FN(k_strlen), [0x1C] = FN(k_index),
    [0x1D] = FN(k_rindex), [0x1E] = FN(k_strchr), [0x1F] = FN(k_strrchr), [0x20] = FN(k_strpbrk),
    [0x21] = FN(k_strspn), [0x22] = FN(k_strcspn), [0x23] = FN(k_strtok), [0x24] = FN(k_strstr),
    [0x25] = FN(k_toupper), [0x26] = FN(k_tolower), [0x27] = FN(k_bcopy), [0x28] = FN(k_bzero),
    [0x29] = FN(k_bcmp), [0x2A] = FN(k_memcpy), [0x2B] = FN(k_memset), [0x2C] = FN(k_memmove),
    [0x2D] = FN(k_memcmp), [0x2E] = FN(k_memchr), [0x2F] = FN(k_rand), [0x30] = FN(k_srand),
    [0x31] = FN(k_qsort), [0x33] = FN(k_malloc), [0x34] = FN(k_free), [0x37] = FN(k_calloc),
    [0x38] = FN(k_realloc), [0x39] = FN(k_InitHeap), [0x3A] = FN(exitProgram), [0x3B] = FN(k_getchar),
    [0x3C] = FN(k_putchar), [0x3D] = FN(k_gets), [0x3E] = FN(k_puts), [0x3F] = FN(k_printf),
    [0x44] = FN(flushCache), [0x46] = FN(k_GPU_dw), [0x47] = FN(k_gpu_send_dma),
    [0x48] = FN(k_SendGP1Command), [0x49] = FN(k_GPU_cw), [0x4A] = FN(k_GPU_cwp),
    [0x4B] = FN(k_gpu_send_list), [0x4D] = FN(k_GetGPUStatus), [0x4E] = FN(k_GPU_sync),
    [0x9C] = FN(k_SetConf), [0x9F] = FN(setMemSize), [0xA0] = FN(warmBoot), [0xB4] = FN(getSystemInfo),
    [0x42] = FN(k_Load), [0x43] = FN(kExec), [0x51] = FN(k_LoadExec),
    [0xA5] = FN(k_CdReadSector), [0xA6] = FN(k_CdGetStatus),
    [0x55] = FN(k_bu_init), [0x70] = FN(k_bu_init), [0xAB] = FN(k_card_info), [0xAC] = FN(k_card_load),
};

/* The file and console services are here as well as in the A table. The entries are separate
   words, so a program that patches one table leaves the other as it was. */
void* bTable[PS1_B_COUNT] __attribute__((section(".btable"))) = {
    [0 ... PS1_B_COUNT - 1] = FN(kNothing),
    [0x00] = FN(k_SysMalloc), [0x02] = FN(k_SetRCnt), [0x03] = FN(k_GetRCnt), [0x04] = FN(k_StartRCnt),
    [0x05] = FN(k_StopRCnt), [0x06] = FN(k_ResetRCnt), [0x07] = FN(k_DeliverEvent),
    [0x08] = FN(k_OpenEvent), [0x09] = FN(k_CloseEvent), [0x0A] = FN(k_WaitEvent),
    [0x0B] = FN(k_TestEvent), [0x0C] = FN(k_EnableEvent), [0x0D] = FN(k_DisableEvent),
    [0x0E] = FN(k_OpenThread), [0x0F] = FN(k_CloseThread), [0x10] = FN(k_ChangeThread),
    [0x12] = FN(k_InitPad), [0x13] = FN(k_StartPad), [0x14] = FN(k_StopPad), [0x15] = FN(k_PadInit),
    [0x16] = FN(k_PadRead), [0x17] = FN(kernelReturnFromException),
    [0x18] = FN(k_SetDefaultExitFromException), [0x19] = FN(k_SetCustomExitFromException),
    [0x20] = FN(k_UnDeliverEvent), [0x32] = FN(k_open), [0x33] = FN(k_lseek), [0x34] = FN(k_read),
    [0x35] = FN(k_write), [0x36] = FN(k_close), [0x37] = FN(k_ioctl),
    [0x3C] = FN(k_getchar), [0x3D] = FN(k_putchar), [0x3E] = FN(k_gets), [0x3F] = FN(k_puts),
    [0x56] = FN(getC0Table), [0x57] = FN(getB0Table), [0x5B] = FN(k_ChangeClearPad),
    [0x41] = FN(k_format), [0x42] = FN(k_firstfile), [0x43] = FN(k_nextfile), [0x44] = FN(k_rename),
    [0x45] = FN(k_erase), [0x4A] = FN(k_InitCard), [0x4B] = FN(k_StartCard), [0x4C] = FN(k_StopCard),
    [0x4E] = FN(k_card_write), [0x4F] = FN(k_card_read), [0x50] = FN(k_new_card),
    [0x5C] = FN(k_card_status), [0x5D] = FN(k_card_wait),
};

/* Entries 0x00, 0x01 and 0x0C all end in k_EnqueueTimerAndVblankIrqs, but 0x01 ignores its
   argument and uses the last priority. */
void* cTable[PS1_C_COUNT] __attribute__((section(".ctable"))) = {
    [0 ... PS1_C_COUNT - 1] = FN(kNothing),
    [0x00] = FN(k_EnqueueTimerAndVblankIrqs), [0x01] = FN(k_InitException), [0x02] = FN(k_SysEnqIntRP),
    [0x03] = FN(k_SysDeqIntRP), [0x07] = FN(k_InstallExceptionHandlers), [0x08] = FN(k_SysInitMemory),
    [0x0A] = FN(k_ChangeClearRCnt), [0x0C] = FN(k_InitDefInt), [0x0D] = FN(k_SetIrqAutoAck),
};

/* Called by the reset code with the low-RAM image copied and .bss cleared. */
void kernelBoot(void)
{
    kernelThreadsInit();
    kernelEventsInit();
    kernelRcntInit();
    kernelPadInit();
    kernelFilesInit();
    kernelCardInit();
    /* Comes after the counter and pad set-up, since it links their interrupt handlers into the
       chains. */
    kernelExceptionInit();
    /* A GPU that never gets ready only delays the boot: each wait is bounded and its result is not
       used. */
    kGpuClearVram();
}
