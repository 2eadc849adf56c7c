// The block interpreter. A block is decoded once from guest memory into an
// array of operations, each a handler with its register fields and immediate
// taken apart, and it ends at a branch or jump with its delay slot, a SYSCALL
// or BREAK, the end of a 4 KB page or MAX_BLOCK_OPS. Blocks are found through
// a table indexed by the physical word (the offset in memBlock) of their first
// instruction; every word a block was built from is marked in mapCodeBits, and
// a write to a marked word drops the blocks of its page.
//
// What the reference interpreter does per instruction happens here at the
// same points: interrupts are checked at the end of each branch or jump and at
// synchronisations, the BIOS call tracer looks at each jump's target, CAUSE.BD
// is set while a delay slot that can stop or read it runs, and pc is exact
// whenever a device, a log line or a stop can see it. Anything unusual (a
// branch in a delay slot, a delay slot on the next page, an unaligned pc) is
// left to cpuStep.
#include "app/cpu-block.h"

#include <cstring>

#include "app/cpu-core.h"
#include "app/cpu-trace.h"
#include "gen/memory.h"

constexpr const char* LOG_SOURCE = "src/app/cpu-block";

namespace {

constexpr uint32_t SYNC_SLICE = 24;
constexpr uint32_t CYCLES_PER_STEP = CPU_CYCLES_PER_STEP;
constexpr uint32_t CODE_PAGE_SHIFT = 12;
constexpr uint32_t CODE_PAGE_WORDS = 1u << (CODE_PAGE_SHIFT - 2);
constexpr uint32_t CODE_PAGES = MEM_BLOCK_SIZE >> CODE_PAGE_SHIFT;
constexpr uint32_t ENTRY_COUNT = MEM_BLOCK_SIZE / 4;
constexpr uint32_t MAX_BLOCK_OPS = 64;
constexpr uint32_t ARENA_OPS = 1u << 18;
constexpr uint32_t MAX_BLOCKS = 1u << 16;
constexpr uint32_t RA = 31;
constexpr uint32_t MAX_CHAIN = 256;

struct BlockOp;
struct Block;
using BlockHandler = void (*)(const BlockOp* op, uint32_t* r);

// One decoded instruction. imm holds what the handler needs: the extended
// immediate, the shift amount or a branch target.
struct BlockOp {
    BlockHandler run;
    uint32_t pc;
    uint32_t word;
    uint32_t imm;
    uint8_t rs, rt, rd;
    bool pure; // can neither stop the machine nor read CAUSE: needs no BD
    bool delay; // in a delay slot: a store onto code does not cut the block there
    Block* block; // the block a landing operation ends
};

// Runs the branch or jump with its delay slot and answers where it lands; for
// SYSCALL and BREAK the address of the instruction itself.
using BlockExit = uint32_t (*)(const BlockOp* ops, uint32_t* r);

// What follows the landing: the interrupt check after a branch, the check and
// the tracer after a jump, the exception after SYSCALL.
enum Settle : uint32_t { SETTLE_BRANCH, SETTLE_JUMP, SETTLE_EXCEPTION };

struct Block {
    uint32_t pc;     // the guest address it was built for
    uint32_t first;  // its first operation in the arena
    uint32_t plain;  // operations before the exit
    BlockExit exit;  // the branch, jump, SYSCALL or BREAK ending it; none for a plain end
    Settle settle;
    uint32_t isolated; // SR's isolate-cache bit when it was built: its loads and stores follow it
    bool poll;       // a loop onto itself that only reads: a candidate for idle skipping
    // The blocks its exit last landed on (taken, not taken), valid while the
    // cache's generation is the one they were made in.
    struct Link {
        Block* block;
        uint32_t generation;
    } links[2];
};

// Thrown by a store that wrote a word of the running block's page: the
// operations after it were decoded from what may be old code.
struct BlockCut {
    const BlockOp* next;
};

// Thrown by a load that would reach a device while an iteration is only
// being tried out.
struct ProbeReachedDevice {};

struct BlockCache {
    uint32_t* entry;  // block index by physical word, 0 when none
    Block* blocks;    // index 0 unused
    BlockOp* arena;
    uint32_t blockCount;
    uint32_t opCount;
    uint8_t pageCode[CODE_PAGES]; // pages with marked words
};

BlockCache* cache = nullptr;

// The block being run and the pc its run entered it at (a block is entered
// in the middle when a run goes on after a synchronisation), for the slices
// of its exit and for a stop thrown inside it; none between blocks.
const Block* inside = nullptr;
uint32_t insidePc = 0;
// Where the last run of plain operations stopped short of its block's exit,
// for the next run to go on from there.
const Block* resumeBlock = nullptr;
uint32_t resumeIndex = 0;
uint32_t resumeGeneration = 0;
// Every drop or flush of blocks starts a new generation: links of an older
// one are not followed.
uint32_t generation = 1;
// Links followed since blockRun last ran a block itself.
uint32_t chainDepth = 0;
// The run loop's budget of cycles, which synchronisations done in place take
// from; none when the run loop has no budget (a run to a target pc).
int64_t* syncBudget = nullptr;
// The link an exit found missing, filled when the block it landed on is found.
Block::Link* pendingLink = nullptr;
uint32_t pendingPc = 0;
uint32_t pendingGeneration = 0;
// Set by a load that took the routed path (a device, the scratchpad).
bool routed = false;
// A synchronisation put off to the landing of the block that holds it: the
// operation before which the run loop synchronises, and its block. Nothing
// in between can tell (only routed accesses and the reference interpreter's
// operations could, and they settle it first: resolveLazy).
BlockOp* lazyOp = nullptr;
const Block* lazyBlock = nullptr;
void resolveLazy(const BlockOp* op);
// While an iteration is tried on a copy of the registers.
bool probing = false;
// The polling loop whose last iteration changed nothing, while pc is at its
// start and nothing else has run since.
const Block* idle = nullptr;
uint64_t skipped = 0;
// Set by a write to a marked word; the store that caused it cuts the block.
bool storeHit = false;
// CAUSE.BD before the delay slot running now set it: the last exception's,
// put back at the landing.
uint32_t bdBefore = 0;

void cutAfterStore(const BlockOp& op)
{
    if (storeHit) [[unlikely]] {
        storeHit = false;
        if (!op.delay)
            throw BlockCut { &op + 1 };
    }
}
uint32_t isolation() { return cpu->cp0[CP0_SR] & SR_ISOLATE_CACHE; }
uint32_t sext16(uint32_t w) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w))); }

