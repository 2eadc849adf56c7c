/* Events: control blocks opened on a class and spec, delivered by the
   kernel's handlers (and by programs), tested or waited for. */
#include "kernel.h"

#define DEFAULT_EVENTS 16

Ecb* events;
uint32_t eventCount;
static Ecb defaultEvents[DEFAULT_EVENTS];

void kernelEventsInit(void)
{
    events = defaultEvents;
    eventCount = DEFAULT_EVENTS;
    for (uint32_t i = 0; i < eventCount; i++)
        events[i].status = EVENT_FREE;
    TABLES[TABLE_ECB].address = events;
    TABLES[TABLE_ECB].size = eventCount * sizeof(Ecb);
}

/* The open block of a handle, or 0. */
static Ecb* block(uint32_t handle)
{
    if ((handle & 0xFFFF0000u) != EVENT_HANDLE)
        return 0;
    uint32_t index = handle & 0xFFFFu;
    if (index >= eventCount || events[index].status == EVENT_FREE)
        return 0;
    return &events[index];
}

uint32_t k_OpenEvent(uint32_t class, uint32_t spec, uint32_t mode, uint32_t (*handler)(void))
{
    if (mode == EVENT_MODE_CALL && handler && !kCode(handler))
        return 0xFFFFFFFFu;
    for (uint32_t i = 0; i < eventCount; i++) {
        Ecb* e = &events[i];
        if (e->status != EVENT_FREE)
            continue;
        e->class = class;
        e->spec = spec;
        e->mode = mode;
        e->handler = handler;
        e->status = EVENT_DISABLED;
        return EVENT_HANDLE | i;
    }
    return 0xFFFFFFFFu;
}

int k_CloseEvent(uint32_t handle)
{
    Ecb* e = block(handle);
    if (!e)
        return 0;
    e->status = EVENT_FREE;
    return 1;
}

int k_EnableEvent(uint32_t handle)
{
    Ecb* e = block(handle);
    if (!e)
        return 0;
    if (e->status == EVENT_DISABLED)
        e->status = EVENT_BUSY;
    return 1;
}

int k_DisableEvent(uint32_t handle)
{
    Ecb* e = block(handle);
    if (!e)
        return 0;
    e->status = EVENT_DISABLED;
    return 1;
}

int k_TestEvent(uint32_t handle)
{
    Ecb* e = block(handle);
    if (!e || e->status != EVENT_READY)
        return 0;
    e->status = EVENT_BUSY;
    return 1;
}

/* Interrupts are let in while waiting. An event that can never become ready
   (disabled, or one that calls its handler instead) answers 0 at once, and
   so does a wait inside an interrupt handler, where nothing could arrive. */
int k_WaitEvent(uint32_t handle)
{
    Ecb* e = block(handle);
    if (!e || e->status == EVENT_DISABLED || e->mode == EVENT_MODE_CALL || kernelInException)
        return 0;
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    kInterruptsOn();
    while (*(volatile uint32_t*)&e->status == EVENT_BUSY)
        ;
    kInterruptsRestore(sr);
    if (e->status != EVENT_READY)
        return 0;
    e->status = EVENT_BUSY;
    return 1;
}

/* Marks or calls every enabled event of the class and spec; answers how
   many there were. */
uint32_t kDeliver(uint32_t class, uint32_t spec)
{
    uint32_t matched = 0;
    for (uint32_t i = 0; i < eventCount; i++) {
        Ecb* e = &events[i];
        if (e->class != class || e->spec != spec || (e->status != EVENT_BUSY && e->status != EVENT_READY))
            continue;
        matched++;
        if (e->mode == EVENT_MODE_READY)
            e->status = EVENT_READY;
        else if (e->mode == EVENT_MODE_CALL && kCode(e->handler))
            e->handler();
    }
    return matched;
}

void k_DeliverEvent(uint32_t class, uint32_t spec) { kDeliver(class, spec); }

void k_UnDeliverEvent(uint32_t class, uint32_t spec)
{
    for (uint32_t i = 0; i < eventCount; i++) {
        Ecb* e = &events[i];
        if (e->class == class && e->spec == spec && e->status == EVENT_READY && e->mode == EVENT_MODE_READY)
            e->status = EVENT_BUSY;
    }
}
