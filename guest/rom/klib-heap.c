/* The kernel's heap: malloc, free, calloc, realloc inside the area InitHeap
   gives.

   The area is a row of blocks, each an 8-byte header (its size including the
   header, and a tag that says free or used and repeats the size) followed by
   its bytes. Blocks are found by walking the row from the start, so free and
   realloc accept only the exact start of a used block, and a header whose
   tag does not match is seen as damage: the heap then refuses to allocate or
   release rather than follow it. Neighbouring free blocks are always merged,
   so no two free blocks touch. */
#include "klib.h"

#define HEADER 8u
#define MINIMUM_BLOCK 16u
#define TAG_FREE 0x46524545u
#define TAG_USED 0x55534544u

typedef struct {
    uint32_t size;
    uint32_t tag;
} Block;

static struct {
    uintptr_t start;
    uintptr_t end;
} heap;

static Block* blockAt(uintptr_t address) { return (Block*)address; }

static uintptr_t blockEnd(const Block* block) { return (uintptr_t)block + block->size; }

static int isFree(const Block* block) { return block->tag == (TAG_FREE ^ block->size); }

static int isUsed(const Block* block) { return block->tag == (TAG_USED ^ block->size); }

static void setBlock(Block* block, uint32_t size, uint32_t tag)
{
    block->size = size;
    block->tag = tag ^ size;
}

/* Whether the header at address is sound: tagged, aligned, inside the heap. */
static int isSound(uintptr_t address)
{
    const Block* block = blockAt(address);
    return (isFree(block) || isUsed(block)) && block->size >= MINIMUM_BLOCK && !(block->size & 7u) &&
           block->size <= heap.end - address;
}

/* The block after block, or 0 at the heap's end or when its header is damaged. */
static Block* nextBlock(const Block* block)
{
    uintptr_t next = blockEnd(block);
    return next < heap.end && isSound(next) ? blockAt(next) : 0;
}

/* Visits every block; returns 0 when a header is damaged. The visitor stops
   the walk by returning non-zero, and the walk then returns 1. */
typedef int (*Visit)(Block* block, Block* previous, void* context);

static int walk(Visit visit, void* context)
{
    Block* previous = 0;
    uintptr_t address = heap.start;
    while (address < heap.end) {
        if (!isSound(address))
            return 0;
        Block* block = blockAt(address);
        if (visit(block, previous, context))
            return 1;
        previous = block;
        address = blockEnd(block);
    }
    return 1;
}

void k_InitHeap(void* address, size_t size)
{
    uintptr_t start = ((uintptr_t)address + 7u) & ~(uintptr_t)7u;
    uintptr_t end = ((uintptr_t)address + size) & ~(uintptr_t)7u;
    heap.start = heap.end = 0;
    if (!address || size >= KLIB_LENGTH_LIMIT || end < start + MINIMUM_BLOCK)
        return;
    heap.start = start;
    heap.end = end;
    setBlock(blockAt(start), (uint32_t)(end - start), TAG_FREE);
}

/* The block size that holds n bytes, or 0 when no heap could. */
static uint32_t blockSizeFor(size_t n)
{
    if (n >= heap.end - heap.start)
        return 0;
    uint32_t size = ((uint32_t)n + HEADER + 7u) & ~7u;
    return size < MINIMUM_BLOCK ? MINIMUM_BLOCK : size;
}

/* Cuts block to size when the rest can be a block of its own; the rest is
   freed and merged with a free block after it. */
static void trim(Block* block, uint32_t size)
{
    if (block->size - size < MINIMUM_BLOCK)
        return;
    Block* rest = blockAt((uintptr_t)block + size);
    uint32_t restSize = block->size - size;
    Block* after = nextBlock(block);
    if (after && isFree(after))
        restSize += after->size;
    setBlock(block, size, TAG_USED);
    setBlock(rest, restSize, TAG_FREE);
}

struct Fit {
    uint32_t size;
    Block* found;
};

static int firstFit(Block* block, Block* previous, void* context)
{
    (void)previous;
    struct Fit* fit = (struct Fit*)context;
    if (isFree(block) && block->size >= fit->size)
        fit->found = block;
    return fit->found != 0;
}

void* k_malloc(size_t n)
{
    struct Fit fit = { blockSizeFor(n), 0 };
    if (!fit.size || !walk(firstFit, &fit) || !fit.found)
        return 0;
    setBlock(fit.found, fit.found->size, TAG_USED);
    trim(fit.found, fit.size);
    return (unsigned char*)fit.found + HEADER;
}

struct Lookup {
    uintptr_t address;
    Block* found;
    Block* previous;
};

static int findUsed(Block* block, Block* previous, void* context)
{
    struct Lookup* lookup = (struct Lookup*)context;
    uintptr_t data = (uintptr_t)block + HEADER;
    if (data == lookup->address && isUsed(block)) {
        lookup->found = block;
        lookup->previous = previous;
    }
    return data >= lookup->address;
}

/* The used block whose bytes start at address, with the block before it. */
static struct Lookup findBlock(const void* address)
{
    struct Lookup lookup = { (uintptr_t)address, 0, 0 };
    if (lookup.address >= heap.start + HEADER && lookup.address < heap.end)
        walk(findUsed, &lookup);
    return lookup;
}

void k_free(void* address)
{
    struct Lookup lookup = findBlock(address);
    Block* block = lookup.found;
    if (!block)
        return;
    uint32_t size = block->size;
    Block* after = nextBlock(block);
    if (after && isFree(after))
        size += after->size;
    if (lookup.previous && isFree(lookup.previous)) {
        block = lookup.previous;
        size += block->size;
    }
    setBlock(block, size, TAG_FREE);
}

void* k_calloc(size_t count, size_t size)
{
    if (size && count >= KLIB_LENGTH_LIMIT / size)
        return 0;
    void* block = k_malloc(count * size);
    k_bzero(block, count * size);
    return block;
}

void* k_realloc(void* address, size_t n)
{
    if (!address)
        return k_malloc(n);
    Block* block = findBlock(address).found;
    if (!block)
        return 0;
    if (!n) {
        k_free(address);
        return 0;
    }
    uint32_t size = blockSizeFor(n);
    if (!size)
        return 0;
    Block* after = nextBlock(block);
    if (block->size < size && after && isFree(after) && block->size + after->size >= size)
        setBlock(block, block->size + after->size, TAG_USED);
    if (block->size >= size) {
        trim(block, size);
        return address;
    }
    void* moved = k_malloc(n);
    if (moved) {
        k_memcpy(moved, address, block->size - HEADER);
        k_free(address);
    }
    return moved;
}

static int largestFree(Block* block, Block* previous, void* context)
{
    (void)previous;
    uint32_t* largest = (uint32_t*)context;
    if (isFree(block) && block->size - HEADER > *largest)
        *largest = block->size - HEADER;
    return 0;
}

int32_t k_heapCheck(void)
{
    uint32_t largest = 0;
    return walk(largestFree, &largest) ? (int32_t)largest : -1;
}