// Instruction words, decoded.
uint32_t fOp(uint32_t w) { return w >> 26; }
uint32_t fRs(uint32_t w) { return (w >> 21) & 31; }
uint32_t fRt(uint32_t w) { return (w >> 16) & 31; }
uint32_t fRd(uint32_t w) { return (w >> 11) & 31; }
uint32_t fShamt(uint32_t w) { return (w >> 6) & 31; }
uint32_t fFunct(uint32_t w) { return w & 63; }

// Handlers of plain operations. Each ends by jumping to the next one (a tail
// call), so a run of operations costs no loop; the operation after the last
// one to run is opStop, which returns.
#define BLOCK_NEXT(op, r) return op[1].run(op + 1, r)

void opStop(const BlockOp*, uint32_t*) {}

void opNop(const BlockOp* op, uint32_t* r) { BLOCK_NEXT(op, r); }

// Everything without a handler of its own runs through the reference
// interpreter's table, with pc set as cpuStep would have it.
void opReference(const BlockOp* op, uint32_t* r)
{
    if (lazyOp) [[unlikely]]
        resolveLazy(op);
    cpu->pc = op->pc;
    cpuPrimary[op->word >> 26](op->word);
    cutAfterStore(*op);
    BLOCK_NEXT(op, r);
}

#define BLOCK_ALU(name, expression)                                                                                  \
    void name(const BlockOp* op, uint32_t* r)                                                                        \
    {                                                                                                                \
        [[maybe_unused]] uint32_t s = r[op->rs];                                                                     \
        [[maybe_unused]] uint32_t t = r[op->rt];                                                                     \
        r[op->rd] = (expression);                                                                                    \
        BLOCK_NEXT(op, r);                                                                                           \
    }

BLOCK_ALU(opSLL, t << op->imm)
BLOCK_ALU(opSRL, t >> op->imm)
BLOCK_ALU(opSRA, static_cast<uint32_t>(static_cast<int32_t>(t) >> op->imm))
BLOCK_ALU(opSLLV, t << (s & 31))
BLOCK_ALU(opSRLV, t >> (s & 31))
BLOCK_ALU(opSRAV, static_cast<uint32_t>(static_cast<int32_t>(t) >> (s & 31)))
BLOCK_ALU(opADDU, s + t)
BLOCK_ALU(opSUBU, s - t)
BLOCK_ALU(opAND, s & t)
BLOCK_ALU(opOR, s | t)
BLOCK_ALU(opXOR, s ^ t)
BLOCK_ALU(opNOR, ~(s | t))
BLOCK_ALU(opSLT, static_cast<int32_t>(s) < static_cast<int32_t>(t))
BLOCK_ALU(opSLTU, s < t)
// Immediate forms: rd holds the target register (rt of the word).
BLOCK_ALU(opADDIU, s + op->imm)

// Forms whose destination is their first source (counters, pointers, the
// stack pointer, accumulators): one register changed in place.
#define BLOCK_ALU_SELF(name, statement)                                                                              \
    void name(const BlockOp* op, uint32_t* r)                                                                        \
    {                                                                                                                \
        statement;                                                                                                   \
        BLOCK_NEXT(op, r);                                                                                           \
    }

BLOCK_ALU_SELF(opADDIUSelf, r[op->rd] += op->imm)
BLOCK_ALU_SELF(opANDISelf, r[op->rd] &= op->imm)
BLOCK_ALU_SELF(opORISelf, r[op->rd] |= op->imm)
BLOCK_ALU_SELF(opXORISelf, r[op->rd] ^= op->imm)
BLOCK_ALU_SELF(opADDUSelf, r[op->rd] += r[op->rt])
BLOCK_ALU_SELF(opANDSelf, r[op->rd] &= r[op->rt])
BLOCK_ALU_SELF(opORSelf, r[op->rd] |= r[op->rt])
BLOCK_ALU_SELF(opXORSelf, r[op->rd] ^= r[op->rt])
#undef BLOCK_ALU_SELF
BLOCK_ALU(opSLTI, static_cast<int32_t>(s) < static_cast<int32_t>(op->imm))
BLOCK_ALU(opSLTIU, s < op->imm)
BLOCK_ALU(opANDI, s & op->imm)
BLOCK_ALU(opORI, s | op->imm)
BLOCK_ALU(opXORI, s ^ op->imm)
BLOCK_ALU(opLUI, op->imm)
BLOCK_ALU(opMFHI, cpu->hi)
BLOCK_ALU(opMFLO, cpu->lo)
#undef BLOCK_ALU

// Loads: RAM and BIOS straight through mapRD; the routed path (which may log
// with pc or stop) gets pc first. A block built while the cache is isolated
// has no-operations in their place. The routed paths are functions of their
// own, so the direct ones need no stack frame.
template <typename T, bool SIGNED>
void loadResult(const BlockOp* op, uint32_t* r, T value)
{
    if constexpr (SIGNED)
        r[op->rd] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<std::make_signed_t<T>>(value)));
    else
        r[op->rd] = value;
}

template <typename T, bool SIGNED>
[[gnu::noinline]] void loadRouted(const BlockOp* op, uint32_t* r, uint32_t address)
{
    if (lazyOp)
        resolveLazy(op);
    // A probe on a copy of the registers must not reach a device.
    if (probing)
        throw ProbeReachedDevice {};
    cpu->pc = op->pc;
    routed = true;
    T value;
    if constexpr (sizeof(T) == 1)
        value = mapRouteRd08(address);
    else if constexpr (sizeof(T) == 2)
        value = mapRouteRd16(address);
    else
        value = mapRouteRd32(address);
    loadResult<T, SIGNED>(op, r, value);
    BLOCK_NEXT(op, r);
}

template <typename T, bool SIGNED>
void opLoad(const BlockOp* op, uint32_t* r)
{
    uint32_t address = r[op->rs] + op->imm;
    const uint8_t* at = mapDirectRead<T>(address);
    if (!at) [[unlikely]]
        return loadRouted<T, SIGNED>(op, r, address);
    T value;
    memcpy(&value, at, sizeof value);
    loadResult<T, SIGNED>(op, r, value);
    BLOCK_NEXT(op, r);
}

template <typename T>
[[gnu::noinline]] void storeRouted(const BlockOp* op, uint32_t* r, uint32_t address, T value)
{
    if (lazyOp)
        resolveLazy(op);
    cpu->pc = op->pc;
    if constexpr (sizeof(T) == 1)
        mapRouteWr08(address, value);
    else if constexpr (sizeof(T) == 2)
        mapRouteWr16(address, value);
    else
        mapRouteWr32(address, value);
    cutAfterStore(*op);
    BLOCK_NEXT(op, r);
}

