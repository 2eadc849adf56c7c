// The root counters and the video timing. A counter is not stepped: it holds
// its value at a cycle and is brought up to the cycle of the instruction that
// reads or writes it, from its clock source (the system clock, the dot clock
// of the current horizontal resolution, the system clock / 8, or the
// horizontal blanks, which come with the half-lines). The half-line event
// marks the horizontal and vertical blanks the counters count and
// synchronise to; an access that comes after a half-line's time and before
// its event applies the half-line's effect on the counters itself. A
// counter's interrupt has its own event on the CPU's scheduler at the cycle
// its value reaches the target or 0xFFFF.
#include "sys/counters.h"

#include <algorithm>

#include "app/cpu-core.h"
#include "app/cpu-cop0.h"
#include "app/machine.h"
#include "app/stop.h"
#include "gen/fieldwork.h"
#include "gen/memory.h"
#include "gpu/api.h"

constexpr const char* LOG_SOURCE = "src/sys/counters";

ps1RTC* rtc = nullptr;
LogChannel logRTC;

namespace {

constexpr float RTC_START_HZ = 516.797f;
constexpr float RTC_HALF_LINE_HZ = 31468.531f;
constexpr float RTC_BRIDGE_HZ = 1000.0f;
// The NTSC video clock, whose divisions are the dot clocks.
constexpr uint64_t VIDEO_CLOCK = 53693175;
constexpr uint64_t NEVER = UINT64_MAX / 2;
constexpr uint64_t NO_TICKS = UINT64_MAX;
constexpr uint32_t COUNTER_MAX = 0xFFFF;
constexpr uint64_t MAX_DELAY = 0x3FFFFFFF;

// Horizontal resolution 1 in the low bits of GPUSTAT's display mode field,
// and the video clock's divider of each (368 pixels: 7).
constexpr uint32_t DISPLAY_MODE_WIDTH = 3;
constexpr uint64_t DOT_DIVIDER[4] = { 10, 8, 5, 4 };
constexpr uint64_t DOT_DIVIDER_368 = 7;
constexpr uint64_t DIVIDED_CLOCK = 8;

// Sync modes of counters 0 and 1 (counter 2: 0 and 3 stop, 1 and 2 run).
enum SyncMode : uint32_t { SYNC_PAUSE_IN_BLANK = 0, SYNC_RESET = 1, SYNC_RESET_PAUSE_OUTSIDE = 2, SYNC_WAIT = 3 };

// A clock source as ticks per cycle: num / den.
struct Rate {
    uint64_t num;
    uint64_t den;
};

bool bit(const RegField& field, uint32_t mode) { return field.in(mode); }

// Counter 0's second source is the dot clock, counter 1's the horizontal
// blanks, counter 2's the system clock / 8 (bit 9).
bool secondSource(int n, uint32_t mode)
{
    uint32_t source = RTC_MODE_SOURCE.get(mode);
    return n == 2 ? (source & 2) != 0 : (source & 1) != 0;
}

bool countsHblanks(int n, uint32_t mode) { return n == 1 && secondSource(n, mode); }

Rate rateOf(int n, uint32_t mode)
{
    if (!secondSource(n, mode))
        return { 1, 1 };
    if (n == 2)
        return { 1, DIVIDED_CLOCK };
    uint64_t divider = GPU_STAT_WIDTH_368.in(gpu->gpuStat)
                           ? DOT_DIVIDER_368
                           : DOT_DIVIDER[GPU_STAT_DISPLAY_MODE.get(gpu->gpuStat) & DISPLAY_MODE_WIDTH];
    return { VIDEO_CLOCK, uint64_t { SYSTEM_CLOCK } * divider };
}

// The counters' scheduler position: inside a callback of the CPU's
// scheduler the slice has been counted into it already.
uint64_t schedPosition()
{
    if (cpu->sched->visiting >= 0)
        return cpuCycleNow();
    return cpu->cyclesBefore + cpu->cycles;
}

// The cycle at which the CPU scheduler's step being ended fell due.
uint64_t eventTime() { return cpuCycleNow() + static_cast<int64_t>(cpu->sched->countdown); }

bool inHblank(uint64_t t) { return t >= rtc->hblankAt && t < rtc->hblankAt + RTC_HBLANK_CYCLES; }

bool inBlank(int n, uint64_t t) { return n == 0 ? inHblank(t) : rtc->inVblank; }

bool running(int n, uint64_t t)
{
    const ps1RTCunit& u = rtc->unit[n];
    if (!bit(RTC_MODE_SYNC, u.mode))
        return true;
    uint32_t sync = RTC_MODE_SYNC_MODE.get(u.mode);
    if (n == 2)
        return sync == 1 || sync == 2;
    switch (sync) {
    case SYNC_PAUSE_IN_BLANK:
        return !inBlank(n, t);
    case SYNC_RESET:
        return true;
    case SYNC_RESET_PAUSE_OUTSIDE:
        return inBlank(n, t);
    default:
        return !u.waiting;
    }
}

// The value after which the next tick gives 0: the target while the counter
// resets there and has not been set above it, else 0xFFFF.
uint32_t lastValue(const ps1RTCunit& u, uint32_t value)
{
    return bit(RTC_MODE_RESET_TARGET, u.mode) && value <= u.target ? u.target : COUNTER_MAX;
}

void interrupt(int n)
{
    ps1RTCunit& u = rtc->unit[n];
    if (u.fired && !bit(RTC_MODE_REPEAT, u.mode))
        return;
    u.fired = true;
    if (bit(RTC_MODE_TOGGLE, u.mode)) {
        u.mode ^= RTC_MODE_NO_REQUEST.mask();
        if (bit(RTC_MODE_NO_REQUEST, u.mode))
            return;
    }
    irqRaise(IRQ_RC0 << n);
}

void reached(int n)
{
    ps1RTCunit& u = rtc->unit[n];
    bool atTarget = u.value == u.target;
    bool atMax = u.value == COUNTER_MAX;
    if (atTarget)
        u.mode |= RTC_MODE_REACHED_TARGET.mask();
    if (atMax)
        u.mode |= RTC_MODE_REACHED_MAX.mask();
    if ((atTarget && bit(RTC_MODE_IRQ_TARGET, u.mode)) || (atMax && bit(RTC_MODE_IRQ_MAX, u.mode)))
        interrupt(n);
}

// Counts ticks on from the value, through the target and 0xFFFF with their
// flags and interrupts. Whole periods beyond the first are passed over two
// at a time (a toggle ends each pair as it began it).
void applyTicks(int n, uint64_t ticks)
{
    ps1RTCunit& u = rtc->unit[n];
    while (ticks > 0) {
        uint32_t last = lastValue(u, u.value);
        uint64_t period = uint64_t { last } + 1;
        bool settled = !(bit(RTC_MODE_RESET_TARGET, u.mode) && u.value > u.target);
        if (settled && ticks > 3 * period)
            ticks -= 2 * period * ((ticks - period) / (2 * period));
        uint64_t next = last - u.value + 1;
        if (u.value < u.target && u.target <= last)
            next = std::min<uint64_t>(next, u.target - u.value);
        if (last == COUNTER_MAX && u.value < COUNTER_MAX)
            next = std::min<uint64_t>(next, COUNTER_MAX - u.value);
        if (ticks < next) {
            u.value += static_cast<uint32_t>(ticks);
            return;
        }
        ticks -= next;
        if (next == last - u.value + 1) {
            u.value = 0;
            continue;
        }
        u.value += static_cast<uint32_t>(next);
        reached(n);
    }
}

// Runs the counter over a stretch in which neither its source nor its
// running changes.
void runStretch(int n, uint64_t from, uint64_t to)
{
    ps1RTCunit& u = rtc->unit[n];
    if (countsHblanks(n, u.mode) || !running(n, from))
        return;
    Rate rate = rateOf(n, u.mode);
    unsigned __int128 scaled = static_cast<unsigned __int128>(to - from) * rate.num + u.residue;
    u.residue = static_cast<uint64_t>(scaled % rate.den);
    applyTicks(n, static_cast<uint64_t>(scaled / rate.den));
}

// Brings the counter up to cycle t; counter 0 stops at the end of a
// horizontal blank on the way, where its running may change.
void advance(int n, uint64_t t)
{
    ps1RTCunit& u = rtc->unit[n];
    if (t <= u.at)
        return;
    uint64_t blankEnd = rtc->hblankAt + RTC_HBLANK_CYCLES;
    if (n == 0 && u.at < blankEnd && blankEnd < t) {
        runStretch(n, u.at, blankEnd);
        u.at = blankEnd;
    }
    runStretch(n, u.at, t);
    u.at = t;
}

// Ticks from the value to the first interrupt it can raise, or NO_TICKS.
uint64_t ticksToInterrupt(const ps1RTCunit& u)
{
    bool onTarget = bit(RTC_MODE_IRQ_TARGET, u.mode);
    bool onMax = bit(RTC_MODE_IRQ_MAX, u.mode);
    if (!(onTarget || onMax) || (u.fired && !bit(RTC_MODE_REPEAT, u.mode)))
        return NO_TICKS;
    uint32_t value = u.value;
    uint64_t ahead = 0;
    // After one wrap the period is settled: three turns find any mark.
    for (int turn = 0; turn < 3; turn++) {
        uint32_t last = lastValue(u, value);
        uint64_t best = NO_TICKS;
        if (onTarget && value < u.target && u.target <= last)
            best = u.target - value;
        if (onMax && last == COUNTER_MAX && value < COUNTER_MAX)
            best = std::min<uint64_t>(best, COUNTER_MAX - value);
        if (best != NO_TICKS)
            return ahead + best;
        ahead += last - value + 1;
        value = 0;
    }
    return NO_TICKS;
}

// Arms the counter's interrupt event at the cycle its next interrupt comes
// if it keeps running (a pause or a blank that changes that rearms it), or
// at the end of the horizontal blank that pauses it.
void rearm(int n, uint64_t t)
{
    ps1RTCunit& u = rtc->unit[n];
    uint64_t ticks = ticksToInterrupt(u);
    uint64_t due = NEVER;
    if (ticks != NO_TICKS && !countsHblanks(n, u.mode)) {
        if (running(n, t)) {
            Rate rate = rateOf(n, u.mode);
            unsigned __int128 needed = static_cast<unsigned __int128>(ticks) * rate.den - u.residue;
            due = t + static_cast<uint64_t>((needed + rate.num - 1) / rate.num);
        } else if (n == 0 && inHblank(t)) {
            due = rtc->hblankAt + RTC_HBLANK_CYCLES;
        }
    }
    if (due == NEVER) {
        schedDisarm(cpu->sched, u.dueSlot);
        return;
    }
    // A firing beyond the scheduler's longest period comes early and arms
    // the rest.
    uint64_t position = schedPosition();
    uint64_t delay = due > position ? due - position : 1;
    schedFireIn(cpu->sched, u.dueSlot, static_cast<int32_t>(std::min<uint64_t>(delay, MAX_DELAY)));
}

// A blank's start for the counter that synchronises to it.
void blankStart(int n)
{
    ps1RTCunit& u = rtc->unit[n];
    if (!bit(RTC_MODE_SYNC, u.mode))
        return;
    uint32_t sync = RTC_MODE_SYNC_MODE.get(u.mode);
    if (sync == SYNC_RESET || sync == SYNC_RESET_PAUSE_OUTSIDE)
        u.value = 0;
    if (sync == SYNC_WAIT)
        u.waiting = false;
}

// What half-line h (1 to 1049, before it wraps to 0) at cycle t does to the
// counters: every second one starts a horizontal blank, which counter 1 may
// count; two start and two end the vertical blank.
void halfLineEdges(uint32_t h, uint64_t t)
{
    for (int n = 0; n < RTC_UNITS; n++)
        advance(n, t);
    if (h == RTC_VBLANK_LINE_0 || h == RTC_VBLANK_LINE_1) {
        rtc->inVblank = true;
        blankStart(1);
    }
    if (h == RTC_DISPLAY_LINE_0 || h == RTC_DISPLAY_LINE_1)
        rtc->inVblank = false;
    if ((h & 1) == 0) {
        rtc->hblankAt = t;
        blankStart(0);
        if (countsHblanks(1, rtc->unit[1].mode) && running(1, t))
            applyTicks(1, 1);
    }
    rearm(0, t);
    rearm(1, t);
}

// An access at cycle now that comes after the next half-line's time, before
// its event: the half-line's effect on the counters comes first.
void catchUp(uint64_t now)
{
    if (rtc->aheadOfEvent)
        return;
    uint64_t due = schedPosition() + static_cast<int64_t>(schedDueIn(cpu->sched, rtc->bridgeSlot));
    if (now < due)
        return;
    halfLineEdges(rtc->halfLine + 1, due);
    rtc->aheadOfEvent = true;
}

// Vertical blank: the steps the modules registered (the GPU's field end, the
// interrupt, a pause, the console keyboard, the pads, the sound queue).
void verticalBlank() { fieldStepsRun(); }

void vblankInterrupt() { irqRaise(IRQ_VBLANK); }

}

