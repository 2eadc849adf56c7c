/* Our kernel's internal interface: the control blocks, the state shared
   between its parts, and the services each part provides. Everything runs
   in kernel mode from the ROM; data lives in low RAM (ps1-lowram.h). */
#ifndef KERNEL_H
#define KERNEL_H

#include <stdint.h>

#include "ps1-lowram.h"

#define IO(address) (*(volatile uint32_t*)(address))
#define IO16(address) (*(volatile uint16_t*)(address))
#define IO8(address) (*(volatile uint8_t*)(address))

#define I_STAT 0x1F801070u
#define I_MASK 0x1F801074u
#define GP0 0x1F801810u
#define GP1 0x1F801814u

#define IRQ_VBLANK 0x001u
#define IRQ_TIMER0 0x010u

/* Interrupts on (IEc) with the interrupt controller's line (IM2); the
   previous-enable bit IEp as it stands in the SR saved at an exception. */
#define SR_IEC 0x00000001u
#define SR_IEP 0x00000004u
#define SR_IM2 0x00000400u
/* SR of a new thread as saved at an exception: coprocessors 0 and 2
   usable, interrupts enabled once it is resumed. */
#define THREAD_SR 0x50000404u
/* CAUSE: the exception was taken in a branch delay slot. */
#define CAUSE_BD 0x80000000u
/* A GTE command word: COP2 with bit 25 set. */
#define GTE_COMMAND_MASK 0xFE000000u
#define GTE_COMMAND 0x4A000000u

/* Bounds of every wait on a device, so no wait hangs the machine. */
#define WAIT_LIMIT 1000000

/* Thread control block (0xC0 bytes). */
typedef struct Tcb {
    uint32_t status;
    uint32_t reserved0;
    uint32_t regs[32];
    uint32_t epc;
    uint32_t hi;
    uint32_t lo;
    uint32_t sr;
    uint32_t cause;
    uint32_t reserved[9];
} Tcb;

#define TCB_FREE 0x1000u
#define TCB_USED 0x4000u

/* Event control block. */
typedef struct Ecb {
    uint32_t class;
    uint32_t spec;
    uint32_t mode;
    uint32_t status;
    uint32_t (*handler)(void);
    uint32_t reserved[2];
} Ecb;

#define EVENT_FREE 0x0000u
#define EVENT_DISABLED 0x1000u
#define EVENT_BUSY 0x2000u
#define EVENT_READY 0x4000u
#define EVENT_MODE_CALL 0x1000u
#define EVENT_MODE_READY 0x2000u
#define EVENT_HANDLE 0xF1000000u
#define THREAD_HANDLE 0xFF000000u

#define CLASS_EXCEPTION 0xF0000010u
#define CLASS_RCNT 0xF2000000u
#define SPEC_INTERRUPT 0x0002u
#define SPEC_GENERAL 0x1000u
#define SPEC_SYSCALL 0x4000u

/* Interrupt chain entry. */
typedef struct ChainEntry {
    struct ChainEntry* next;
    void (*second)(uint32_t);
    uint32_t (*first)(void);
    uint32_t reserved;
} ChainEntry;

#define CHAIN_PRIORITIES 4
#define CHAIN_LIMIT 64

/* The process control block: the current thread. */
typedef struct Pcb {
    Tcb* current;
} Pcb;

/* setjmp buffer and custom exit: ra, sp, fp, s0-s7, gp. */
typedef struct JumpBuffer {
    uint32_t ra, sp, fp, s[8], gp;
} JumpBuffer;

/* Table of tables: pairs (address, size). */
typedef struct TablePair {
    void* address;
    uint32_t size;
} TablePair;

#define TABLES ((volatile TablePair*)PS1_TABLE_OF_TABLES)
#define TABLE_CHAINS 0
#define TABLE_PCB 1
#define TABLE_TCB 2
#define TABLE_ECB 4

extern void* aTable[PS1_A_COUNT];
extern void* bTable[PS1_B_COUNT];
extern void* cTable[PS1_C_COUNT];

/* Shared state. */
extern ChainEntry* chains[CHAIN_PRIORITIES][2];
extern Pcb pcb;
extern Tcb* threads;
extern uint32_t threadCount;
extern Ecb* events;
extern uint32_t eventCount;
extern volatile uint32_t kernelInException;
extern JumpBuffer* customExit;
extern uint32_t irqPending;
/* Set by a default handler that acknowledged its source automatically. */
extern uint32_t irqAutoAcked;

/* Addresses programs pass. Readable: RAM, scratchpad or ROM. Writable:
   RAM outside the kernel's own area, or the scratchpad. Code: aligned and
   readable. */