// A direct store onto a word that blocks were built from.
[[gnu::noinline]] void storeOntoCode(const BlockOp* op, uint32_t* r, uint32_t offset)
{
    if (lazyOp)
        resolveLazy(op);
    mapCodeHit(offset);
    cutAfterStore(*op);
    BLOCK_NEXT(op, r);
}

template <typename T>
void opStore(const BlockOp* op, uint32_t* r)
{
    uint32_t address = r[op->rs] + op->imm;
    T value = static_cast<T>(r[op->rt]);
    uint8_t* at = mapDirectWrite<T>(address);
    if (!at) [[unlikely]]
        return storeRouted<T>(op, r, address, value);
    memcpy(at, &value, sizeof value);
    uint32_t offset = static_cast<uint32_t>(at - memBlock);
    if (mapCodeBits[offset >> 7] & (1u << ((offset >> 2) & 31))) [[unlikely]]
        return storeOntoCode(op, r, offset);
    BLOCK_NEXT(op, r);
}

void opMTHI(const BlockOp* op, uint32_t* r)
{
    cpu->hi = r[op->rs];
    BLOCK_NEXT(op, r);
}

void opMTLO(const BlockOp* op, uint32_t* r)
{
    cpu->lo = r[op->rs];
    BLOCK_NEXT(op, r);
}

void opMULT(const BlockOp* op, uint32_t* r)
{
    int64_t product = int64_t { static_cast<int32_t>(r[op->rs]) } * static_cast<int32_t>(r[op->rt]);
    cpu->lo = static_cast<uint32_t>(product);
    cpu->hi = static_cast<uint32_t>(static_cast<uint64_t>(product) >> 32);
    BLOCK_NEXT(op, r);
}

void opMULTU(const BlockOp* op, uint32_t* r)
{
    uint64_t product = uint64_t { r[op->rs] } * r[op->rt];
    cpu->lo = static_cast<uint32_t>(product);
    cpu->hi = static_cast<uint32_t>(product >> 32);
    BLOCK_NEXT(op, r);
}

// Runs ops[0] up to (not including) ops[count], which must be opStop or is
// made it for the while.
void runOps(BlockOp* ops, uint32_t count, uint32_t* r)
{
    BlockOp& stop = ops[count];
    if (stop.run == opStop) {
        ops[0].run(ops, r);
        return;
    }
    struct Restore {
        BlockOp& op;
        BlockHandler run;
        ~Restore() { op.run = run; }
    } restore { stop, stop.run };
    stop.run = opStop;
    ops[0].run(ops, r);
}

// The exits. A branch or jump operation decides where the step lands (and
// writes the link register) before its delay slot runs, sets CAUSE.BD for a
// delay slot that can stop or read it, and goes on to the delay slot, whose
// next operation is the landing: it clears BD, counts the step's slices and
// sets pc as the reference has them, runs the interrupt check (and after a
// jump the tracer), then goes on to the next block. A store in the delay slot
// that writes code does not cut: the step is already under way, and what
// follows is found anew.
using BlockDecide = uint32_t (*)(const BlockOp* branch, uint32_t* r);

// The delay slot alone, stopped before the landing (for trying out an
// iteration on a copy of the registers).
inline void delaySlot(const BlockOp& op, uint32_t* r)
{
    BlockOp* slot = const_cast<BlockOp*>(&op);
    if (op.pure) {
        runOps(slot, 1, r);
        return;
    }
    bdBefore = cpu->cp0[CP0_CAUSE] & CAUSE_BD;
    cpu->cp0[CP0_CAUSE] |= CAUSE_BD;
    cpu->delaySlot = true;
    runOps(slot, 1, r);
    cpu->delaySlot = false;
    cpu->cp0[CP0_CAUSE] = (cpu->cp0[CP0_CAUSE] & ~CAUSE_BD) | bdBefore;
}

void settleBranch()
{
    if (cpu->istat & cpu->imask)
        cpuCheckIrq();
}

void settleJump()
{
    if (cpu->istat & cpu->imask)
        cpuCheckIrq();
    if (traceEntry(cpu->pc))
        traceCall();
}

using Condition = bool (*)(uint32_t s, uint32_t t);
bool condEQ(uint32_t s, uint32_t t) { return s == t; }
bool condNE(uint32_t s, uint32_t t) { return s != t; }
bool condLEZ(uint32_t s, uint32_t) { return static_cast<int32_t>(s) <= 0; }
bool condGTZ(uint32_t s, uint32_t) { return static_cast<int32_t>(s) > 0; }
bool condLTZ(uint32_t s, uint32_t) { return static_cast<int32_t>(s) < 0; }
bool condGEZ(uint32_t s, uint32_t) { return static_cast<int32_t>(s) >= 0; }

template <Condition COND, bool LINK>
uint32_t decideBranch(const BlockOp* branch, uint32_t* r)
{
    bool taken = COND(r[branch->rs], r[branch->rt]);
    if constexpr (LINK)
        r[RA] = branch->pc + 8;
    return taken ? branch->imm : branch->pc + 8;
}

template <bool LINK>
uint32_t decideJump(const BlockOp* jump, uint32_t* r)
{
    if constexpr (LINK)
        r[RA] = jump->pc + 8;
    return jump->imm;
}

// JR and JALR take their target before the delay slot runs; JALR's link
// register (rd, none for r0) is written before it too.
template <bool LINK>
uint32_t decideJumpRegister(const BlockOp* jump, uint32_t* r)
{
    uint32_t target = r[jump->rs];
    if (LINK && jump->rd != 0)
        r[jump->rd] = jump->pc + 8;
    return target;
}

// The whole exit on its own, answering where it lands: for an iteration
// tried out on a copy of the registers.
template <BlockDecide DECIDE>
uint32_t exitWith(const BlockOp* ops, uint32_t* r)
{
    uint32_t landing = DECIDE(ops, r);
    delaySlot(ops[1], r);
    return landing;
}

// Where the branch or jump running now lands.
uint32_t landingPc = 0;

uint32_t exitException(const BlockOp* ops, uint32_t*) { return ops[0].pc; }

// A synchronisation that does nothing but count: no interrupt is pending
// (so the check takes none) and no scheduler step ends. It is done here, as
// the run loop would do it, and the run goes on; false leaves it to the run
// loop.
inline bool syncInPlace()
{
    if (!syncBudget || (cpu->istat & cpu->imask) || cpu->stall)
        return false;
    int32_t elapsed = static_cast<int32_t>(cpu->slice * CYCLES_PER_STEP);
    if (cpu->sched->countdown - elapsed <= 0 || *syncBudget - elapsed <= 0)
        return false;
    cpu->sched->countdown -= elapsed;
    cpu->cycles += static_cast<uint32_t>(elapsed);
    *syncBudget -= elapsed;
    cpu->slice = 0;
    return true;
}

