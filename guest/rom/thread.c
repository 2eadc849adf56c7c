/* Threads: control blocks, the process control block naming the current
   one, ChangeThread through the system call; SetConf's larger tables in the
   kernel's pool; and the kernel's own small heap. */
#include "kernel.h"

#include "klib.h"

#define DEFAULT_THREADS 4

Pcb pcb;
Tcb* threads;
uint32_t threadCount;
static Tcb defaultThreads[DEFAULT_THREADS];

static uint8_t* heapNext;
static uint8_t* heapEnd;

static void publishThreads(void)
{
    TABLES[TABLE_PCB].address = &pcb;
    TABLES[TABLE_PCB].size = sizeof pcb;
    TABLES[TABLE_TCB].address = threads;
    TABLES[TABLE_TCB].size = threadCount * sizeof(Tcb);
}

/* Block 0 is the program's thread, current from the start. */
static void resetThreads(Tcb* table, uint32_t count)
{
    threads = table;
    threadCount = count;
    for (uint32_t i = 0; i < count; i++)
        threads[i].status = TCB_FREE;
    threads[0].status = TCB_USED;
    pcb.current = &threads[0];
    publishThreads();
}

void kernelThreadsInit(void)
{
    resetThreads(defaultThreads, DEFAULT_THREADS);
    heapNext = (uint8_t*)PS1_KERNEL_HEAP;
    heapEnd = (uint8_t*)PS1_KERNEL_END;
}

int kIsThreadBlock(const Tcb* tcb)
{
    uint32_t offset = (uint32_t)tcb - (uint32_t)threads;
    return offset % sizeof(Tcb) == 0 && offset / sizeof(Tcb) < threadCount;
}

Tcb* kThreadBlock(uint32_t handle)
{
    if ((handle & 0xFFFF0000u) != THREAD_HANDLE)
        return 0;
    uint32_t index = handle & 0xFFFFu;
    if (index >= threadCount || threads[index].status != TCB_USED)
        return 0;
    return &threads[index];
}

uint32_t k_OpenThread(uint32_t pc, uint32_t sp, uint32_t gp)
{
    if (!kCode((void*)pc))
        return 0xFFFFFFFFu;
    for (uint32_t i = 0; i < threadCount; i++) {
        Tcb* t = &threads[i];
        if (t->status != TCB_FREE)
            continue;
        k_memset(t, 0, sizeof *t);
        t->status = TCB_USED;
        t->epc = pc;
        t->regs[28] = gp;
        t->regs[29] = sp;
        t->regs[30] = sp;
        t->sr = THREAD_SR;
        return THREAD_HANDLE | i;
    }
    return 0xFFFFFFFFu;
}

/* The current thread cannot be closed: nothing would run. */
int k_CloseThread(uint32_t handle)
{
    Tcb* t = kThreadBlock(handle);
    if (!t || t == pcb.current)
        return 0;
    t->status = TCB_FREE;
    return 1;
}

/* Answers 1 once this thread runs again, 0 for a handle that names none. */
int k_ChangeThread(uint32_t handle)
{
    Tcb* t = kThreadBlock(handle);
    if (!t || kernelInException)
        return 0;
    return (int)kSyscall(PS1_SYS_CHANGE_THREAD, (uint32_t)t);
}

/* New tables in the kernel's pool: events first, then threads. Counts that
   do not fit keep the tables as they are. All events are closed and only the
   current program's thread remains. */
void k_SetConf(uint32_t eventTotal, uint32_t threadTotal, uint32_t stackTop)
{
    (void)stackTop;
    uint32_t poolSize = PS1_KERNEL_POOL_END - PS1_KERNEL_POOL;
    if (eventTotal == 0 || threadTotal == 0 || eventTotal > poolSize / sizeof(Ecb) ||
        threadTotal > poolSize / sizeof(Tcb) || eventTotal * sizeof(Ecb) + threadTotal * sizeof(Tcb) > poolSize)
        return;
    uint32_t sr = kInterruptsOff();
    Ecb* eventTable = (Ecb*)PS1_KERNEL_POOL;
    Tcb* threadTable = (Tcb*)(PS1_KERNEL_POOL + ((eventTotal * sizeof(Ecb) + 15) & ~15u));
    if ((uint32_t)(threadTable + threadTotal) > PS1_KERNEL_POOL_END) {
        kInterruptsRestore(sr);
        return;
    }
    k_memmove(&threadTable[0], pcb.current, sizeof(Tcb));
    events = eventTable;
    eventCount = eventTotal;
    for (uint32_t i = 0; i < eventCount; i++)
        events[i].status = EVENT_FREE;
    TABLES[TABLE_ECB].address = events;
    TABLES[TABLE_ECB].size = eventCount * sizeof(Ecb);
    resetThreads(threadTable, threadTotal);
    kInterruptsRestore(sr);
}

void* k_SysMalloc(uint32_t size)
{
    size = (size + 3) & ~3u;
    if (size == 0 || size > (uint32_t)(heapEnd - heapNext))
        return 0;
    void* block = heapNext;
    heapNext += size;
    return block;
}

void k_SysInitMemory(void* address, uint32_t size)
{
    if (!kReadable(address, size) || size == 0)
        return;
    heapNext = (uint8_t*)(((uint32_t)address + 3) & ~3u);
    heapEnd = (uint8_t*)address + size;
}
