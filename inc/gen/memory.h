#pragma once

// Host allocation with a running total for the memory report: every block
// the machine allocates goes through memAlloc and memFree and is logged.

#include <cstddef>
#include <cstdint>

#include "gen/log.h"

extern LogChannel logMemory;

void* memAlloc(size_t size);
void memFree(void* block);
// Usable size of a block as the heap reports it; the figure the accounting uses.
size_t memSize(const void* block);
void memFill(void* block, size_t size, uint32_t value);
int memOpen(const char* name);
int memReport();

// The per-block lines every caller writes around memAlloc / memFree.
#define LOG_NEW(block) LOG_PRINT(logMemory, "new: %p [%04d]", (void*)(block), (int)memSize(block))
#define LOG_DEL(block) LOG_PRINT(logMemory, "del: %p [%04d]", (void*)(block), (int)memSize(block))