// The synchronisation inside a block with an exit: the operation at which
// slice reaches 24 is replaced for the while by opSyncPoint, which puts it
// back, synchronises in place when it can and goes on with it, and else ends
// the run there for the run loop to synchronise and the next run to go on.
struct SyncPatch {
    BlockOp* op;
    BlockHandler run;
    const Block* block;
};
SyncPatch syncPatch {};
bool stoppedAtSync = false;

void opSyncPoint(const BlockOp* op, uint32_t* r);

void placeSync(const Block* block, BlockOp* op)
{
    syncPatch = SyncPatch { op, op->run, block };
    op->run = opSyncPoint;
}

void removeSync()
{
    if (syncPatch.op) {
        syncPatch.op->run = syncPatch.run;
        syncPatch.op = nullptr;
    }
}

// The counting a put-off synchronisation does, as syncInPlace does it.
void countSync()
{
    int32_t elapsed = static_cast<int32_t>(SYNC_SLICE * CYCLES_PER_STEP);
    cpu->sched->countdown -= elapsed;
    cpu->cycles += static_cast<uint32_t>(elapsed);
    *syncBudget -= elapsed;
    lazyOp = nullptr;
}

// A routed access or a reference operation at op while a synchronisation is
// put off: past its place it is done now, as it was before op; short of it,
// a real synchronisation point takes its place.
void resolveLazy(const BlockOp* op)
{
    if (op->pc >= lazyOp->pc) {
        insidePc = lazyOp->pc;
        cpu->slice = 0;
        countSync();
    } else {
        placeSync(lazyBlock, lazyOp);
        lazyOp = nullptr;
    }
}

// The synchronisation before ops[allowed] of a block about to run from its
// start: put off to its landing when it will only count (what syncInPlace
// checks, seen now: nothing but a routed access could change it before) and
// the block holds no second one; otherwise a synchronisation point.
[[gnu::always_inline]] inline void syncWithin(const Block* block, BlockOp* op)
{
    uint32_t elapsed = SYNC_SLICE * CYCLES_PER_STEP;
    if (!(cpu->istat & cpu->imask) && !cpu->stall && cpu->sched->countdown > static_cast<int32_t>(elapsed) &&
        *syncBudget > static_cast<int64_t>(elapsed) && (block->pc + block->plain * 4 - op->pc) < SYNC_SLICE * 4) {
        lazyOp = op;
        lazyBlock = block;
        return;
    }
    placeSync(block, op);
}

void opSyncPoint(const BlockOp* op, uint32_t* r)
{
    const Block* block = syncPatch.block;
    BlockOp* self = syncPatch.op;
    removeSync();
    cpu->slice += (op->pc - insidePc) >> 2;
    if (syncInPlace()) {
        insidePc = op->pc;
        uint32_t left = (block->pc + block->plain * 4 - op->pc) >> 2;
        if (left >= SYNC_SLICE)
            placeSync(block, self + SYNC_SLICE);
        return op->run(op, r);
    }
    cpu->pc = op->pc;
    inside = nullptr;
    stoppedAtSync = true;
    resumeBlock = block;
    resumeIndex = (op->pc - block->pc) >> 2;
    resumeGeneration = generation;
}

// The cases chain leaves to a function of its own: a link not yet made, a
// next block that does not fit before the synchronisation, the
// synchronisation itself, polling loops, the depth limit.
[[gnu::noinline]] void chainSlow(const Block* block, uint32_t slot, uint32_t landing, uint32_t* r)
{
    inside = nullptr;
    // Without tail calls (an unoptimised build) each link is a stack frame:
    // after MAX_CHAIN of them blockRun takes over again.
    if (block->poll || ++chainDepth > MAX_CHAIN)
        return;
    if (cpu->slice >= SYNC_SLICE && !syncInPlace())
        return;
    Block::Link& link = const_cast<Block*>(block)->links[slot];
    Block* next = link.block;
    if (!next || link.generation != generation || next->pc != landing) {
        pendingLink = &link;
        pendingPc = landing;
        pendingGeneration = generation;
        return;
    }
    if (next->poll)
        return;
    BlockOp* ops = cache->arena + next->first;
    inside = next;
    insidePc = next->pc;
    uint32_t allowed = SYNC_SLICE - cpu->slice;
    if (next->exit && next->plain < allowed)
        return ops[0].run(ops, r);
    if (next->exit && syncBudget) {
        placeSync(next, ops + allowed);
        return ops[0].run(ops, r);
    }
    // The run loop synchronises within the next block: its first plain
    // steps run here; after the synchronisation the run goes on from them.
    uint32_t run = next->plain < allowed ? next->plain : allowed;
    runOps(ops, run, r);
    cpu->slice += run;
    cpu->pc = next->pc + run * 4;
    inside = nullptr;
    if (run == next->plain && !next->exit)
        return;
    if (next->exit && next->plain - run < SYNC_SLICE && syncInPlace()) {
        inside = next;
        insidePc = next->pc + run * 4;
        return ops[run].run(ops + run, r);
    }
    resumeBlock = next;
    resumeIndex = run;
    resumeGeneration = generation;
}

// After an exit has landed: the next block runs straight from here, with no
// lookup, when the link to it is valid; otherwise control goes back to
// blockRun. Polling blocks are never linked, so their runs end at their exit.
[[gnu::always_inline]] inline void chain(const Block* block, uint32_t slot, uint32_t landing, uint32_t* r)
{
    // Links are followed only in budgeted runs (no target pc).
    if (cpu->pc != landing || !syncBudget)
        return;
    const Block::Link& link = block->links[slot];
    Block* next = link.block;
    uint32_t slice = cpu->slice;
    if (next && link.generation == generation && next->pc == landing && next->exit && slice < SYNC_SLICE &&
        ++chainDepth <= MAX_CHAIN) [[likely]] {
        uint32_t allowed = SYNC_SLICE - slice;
        BlockOp* ops = cache->arena + next->first;
        if (next->plain >= allowed)
            syncWithin(next, ops + allowed);
        inside = next;
        insidePc = landing;
        return ops[0].run(ops, r);
    }
    return chainSlow(block, slot, landing, r);
}

// PURE: the delay slot can neither stop the machine nor read CAUSE, so
// CAUSE.BD need not be set around it.
template <BlockDecide DECIDE, bool PURE>
void opBranch(const BlockOp* op, uint32_t* r)
{
    landingPc = DECIDE(op, r);
    if constexpr (!PURE) {
        bdBefore = cpu->cp0[CP0_CAUSE] & CAUSE_BD;
        cpu->cp0[CP0_CAUSE] |= CAUSE_BD;
        cpu->delaySlot = true;
    }
    BLOCK_NEXT(op, r);
}

