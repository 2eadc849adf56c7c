// Host allocation with running totals, and the memory report written when
// the machine or the launcher ends.
#include "gen/memory.h"

#include <cstdlib>
#include <malloc.h>

constexpr const char* LOG_SOURCE = "src/gen/memory";

LogChannel logMemory;

namespace {

// Usable bytes of every block allocated and freed since memOpen.
uint32_t memTotalNew = 0;
uint32_t memTotalDel = 0;

}

void* memAlloc(size_t size)
{
    // A zero-byte request still yields a distinct block, as the language's own
    // allocation requires. An exhausted heap is fatal: callers use blocks
    // without checking, so carrying on would only move the fault.
    void* block = malloc(size ? size : 1);
    if (!block)
        abort();
    memTotalNew += static_cast<uint32_t>(malloc_usable_size(block));
    return block;
}

void memFree(void* block)
{
    if (!block)
        return;
    memTotalDel += static_cast<uint32_t>(malloc_usable_size(block));
    free(block);
}

size_t memSize(const void* block) { return block ? malloc_usable_size(const_cast<void*>(block)) : 0; }

void memFill(void* block, size_t size, uint32_t value)
{
    uint32_t* words = static_cast<uint32_t*>(block);
    for (size_t i = 0; i < size / 4; i++)
        words[i] = value;
}

int memOpen(const char* name)
{
    memTotalNew = 0;
    memTotalDel = 0;
    logOpen(logMemory, name);
    return 0;
}

int memReport()
{
    LOG_PRINT(logMemory, "new: %d (%d KByte).", memTotalNew, (memTotalNew + 1023u) / 1024u);
    LOG_PRINT(logMemory, "del: %d (%d KByte).", memTotalDel, (memTotalDel + 1023u) / 1024u);
    LOG_PRINT(logMemory, "%s", memTotalNew == memTotalDel ? "Ok" : "Leakage detected");
    return 0;
}