int kReadable(const void* address, uint32_t size);
int kWritable(const void* address, uint32_t size);
int kCode(const void* address);

/* entry.S */
void kernelResume(void) __attribute__((noreturn));
void kernelCustomExit(JumpBuffer* buffer) __attribute__((noreturn));
void kernelReturnFromException(void) __attribute__((noreturn));
int kSetjmp(JumpBuffer* buffer);
void kLongjmp(JumpBuffer* buffer, int value);
uint32_t kSyscall(uint32_t function, uint32_t argument);

/* kernel.c */
uint32_t kNothing(void);
void kExit(int value) __attribute__((noreturn));
void kernelFault(Tcb* tcb) __attribute__((noreturn));
uint32_t kInterruptsOff(void);
void kInterruptsRestore(uint32_t sr);
void kInterruptsOn(void);

/* exception.c */
void kernelException(Tcb* tcb);
int k_SysEnqIntRP(uint32_t priority, ChainEntry* entry);
int k_SysDeqIntRP(uint32_t priority, ChainEntry* entry);
int k_EnqueueTimerAndVblankIrqs(uint32_t priority);
int k_InitException(uint32_t priority);
int k_InitDefInt(uint32_t priority);
int k_InstallExceptionHandlers(void);
int k_ChangeClearRCnt(uint32_t counter, uint32_t flag);
int k_SetIrqAutoAck(uint32_t irq, uint32_t flag);
void k_SetCustomExitFromException(JumpBuffer* buffer);
void k_SetDefaultExitFromException(void);
void kernelExceptionInit(void);

/* event.c */
void kernelEventsInit(void);
uint32_t kDeliver(uint32_t class, uint32_t spec);
uint32_t k_OpenEvent(uint32_t class, uint32_t spec, uint32_t mode, uint32_t (*handler)(void));
int k_CloseEvent(uint32_t handle);
int k_WaitEvent(uint32_t handle);
int k_TestEvent(uint32_t handle);
int k_EnableEvent(uint32_t handle);
int k_DisableEvent(uint32_t handle);
void k_DeliverEvent(uint32_t class, uint32_t spec);
void k_UnDeliverEvent(uint32_t class, uint32_t spec);

/* thread.c */
void kernelThreadsInit(void);
Tcb* kThreadBlock(uint32_t handle);
int kIsThreadBlock(const Tcb* tcb);
uint32_t k_OpenThread(uint32_t pc, uint32_t sp, uint32_t gp);
int k_CloseThread(uint32_t handle);
int k_ChangeThread(uint32_t handle);
void k_SetConf(uint32_t events, uint32_t threads, uint32_t stackTop);
void* k_SysMalloc(uint32_t size);
void k_SysInitMemory(void* address, uint32_t size);

/* rcnt.c */
void kernelRcntInit(void);
uint32_t kRcntInterrupt(void);
int k_SetRCnt(uint32_t counter, uint32_t target, uint32_t mode);
uint32_t k_GetRCnt(uint32_t counter);
int k_StartRCnt(uint32_t counter);
int k_StopRCnt(uint32_t counter);
int k_ResetRCnt(uint32_t counter);
extern uint32_t rcntClear[4];
extern uint32_t irqAutoAck;

/* pad.c */
void kernelPadInit(void);
uint32_t kPadInterrupt(void);
int k_InitPad(uint8_t* buffer1, uint32_t size1, uint8_t* buffer2, uint32_t size2);
int k_StartPad(void);
void k_StopPad(void);
int k_PadInit(uint32_t type, uint32_t* dest);
uint32_t k_PadRead(uint32_t port);
int k_ChangeClearPad(uint32_t flag);

/* gpu.c */
void kGpuClearVram(void);
int k_GPU_dw(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint32_t* source);
int k_gpu_send_dma(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint32_t* source);
void k_SendGP1Command(uint32_t command);
int k_GPU_cw(uint32_t command);
int k_GPU_cwp(const uint32_t* source, uint32_t count);
int k_gpu_send_list(const uint32_t* list);
uint32_t k_GetGPUStatus(void);
int k_GPU_sync(void);

/* file.c */
void kernelFilesInit(void);
int k_open(const char* name, uint32_t mode);
int k_lseek(int fd, int32_t offset, int whence);
int k_read(int fd, void* destination, int32_t count);
int k_write(int fd, const void* source, int32_t count);
int k_close(int fd);
int k_ioctl(int fd, uint32_t command, uint32_t argument);
int k_getchar(void);
char* k_gets(char* buffer);

#endif