// The landing operation's pc is the branch's plus 8: from the block's entry
// up to it the step count is the slices of the plain steps and the branch.
// A pending interrupt or a call entry to trace: the checks that call out run
// in a function of their own, so the landing itself needs no stack frame.
template <Settle SETTLE>
[[gnu::noinline]] void landSettle(const BlockOp* op, uint32_t* r, uint32_t landing)
{
    inside = nullptr;
    if constexpr (SETTLE == SETTLE_BRANCH)
        settleBranch();
    else
        settleJump();
    return chain(op->block, landing == op->imm ? 0 : 1, landing, r);
}

template <Settle SETTLE, bool PURE>
void opLand(const BlockOp* op, uint32_t* r)
{
    if constexpr (!PURE) {
        cpu->cp0[CP0_CAUSE] = (cpu->cp0[CP0_CAUSE] & ~CAUSE_BD) | bdBefore;
        cpu->delaySlot = false;
    }
    uint32_t landing = landingPc;
    cpu->slice += (op->pc - insidePc) >> 2;
    if (lazyOp) {
        cpu->slice -= SYNC_SLICE;
        countSync();
    }
    // The block has landed: inside no longer names it from here (runBlock
    // clears it when the run comes back, landSettle before it calls out).
    cpu->pc = landing;
    if ((cpu->istat & cpu->imask) || (SETTLE == SETTLE_JUMP && traceEntry(landing))) [[unlikely]]
        return landSettle<SETTLE>(op, r, landing);
    return chain(op->block, landing == op->imm ? 0 : 1, landing, r);
}

// SYSCALL and BREAK go through the interpreter's own handlers, which know
// how each enters the vector or stops the run. A synchronisation put off to
// the end of the block is counted here, as a landing counts it: left pending,
// it would be taken for one in the block the vector runs.
void opException(const BlockOp* op, uint32_t*)
{
    cpu->slice += ((op->pc - insidePc) >> 2) + 1;
    if (lazyOp) {
        cpu->slice -= SYNC_SLICE;
        countSync();
    }
    cpu->pc = op->pc;
    inside = nullptr;
    cpuPrimary[0](op->word);
}

// Decoding.
struct Decoded {
    BlockHandler run;
    uint32_t imm;
    uint8_t rd; // destination register
    bool pure;
};

// The handler of a plain (non-branch) instruction, or the reference one. A
// write to r0 is removed: the operation does nothing. ADD, SUB and ADDI,
// which trap on overflow, take the reference's handlers.
Decoded decodePlain(uint32_t w, bool isolated)
{
    uint32_t op = fOp(w);
    uint32_t rt = fRt(w);
    uint32_t rd = fRd(w);
    uint32_t simm = sext16(w);
    uint32_t zimm = w & 0xFFFF;
    // The destination is the first source.
    bool self = rd == fRs(w);
    bool selfImm = rt == fRs(w);
    auto alu = [](BlockHandler run, uint32_t target, uint32_t imm) {
        return target == 0 ? Decoded { opNop, 0, 0, true } : Decoded { run, imm, static_cast<uint8_t>(target), true };
    };
    // A load into r0 still reads (a device may answer it): the reference does.
    auto load = [](BlockHandler run, uint32_t target, uint32_t imm) {
        return target == 0 ? Decoded { opReference, 0, 0, false } : Decoded { run, imm, static_cast<uint8_t>(target), false };
    };
    // With the cache isolated the loads and stores of these forms do nothing.
    bool memory = (op >= 32 && op <= 37 && op != 34) || op == 40 || op == 41 || op == 43;
    if (isolated && memory)
        return Decoded { opNop, 0, 0, true };
    if (op == 0) {
        switch (fFunct(w)) {
        case 0: return alu(opSLL, rd, fShamt(w));
        case 2: return alu(opSRL, rd, fShamt(w));
        case 3: return alu(opSRA, rd, fShamt(w));
        case 4: return alu(opSLLV, rd, 0);
        case 6: return alu(opSRLV, rd, 0);
        case 7: return alu(opSRAV, rd, 0);
        case 16: return alu(opMFHI, rd, 0);
        case 17: return Decoded { opMTHI, 0, 0, true };
        case 18: return alu(opMFLO, rd, 0);
        case 19: return Decoded { opMTLO, 0, 0, true };
        case 24: return Decoded { opMULT, 0, 0, true };
        case 25: return Decoded { opMULTU, 0, 0, true };
        case 33: return alu(self ? opADDUSelf : opADDU, rd, 0);
        case 35: return alu(opSUBU, rd, 0);
        case 36: return alu(self ? opANDSelf : opAND, rd, 0);
        case 37: return alu(self ? opORSelf : opOR, rd, 0);
        case 38: return alu(self ? opXORSelf : opXOR, rd, 0);
        case 39: return alu(opNOR, rd, 0);
        case 42: return alu(opSLT, rd, 0);
        case 43: return alu(opSLTU, rd, 0);
        default: return Decoded { opReference, 0, 0, false };
        }
    }
    switch (op) {
    case 9: return alu(selfImm ? opADDIUSelf : opADDIU, rt, simm);
    case 10: return alu(opSLTI, rt, simm);
    case 11: return alu(opSLTIU, rt, simm);
    case 12: return alu(selfImm ? opANDISelf : opANDI, rt, zimm);
    case 13: return alu(selfImm ? opORISelf : opORI, rt, zimm);
    case 14: return alu(selfImm ? opXORISelf : opXORI, rt, zimm);
    case 15: return alu(opLUI, rt, zimm << 16);
    case 32: return load(opLoad<uint8_t, true>, rt, simm);
    case 33: return load(opLoad<uint16_t, true>, rt, simm);
    case 35: return load(opLoad<uint32_t, false>, rt, simm);
    case 36: return load(opLoad<uint8_t, false>, rt, simm);
    case 37: return load(opLoad<uint16_t, false>, rt, simm);
    case 40: return Decoded { opStore<uint8_t>, simm, 0, false };
    case 41: return Decoded { opStore<uint16_t>, simm, 0, false };
    case 43: return Decoded { opStore<uint32_t>, simm, 0, false };
    default: return Decoded { opReference, 0, 0, false };
    }
}

// The handlers of a branch and of its landing, by whether the delay slot is
// pure.
struct BranchDecode {
    BlockExit exit;
    BlockHandler run[2];
    BlockHandler land[2];
    Settle settle;
};

template <BlockDecide DECIDE, Settle SETTLE>
constexpr BranchDecode branchOf()
{
    return BranchDecode { exitWith<DECIDE>,
                          { opBranch<DECIDE, false>, opBranch<DECIDE, true> },
                          { opLand<SETTLE, false>, opLand<SETTLE, true> },
                          SETTLE };
}