void rc3Event(SchedEvent*)
{
    rtc->halfLine += 1;
    if (rtc->aheadOfEvent)
        rtc->aheadOfEvent = false;
    else
        halfLineEdges(rtc->halfLine, eventTime());
    switch (rtc->halfLine) {
    case RTC_DISPLAY_LINE_0:
    case RTC_DISPLAY_LINE_1:
        gpuDisplay();
        break;
    case RTC_VBLANK_LINE_0:
    case RTC_VBLANK_LINE_1:
        verticalBlank();
        break;
    case RTC_HALF_LINES:
        rtc->halfLine = 0;
        break;
    default:
        break;
    }
}

// The bridge: exactly one step of the counters' scheduler each time it fires,
// and the next firing when the counters' next step ends. The first firing
// comes a whole bridge period after start-up, later than the counters' first
// step; that lag stays in their countdown, and ending only one step per firing
// keeps every later step at its own time instead of catching up at once.
void rcxEvent(SchedEvent* event)
{
    rtc->sched->countdown -= event->div;
    schedStepEnd(rtc->sched);
    event->div = rtc->sched->step;
}

void rtcDueEvent(SchedEvent* event)
{
    int slot = static_cast<int>(event - cpu->sched->events);
    for (int n = 0; n < RTC_UNITS; n++) {
        if (rtc->unit[n].dueSlot != slot)
            continue;
        uint64_t t = eventTime();
        advance(n, t);
        rearm(n, t);
    }
}

