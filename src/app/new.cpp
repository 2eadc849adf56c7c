// The plugin's own object allocation goes through the accounted heap, so the
// memory summary counts those blocks too. No per-block lines are written.
#include <new>

#include "gen/memory.h"

void* operator new(size_t size) { return memAlloc(size); }
void* operator new[](size_t size) { return memAlloc(size); }
void operator delete(void* block) noexcept { memFree(block); }
void operator delete[](void* block) noexcept { memFree(block); }
void operator delete(void* block, size_t) noexcept { memFree(block); }
void operator delete[](void* block, size_t) noexcept { memFree(block); }