// The exit of a branch or jump word at pc (exit none when the word is
// neither); target receives the fixed destination where there is one.
BranchDecode decodeBranch(uint32_t w, uint32_t pc, uint32_t& target)
{
    uint32_t op = fOp(w);
    target = pc + 4 + (sext16(w) << 2);
    switch (op) {
    case 0:
        if (fFunct(w) == 8)
            return branchOf<decideJumpRegister<false>, SETTLE_JUMP>();
        if (fFunct(w) == 9)
            return branchOf<decideJumpRegister<true>, SETTLE_JUMP>();
        return {};
    case 1:
        switch (fRt(w)) {
        case 0: return branchOf<decideBranch<condLTZ, false>, SETTLE_BRANCH>();
        case 1: return branchOf<decideBranch<condGEZ, false>, SETTLE_BRANCH>();
        case 16: return branchOf<decideBranch<condLTZ, true>, SETTLE_BRANCH>();
        case 17: return branchOf<decideBranch<condGEZ, true>, SETTLE_BRANCH>();
        default: return {};
        }
    case 2:
    case 3:
        target = ((pc + 8) & 0xF0000000) + ((w & 0x03FFFFFF) << 2);
        return op == 2 ? branchOf<decideJump<false>, SETTLE_JUMP>() : branchOf<decideJump<true>, SETTLE_JUMP>();
    case 4: return branchOf<decideBranch<condEQ, false>, SETTLE_BRANCH>();
    case 5: return branchOf<decideBranch<condNE, false>, SETTLE_BRANCH>();
    case 6: return branchOf<decideBranch<condLEZ, false>, SETTLE_BRANCH>();
    case 7: return branchOf<decideBranch<condGTZ, false>, SETTLE_BRANCH>();
    default: return {};
    }
}

// SYSCALL and BREAK: they end a block and enter the exception vector (or
// stop the run) from their own pc.
bool entersException(uint32_t w) { return fOp(w) == 0 && (fFunct(w) == 12 || fFunct(w) == 13); }
// MTC0 may change the isolate-cache bit that the block's memory operations
// were decoded for: the block ends after it.
bool isMtc0(uint32_t w) { return fOp(w) == 16 && fRs(w) == 4; }

void markCode(uint32_t offset)
{
    mapCodeBits[offset >> 7] |= 1u << ((offset >> 2) & 31);
    cache->pageCode[offset >> CODE_PAGE_SHIFT] = 1;
}

void flushAll()
{
    generation++;
    memset(cache->entry, 0, ENTRY_COUNT * sizeof *cache->entry);
    memset(mapCodeBits, 0, sizeof mapCodeBits);
    memset(cache->pageCode, 0, sizeof cache->pageCode);
    cache->blockCount = 1;
    cache->opCount = 0;
}

void dropPage(uint32_t page)
{
    generation++;
    cache->pageCode[page] = 0;
    memset(cache->entry + page * CODE_PAGE_WORDS, 0, CODE_PAGE_WORDS * sizeof *cache->entry);
    memset(mapCodeBits + page * (CODE_PAGE_WORDS / 32), 0, CODE_PAGE_WORDS / 8);
}

BlockOp makeOp(const Decoded& d, uint32_t pc, uint32_t w)
{
    return BlockOp { d.run, pc, w, d.imm, static_cast<uint8_t>(fRs(w)), static_cast<uint8_t>(fRt(w)), d.rd, d.pure,
                     false, nullptr };
}

// Handlers that only compute into registers or read memory: a loop made of
// them changes nothing but its registers.
bool readsOnly(BlockHandler run)
{
    static const BlockHandler READERS[] = {
        opNop, opSLL, opSRL, opSRA, opSLLV, opSRLV, opSRAV, opADDU, opSUBU, opAND, opOR, opXOR, opNOR, opSLT,
        opSLTU, opADDIU, opSLTI, opSLTIU, opANDI, opORI, opXORI, opLUI, opMFHI, opMFLO, opADDIUSelf, opANDISelf,
        opORISelf, opXORISelf, opADDUSelf, opANDSelf, opORSelf, opXORSelf,
        opLoad<uint8_t, true>, opLoad<uint8_t, false>, opLoad<uint16_t, true>, opLoad<uint16_t, false>,
        opLoad<uint32_t, false>,
    };
    for (BlockHandler reader : READERS)
        if (run == reader)
            return true;
    return false;
}

// A conditional branch back to the block's own start (no link) over
// operations that only read.
bool isPoll(const Block& block, const BlockOp* ops)
{
    if (!block.exit || block.settle != SETTLE_BRANCH || ops[block.plain].imm != block.pc)
        return false;
    uint32_t w = ops[block.plain].word;
    if (fOp(w) == 1 && (fRt(w) & 16))
        return false;
    for (uint32_t i = 0; i <= block.plain + 1; i++)
        if (i != block.plain && !readsOnly(ops[i].run))
            return false;
    return true;
}