namespace {

// The registers of a counter, by their place in its 16-byte block.
enum CounterRegister : uint32_t { REG_COUNT = 0, REG_MODE = 1, REG_TARGET = 2 };

constexpr uint32_t REG_FIRST = 0x1100;

int unitOf(uint32_t offset) { return static_cast<int>((offset - REG_FIRST) >> 4); }
CounterRegister registerOf(uint32_t offset) { return static_cast<CounterRegister>((offset >> 2) & 3); }

void logRead(uint32_t offset, unsigned bits, uint32_t value)
{
    LOG_PRINT(logRTC, "rd%u(%04X) : %0*X", bits, offset, static_cast<int>(bits / 4), value);
}

void logWrite(uint32_t offset, unsigned bits, uint32_t value)
{
    LOG_PRINT(logRTC, "wr%u(%04X) : %0*X", bits, offset, static_cast<int>(bits / 4), value);
}

// The counter brought up to the accessing instruction's cycle.
uint64_t bringUp(int n)
{
    uint64_t now = cpuCycleNow();
    catchUp(now);
    advance(n, now);
    return now;
}

// Reads give the 16 bits of the register (the upper half reads 0). Reading
// the mode clears its reached flags; mode and target reads are logged at 32
// bits only, as a program polls them at 16.
uint32_t registerRead(uint32_t offset, unsigned bits)
{
    int n = unitOf(offset);
    ps1RTCunit& u = rtc->unit[n];
    bringUp(n);
    uint32_t value = 0;
    switch (registerOf(offset)) {
    case REG_COUNT:
        value = u.value;
        logRead(offset, bits, value);
        return value;
    case REG_MODE:
        value = u.mode;
        u.mode &= ~(RTC_MODE_REACHED_TARGET.mask() | RTC_MODE_REACHED_MAX.mask());
        break;
    default:
        value = u.target;
        break;
    }
    if (bits == 32)
        logRead(offset, bits, value);
    return value;
}

// Writing the mode restarts the counter from 0, with no interrupt requested
// and the one-shot interrupt to come; a written value counts on from there.
void registerWrite(uint32_t offset, unsigned bits, uint32_t value)
{
    logWrite(offset, bits, value);
    int n = unitOf(offset);
    ps1RTCunit& u = rtc->unit[n];
    uint64_t now = bringUp(n);
    switch (registerOf(offset)) {
    case REG_COUNT:
        u.value = value & COUNTER_MAX;
        break;
    case REG_MODE: {
        uint32_t flags = u.mode & (RTC_MODE_REACHED_TARGET.mask() | RTC_MODE_REACHED_MAX.mask());
        u.mode = (value & RTC_MODE_WRITABLE) | RTC_MODE_NO_REQUEST.mask() | flags;
        u.value = 0;
        u.residue = 0;
        u.fired = false;
        u.waiting = n != 2 && bit(RTC_MODE_SYNC, u.mode) && RTC_MODE_SYNC_MODE.get(u.mode) == SYNC_WAIT;
        break;
    }
    default:
        u.target = value & COUNTER_MAX;
        break;
    }
    rearm(n, now);
}

}