// Builds the block for pc, whose word lies at offset in memBlock. A block with
// no operations and no exit leaves the step to cpuStep.
Block* build(uint32_t pc, uint32_t offset)
{
    if (cache->blockCount == MAX_BLOCKS || cache->opCount + MAX_BLOCK_OPS + 3 > ARENA_OPS)
        flushAll();
    const uint8_t* code = memBlock + offset;
    uint32_t room = CODE_PAGE_WORDS - ((offset >> 2) & (CODE_PAGE_WORDS - 1));
    uint32_t limit = room < MAX_BLOCK_OPS ? room : MAX_BLOCK_OPS;
    uint32_t index = cache->blockCount++;
    Block& block = cache->blocks[index];
    uint32_t isolated = isolation();
    block = Block { pc, cache->opCount, 0, nullptr, SETTLE_BRANCH, isolated, false, {} };
    BlockOp* ops = cache->arena + block.first;
    uint32_t n = 0;
    while (n < limit) {
        uint32_t w;
        memcpy(&w, code + n * 4, 4);
        uint32_t at = pc + n * 4;
        uint32_t target = 0;
        BranchDecode branch = decodeBranch(w, at, target);
        if (branch.exit) {
            uint32_t slot;
            if (n + 1 >= limit)
                break;
            memcpy(&slot, code + (n + 1) * 4, 4);
            uint32_t slotTarget = 0;
            if (decodeBranch(slot, at + 4, slotTarget).exit || entersException(slot) || isMtc0(slot))
                break;
            // The branch, its delay slot and the landing follow the plain
            // operations.
            ops[n + 1] = makeOp(decodePlain(slot, isolated), at + 4, slot);
            ops[n + 1].delay = true;
            bool pure = ops[n + 1].pure;
            ops[n] = makeOp(Decoded { branch.run[pure], target, static_cast<uint8_t>(fRd(w)), false }, at, w);
            ops[n + 2] = makeOp(Decoded { branch.land[pure], target, 0, true }, at + 8, 0);
            ops[n + 2].block = &block;
            markCode(offset + n * 4);
            markCode(offset + (n + 1) * 4);
            block.plain = n;
            block.exit = branch.exit;
            block.settle = branch.settle;
            cache->opCount += n + 3;
            break;
        }
        if (entersException(w)) {
            ops[n] = makeOp(Decoded { opException, 0, 0, false }, at, w);
            ops[n].block = &block;
            markCode(offset + n * 4);
            block.plain = n;
            block.exit = exitException;
            block.settle = SETTLE_EXCEPTION;
            cache->opCount += n + 1;
            break;
        }
        ops[n] = makeOp(decodePlain(w, isolated), at, w);
        markCode(offset + n * 4);
        n++;
        if (isMtc0(w))
            break;
    }
    if (!block.exit) {
        block.plain = n;
        ops[n] = makeOp(Decoded { opStop, 0, 0, true }, pc + n * 4, 0);
        cache->opCount += n + 1;
    }
    block.poll = isPoll(block, ops);
    // A block that is only a branch with an unusual delay slot still marks
    // its first word, so that a write there drops the "use cpuStep" entry.
    markCode(offset);
    cache->entry[offset >> 2] = index;
    return &block;
}

// The block for pc, or none when no code can be fetched there (cpuStep
// raises the fault). Block 0 is a sentinel whose pc no aligned pc equals.
Block* find(uint32_t pc)
{
    const uint8_t* page = mapGT[pc >> 19];
    if (!cpuFetchable(pc, page)) [[unlikely]]
        return nullptr;
    uint32_t offset = static_cast<uint32_t>(page + (pc & (MAP_PAGE_SIZE - 1)) - memBlock);
    Block* block = &cache->blocks[cache->entry[offset >> 2]];
    if (block->pc == pc && block->isolated == isolation()) [[likely]]
        return block;
    return build(pc, offset);
}

// Runs one block, or the part of it before the step after which the run loop
// synchronises or the instruction at target comes next.
void runBlock(Block* block, uint32_t start, uint32_t target)
{
    uint32_t entryPc = block->pc + start * 4;
    uint32_t plain = block->plain - start;
    uint32_t allowed = SYNC_SLICE - cpu->slice;
    if (target != BLOCK_NO_TARGET) {
        uint32_t toTarget = (target - entryPc) >> 2;
        if (((target - entryPc) & 3) == 0 && toTarget < allowed && toTarget <= plain)
            allowed = toTarget;
    }
    if (allowed == 0) {
        cpuStep();
        return;
    }
    // The exit is one more step: it runs only when the plain steps leave the
    // run loop short of its synchronisation.
    bool toExit = block->exit && plain < allowed;
    uint32_t run = plain < allowed ? plain : allowed;
    BlockOp* ops = cache->arena + block->first + start;
    uint32_t* r = cpu->gpr;
    uint32_t before[32];
    bool watch = block->poll && toExit && start == 0;
    if (watch) [[unlikely]] {
        memcpy(before, r, sizeof before);
        routed = false;
    }
    // With a budget, a block with an exit runs whole, synchronising on the
    // way where it has to.
    bool throughSync = !toExit && block->exit && syncBudget && !watch;
    // Until a block lands, slice keeps its value at the block's entry: a
    // stop in between counts its steps from the stopping pc (blockStopped).
    inside = block;
    insidePc = entryPc;
    chainDepth = 0;
    stoppedAtSync = false;
    try {
        if (throughSync)
            placeSync(block, ops + run);
        if (toExit || throughSync)
            ops[0].run(ops, r);
        else
            runOps(ops, run, r);
    } catch (const BlockCut& cut) {
        removeSync();
        cpu->slice += (cut.next->pc - insidePc) >> 2;
        cpu->pc = cut.next->pc;
        inside = nullptr;
        return;
    } catch (const GuestException& exception) {
        // pc is the raising instruction's: its steps count as the
        // reference's do, and the run goes on at the vector.
        blockStopped();
        cpuEnterException(exception);
        return;
    }
    inside = nullptr;
    if (throughSync || stoppedAtSync)
        return;
    if (!toExit) {
        cpu->slice += run;
        cpu->pc = entryPc + run * 4;
        inside = nullptr;
        if (run < plain || block->exit) {
            resumeBlock = block;
            resumeIndex = start + run;
            resumeGeneration = generation;
        }
        return;
    }
    // An iteration that came back to the start, took no interrupt, reached
    // no device and left every register as it found it will repeat exactly
    // until something outside the loop changes. (A polling block's exit
    // never goes on to another block.)
    if (watch && cpu->pc == block->pc && !routed && memcmp(before, r, sizeof before) == 0)
        idle = block;
}

}

void mapCodeHit(uint32_t offset)
{
    if (!cache)
        return;
    dropPage(offset >> CODE_PAGE_SHIFT);
    storeHit = true;
}

int blockInit()
{
    cache = static_cast<BlockCache*>(memAlloc(sizeof(BlockCache)));
    LOG_NEW(cache);
    cache->entry = static_cast<uint32_t*>(memAlloc(ENTRY_COUNT * sizeof(uint32_t)));
    LOG_NEW(cache->entry);
    cache->blocks = static_cast<Block*>(memAlloc(MAX_BLOCKS * sizeof(Block)));
    LOG_NEW(cache->blocks);
    cache->arena = static_cast<BlockOp*>(memAlloc(ARENA_OPS * sizeof(BlockOp)));
    LOG_NEW(cache->arena);
    cache->blocks[0] = Block { 1, 0, 0, nullptr, SETTLE_BRANCH, 0, false, {} };
    flushAll();
    storeHit = false;
    inside = nullptr;
    idle = nullptr;
    return 0;
}

int blockTerm()
{
    LOG_DEL(cache->arena);
    memFree(cache->arena);
    LOG_DEL(cache->blocks);
    memFree(cache->blocks);
    LOG_DEL(cache->entry);
    memFree(cache->entry);
    LOG_DEL(cache);
    memFree(cache);
    cache = nullptr;
    memset(mapCodeBits, 0, sizeof mapCodeBits);
    return 0;
}

void blockRun(uint32_t target, int64_t* budget)
{
    idle = nullptr;
    storeHit = false;
    syncBudget = target == BLOCK_NO_TARGET ? budget : nullptr;
    while (cpu->slice < SYNC_SLICE && cpu->pc != target && !idle) {
        const Block* resumed = resumeBlock;
        resumeBlock = nullptr;
        if (resumed && resumeGeneration == generation && cpu->pc == resumed->pc + resumeIndex * 4) {
            runBlock(const_cast<Block*>(resumed), resumeIndex, target);
            continue;
        }
        Block* block = find(cpu->pc);
        if (pendingLink) {
            if (block && !block->poll && cpu->pc == pendingPc && pendingGeneration == generation)
                *pendingLink = Block::Link { block, generation };
            pendingLink = nullptr;
        }
        if (!block || (block->plain == 0 && !block->exit)) [[unlikely]]
            cpuStep();
        else
            runBlock(block, 0, target);
    }
}

uint32_t blockStepsUncounted() { return inside ? ((cpu->pc - insidePc) >> 2) + 1 : 0; }

void blockStopped()
{
    removeSync();
    lazyOp = nullptr;
    if (!inside)
        return;
    cpu->slice += ((cpu->pc - insidePc) >> 2) + 1;
    inside = nullptr;
}

void cpuCodeWritten(uint32_t address, uint32_t bytes)
{
    if (!cache || bytes == 0)
        return;
    constexpr uint32_t PAGE = 1u << CODE_PAGE_SHIFT;
    uint32_t last = address + (bytes - 1);
    for (uint32_t at = address & ~(PAGE - 1);; at += PAGE) {
        if (const uint8_t* host = mapPointer(at)) {
            uint32_t page = static_cast<uint32_t>(host - memBlock) >> CODE_PAGE_SHIFT;
            if (cache->pageCode[page])
                dropPage(page);
        }
        if (at >= (last & ~(PAGE - 1)))
            break;
    }
}

void cpuCodeFlush()
{
    if (cache)
        flushAll();
}

bool blockIdle() { return idle && cpu->pc == idle->pc && !cpu->stepwise; }

uint64_t blockIdleSkipped() { return skipped; }

// The polling loop's steps, counted without running them: P plain steps of
// one slice each, then the branch with its delay slot, two slices. From a
// phase (plain steps done in the current iteration) and a slice count, the
// steps up to the one that brings slice to 24 or more give the phase and the
// slice count at that synchronisation. After a synchronisation slice is 0,
// so those intervals depend only on P and the phase: they are kept in a table.
namespace {

struct Interval {
    uint8_t phase;
    uint8_t slice;
};

void toSync(uint32_t plain, uint32_t& phase, uint32_t& slice)
{
    while (slice < SYNC_SLICE) {
        if (phase < plain) {
            phase++;
            slice++;
        } else {
            phase = 0;
            slice += 2;
        }
    }
}

Interval intervals[MAX_BLOCK_OPS][MAX_BLOCK_OPS];

Interval fromSync(uint32_t plain, uint32_t phase)
{
    Interval& known = intervals[plain][phase];
    if (known.slice == 0) {
        uint32_t next = phase;
        uint32_t slice = 0;
        toSync(plain, next, slice);
        known = Interval { static_cast<uint8_t>(next), static_cast<uint8_t>(slice) };
    }
    return known;
}

// The machine as the loop leaves it after `phase` plain steps of an
// iteration that starts from the registers `start`.
void enterPhase(const Block& loop, const uint32_t* start, uint32_t phase, uint32_t slice)
{
    memcpy(cpu->gpr, start, 32 * sizeof(uint32_t));
    runOps(cache->arena + loop.first, phase, cpu->gpr);
    cpu->pc = loop.pc + phase * 4;
    cpu->slice = slice;
}

// Whether one more iteration from `start`, run on a copy, would come back
// to the loop's start with the same registers and without a device access.
bool repeats(const Block& loop, const uint32_t* start)
{
    uint32_t copy[32];
    memcpy(copy, start, sizeof copy);
    BlockOp* ops = cache->arena + loop.first;
    uint32_t landing = 0;
    probing = true;
    try {
        runOps(ops, loop.plain, copy);
        landing = loop.exit(ops + loop.plain, copy);
    } catch (const ProbeReachedDevice&) {
        // The delay slot's CAUSE.BD is left set when its load is the one.
        cpu->cp0[CP0_CAUSE] = (cpu->cp0[CP0_CAUSE] & ~CAUSE_BD) | bdBefore;
        cpu->delaySlot = false;
        probing = false;
        return false;
    }
    probing = false;
    return landing == loop.pc && memcmp(copy, start, sizeof copy) == 0;
}

bool interruptDeliverable()
{
    uint32_t sr = cpu->cp0[CP0_SR];
    return (cpu->istat & cpu->imask) && (sr & 1) && (sr & 0x400);
}

}

int64_t blockSkipIdle(int64_t budget, uint32_t (*synchronise)())
{
    const Block& loop = *idle;
    idle = nullptr;
    Scheduler* sched = cpu->sched;
    uint32_t start[32];
    memcpy(start, cpu->gpr, sizeof start);
    uint32_t phase = 0;
    uint32_t slice = cpu->slice;
    int64_t elapsed = 0;
    // Each synchronisation without a scheduler step is what the run loop
    // would do there: the interrupt check finds what the loop's own branches
    // found (nothing to take), so only the countdown and the cycle count move.
    // One at which a step ends runs for real, with the machine as the loop
    // leaves it there; skipping goes on only while the loop still repeats.
    while (budget - elapsed > 0) {
        Interval next { static_cast<uint8_t>(phase), static_cast<uint8_t>(slice) };
        if (slice == 0) {
            next = fromSync(loop.plain, phase);
        } else {
            uint32_t nextPhase = phase;
            uint32_t nextSlice = slice;
            toSync(loop.plain, nextPhase, nextSlice);
            next = Interval { static_cast<uint8_t>(nextPhase), static_cast<uint8_t>(nextSlice) };
        }
        int32_t cycles = static_cast<int32_t>(next.slice * CYCLES_PER_STEP);
        phase = next.phase;
        slice = 0;
        if (sched->countdown - cycles > 0) {
            sched->countdown -= cycles;
            cpu->cycles += static_cast<uint32_t>(cycles);
            elapsed += cycles;
            continue;
        }
        enterPhase(loop, start, phase, next.slice);
        uint32_t pc = cpu->pc;
        elapsed += synchronise();
        if (cpu->pc != pc || interruptDeliverable() || !repeats(loop, start)) {
            skipped += static_cast<uint64_t>(elapsed);
            return elapsed;
        }
    }
    enterPhase(loop, start, phase, slice);
    skipped += static_cast<uint64_t>(elapsed);
    return elapsed;
}