uint32_t ps1RTCrd16(uint32_t offset) { return registerRead(offset, 16); }
uint32_t ps1RTCrd32(uint32_t offset) { return registerRead(offset, 32); }
void ps1RTCwr16(uint32_t offset, uint32_t value) { registerWrite(offset, 16, value & 0xFFFF); }
void ps1RTCwr32(uint32_t offset, uint32_t value) { registerWrite(offset, 32, value); }

int rtcInit()
{
    logOpen(logRTC, "ps1/sys-rtc.log");
    rtc = &machineRoot()->rtc;
    memFill(rtc, sizeof(ps1RTC), 0);
    rtc->sched = &machineRoot()->rtcSched;
    schedInit(rtc->sched, SYSTEM_CLOCK);
    schedAdd(rtc->sched, "RC3", RTC_HALF_LINE_HZ, 1, rc3Event);
    schedReset(rtc->sched);
    rtc->bridgeSlot = schedAdd(cpu->sched, "RCx", RTC_BRIDGE_HZ, 1, rcxEvent);
    static const char* const dueNames[RTC_UNITS] = { "RC0", "RC1", "RC2" };
    uint64_t now = cpuCycleNow();
    for (int n = 0; n < RTC_UNITS; n++) {
        ps1RTCunit& u = rtc->unit[n];
        u.mode = RTC_MODE_NO_REQUEST.mask();
        u.at = now;
        u.dueSlot = schedAdd(cpu->sched, dueNames[n], RTC_START_HZ, 0, rtcDueEvent);
        schedDisarm(cpu->sched, u.dueSlot);
    }
    rtc->hblankAt = NEVER;
    // Half-line 0 lies in the vertical blank that half-line 1044 began.
    rtc->inVblank = true;
    fieldStepSet(FIELD_INTERRUPT, vblankInterrupt);
    return 0;
}

int rtcTerm()
{
    fieldStepSet(FIELD_INTERRUPT, nullptr);
    if (rtc->sched)
        schedTerm(rtc->sched);
    rtc = nullptr;
    return 0;
}
