// The root counters. Counters 0 and 2 are not counted: their value is the
// CPU's cycle count since the last restart, read on demand. Counter 1 counts
// the horizontal blanks of the half-line event, which also carries the video
// timing of the whole machine.
#include "sys/counters.h"

#include "app/cpu-core.h"
#include "app/cpu-cop0.h"
#include "app/pause.h"
#include "app/stop.h"
#include "gen/memory.h"
#include "gpu/api.h"
#include "platform/keyboard.h"
#include "sio/pad.h"
#include "spu/direct-x.h"

constexpr const char* LOG_SOURCE = "src/sys/counters";

ps1RTC* rtc = nullptr;
LogChannel logRTC;

namespace {

constexpr float RTC_START_HZ = 516.797f;
// 33868800 / 65536: a restarted counter's event comes every 65536 cycles.
constexpr float RTC_RESTART_HZ = 516.796875f;
constexpr float RTC_HALF_LINE_HZ = 31468.531f;
constexpr float RTC_BRIDGE_HZ = 1000.0f;
// Counter 2's divided clock: the system clock / 8.
constexpr float RTC_DIVIDED_HZ = 4233600.0f;

constexpr uint32_t MODE_TARGET = 0x0008;
constexpr uint32_t MODE_IRQ = 0x0050;
constexpr uint32_t MODE_STOPPED = 0x0001;
constexpr uint32_t MODE_HBLANK = 0x0100;
constexpr uint32_t MODE_DIVIDED = 0x0200;

// Mode bits that select anything: counters 0 and 2 read as plain cycle
// counts only without them.
constexpr uint32_t MODE_SETTINGS = 0x0FFF;

[[noreturn]] void invalidMode(uint32_t mode)
{
    LOG_PRINT(logRTC, "invalid mode : %04X", mode);
    machineStop(STOP_ERROR);
}

void restart0()
{
    if (rtc->unit[0].mode != 0)
        invalidMode(rtc->unit[0].mode);
    rtc->unit[0].start = cpu->cycles;
    schedSetFreq(rtc->sched, RTC_SLOT_RC0, RTC_RESTART_HZ, 1);
}

void rule1()
{
    if (rtc->unit[1].mode == 0) {
        rtc->count1 = 0;
        schedSetFreq(rtc->sched, RTC_SLOT_RC1, RTC_RESTART_HZ, 1);
        return;
    }
    if ((rtc->unit[1].mode & MODE_HBLANK) == 0)
        invalidMode(rtc->unit[1].mode);
}

void rule2()
{
    if (rtc->unit[2].mode == 0) {
        rtc->unit[2].start = cpu->cycles;
        schedSetFreq(rtc->sched, RTC_SLOT_RC2, RTC_RESTART_HZ, 1);
        return;
    }
    if ((rtc->unit[2].mode & (MODE_DIVIDED | MODE_TARGET)) != (MODE_DIVIDED | MODE_TARGET))
        invalidMode(rtc->unit[2].mode);
    if (rtc->unit[2].target == 0)
        rtc->unit[2].target = 0x10000;
    schedSetFreq(rtc->sched, RTC_SLOT_RC2, RTC_DIVIDED_HZ / static_cast<float>(rtc->unit[2].target), 1);
}

uint64_t counter0()
{
    if ((rtc->unit[0].mode & MODE_SETTINGS) != 0)
        invalidMode(rtc->unit[0].mode);
    return cpu->cycles - rtc->unit[0].start;
}

uint64_t counter1() { return rtc->count1; }

uint64_t counter2()
{
    uint64_t elapsed = cpu->cycles - rtc->unit[2].start;
    if ((rtc->unit[2].mode & MODE_SETTINGS) == 0)
        return elapsed & 0xFFFF;
    if ((rtc->unit[2].mode & (MODE_DIVIDED | MODE_TARGET)) != (MODE_DIVIDED | MODE_TARGET))
        invalidMode(rtc->unit[2].mode);
    return (elapsed >> 3) & 0xFFFF;
}

// Counter 1 reads only while it counts horizontal blanks.
void counter1Check()
{
    if ((rtc->unit[1].mode & MODE_HBLANK) == 0)
        invalidMode(rtc->unit[1].mode);
}

bool counter1AtEnd()
{
    switch (rtc->unit[1].mode & (MODE_HBLANK | MODE_TARGET)) {
    case MODE_HBLANK | MODE_TARGET:
        return rtc->count1 >= rtc->unit[1].target;
    case MODE_HBLANK:
        return rtc->count1 > 0xFFFF;
    default:
        return false;
    }
}

// Vertical blank: the GPU's field end, the interrupt, a pause, the console
// keyboard, the pads and the sound queue's level.
void verticalBlank()
{
    gpuVsync();
    irqRaise(IRQ_VBLANK);
    pauseAtField();
    if (keyboardWaiting() && keyboardRead() == KEY_ESCAPE)
        machineStop(STOP_ESCAPE);
    padPoll();
    dsxField();
}

}

void rc0Event(SchedEvent*)
{
    if ((rtc->unit[0].mode & MODE_IRQ) == MODE_IRQ)
        irqRaise(IRQ_RC0);
    rtc->unit[0].start = cpu->cycles;
}

void rc1Event(SchedEvent* event)
{
    if (event)
        return;
    rtc->count1 += 1;
    if (!counter1AtEnd())
        return;
    if ((rtc->unit[1].mode & MODE_IRQ) == MODE_IRQ)
        irqRaise(IRQ_RC1);
    rtc->count1 = 0;
}

void rc2Event(SchedEvent*)
{
    if ((rtc->unit[2].mode & (MODE_IRQ | MODE_STOPPED)) == MODE_IRQ)
        irqRaise(IRQ_RC2);
    rtc->unit[2].start = cpu->cycles;
}

void rc3Event(SchedEvent*)
{
    rtc->halfLine += 1;
    if ((rtc->halfLine & 1) == 0)
        rc1Event(nullptr);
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

namespace {

// One root counter: how its count is read, what follows the read, and the
// rule a write of its mode or target applies.
struct CounterUnit {
    uint64_t (*count)();
    void (*afterCountRead)();
    void (*rule)();
};

constexpr CounterUnit UNITS[RTC_UNITS] = {
    { counter0, nullptr, restart0 },
    { counter1, counter1Check, rule1 },
    { counter2, nullptr, rule2 },
};

// The registers of a counter, by their place in its 16-byte block.
enum CounterRegister : uint32_t { REG_COUNT = 0, REG_MODE = 1, REG_TARGET = 2 };

constexpr uint32_t REG_FIRST = 0x1100;

uint32_t registerOffset(int unit, CounterRegister reg) { return REG_FIRST + 0x10 * unit + 4 * reg; }

// A register word of the given width as the log shows it.
uint32_t widthMask(unsigned bits) { return bits == 32 ? 0xFFFFFFFF : 0xFFFF; }

void logRead(int unit, CounterRegister reg, unsigned bits, uint32_t value)
{
    LOG_PRINT(logRTC, "rd%u(%04X) : %0*X", bits, registerOffset(unit, reg), static_cast<int>(bits / 4), value);
}

void logWrite(int unit, CounterRegister reg, unsigned bits, uint32_t value)
{
    LOG_PRINT(logRTC, "wr%u(%04X) : %0*X", bits, registerOffset(unit, reg), static_cast<int>(bits / 4), value);
}

uint32_t countRead(int unit, unsigned bits)
{
    const CounterUnit& counter = UNITS[unit];
    uint32_t value = static_cast<uint32_t>(counter.count()) & widthMask(bits);
    logRead(unit, REG_COUNT, bits, value);
    if (counter.afterCountRead)
        counter.afterCountRead();
    return value;
}

// Mode and target reads; the 16-bit ones are not logged.
uint32_t fieldRead(int unit, CounterRegister reg, unsigned bits)
{
    const ps1RTCunit& regs = rtc->unit[unit];
    uint32_t value = (reg == REG_MODE ? regs.mode : regs.target) & widthMask(bits);
    if (bits == 32)
        logRead(unit, reg, bits, value);
    return value;
}

// The count is not written: the write is logged only.
void countWrite(int unit, unsigned bits, uint32_t value) { logWrite(unit, REG_COUNT, bits, value); }

void modeWrite(int unit, unsigned bits, uint32_t value)
{
    logWrite(unit, REG_MODE, bits, value);
    rtc->unit[unit].mode = value;
    UNITS[unit].rule();
}

// The target register holds 16 bits.
void targetWrite(int unit, unsigned bits, uint32_t value)
{
    logWrite(unit, REG_TARGET, bits, value);
    rtc->unit[unit].target = value & 0xFFFF;
    UNITS[unit].rule();
}

}

uint32_t ps1RTCrd16r1100(uint32_t) { return countRead(0, 16); }
uint32_t ps1RTCrd32r1100(uint32_t) { return countRead(0, 32); }
void ps1RTCwr16r1100(uint32_t, uint32_t value) { countWrite(0, 16, value); }
void ps1RTCwr32r1100(uint32_t, uint32_t value) { countWrite(0, 32, value); }
uint32_t ps1RTCrd32r1104(uint32_t) { return fieldRead(0, REG_MODE, 32); }
void ps1RTCwr16r1104(uint32_t, uint32_t value) { modeWrite(0, 16, value); }
void ps1RTCwr32r1104(uint32_t, uint32_t value) { modeWrite(0, 32, value); }
uint32_t ps1RTCrd32r1108(uint32_t) { return fieldRead(0, REG_TARGET, 32); }
void ps1RTCwr16r1108(uint32_t, uint32_t value) { targetWrite(0, 16, value); }
void ps1RTCwr32r1108(uint32_t, uint32_t value) { targetWrite(0, 32, value); }

uint32_t ps1RTCrd16r1110(uint32_t) { return countRead(1, 16); }
uint32_t ps1RTCrd32r1110(uint32_t) { return countRead(1, 32); }
void ps1RTCwr16r1110(uint32_t, uint32_t value) { countWrite(1, 16, value); }
void ps1RTCwr32r1110(uint32_t, uint32_t value) { countWrite(1, 32, value); }
void ps1RTCwr16r1114(uint32_t, uint32_t value) { modeWrite(1, 16, value); }
void ps1RTCwr32r1114(uint32_t, uint32_t value) { modeWrite(1, 32, value); }
void ps1RTCwr16r1118(uint32_t, uint32_t value) { targetWrite(1, 16, value); }
void ps1RTCwr32r1118(uint32_t, uint32_t value) { targetWrite(1, 32, value); }

uint32_t ps1RTCrd16r1120(uint32_t) { return countRead(2, 16); }
void ps1RTCwr16r1120(uint32_t, uint32_t value) { countWrite(2, 16, value); }
void ps1RTCwr32r1120(uint32_t, uint32_t value) { countWrite(2, 32, value); }
uint32_t ps1RTCrd16r1124(uint32_t) { return fieldRead(2, REG_MODE, 16); }
uint32_t ps1RTCrd32r1124(uint32_t) { return fieldRead(2, REG_MODE, 32); }
void ps1RTCwr16r1124(uint32_t, uint32_t value) { modeWrite(2, 16, value); }
void ps1RTCwr32r1124(uint32_t, uint32_t value) { modeWrite(2, 32, value); }
uint32_t ps1RTCrd16r1128(uint32_t) { return fieldRead(2, REG_TARGET, 16); }
void ps1RTCwr16r1128(uint32_t, uint32_t value) { targetWrite(2, 16, value); }
void ps1RTCwr32r1128(uint32_t, uint32_t value) { targetWrite(2, 32, value); }

int rtcInit()
{
    logOpen(logRTC, "ps1/sys-rtc.log");
    rtc = static_cast<ps1RTC*>(memAlloc(sizeof(ps1RTC)));
    LOG_NEW(rtc);
    memFill(rtc, sizeof(ps1RTC), 0);
    rtc->sched = static_cast<Scheduler*>(memAlloc(sizeof(Scheduler)));
    schedInit(rtc->sched, SYSTEM_CLOCK);
    LOG_NEW(rtc->sched);
    schedAdd(rtc->sched, "RC0", RTC_START_HZ, 1, rc0Event);
    schedAdd(rtc->sched, "RC1", RTC_START_HZ, 1, rc1Event);
    schedAdd(rtc->sched, "RC2", RTC_START_HZ, 1, rc2Event);
    schedAdd(rtc->sched, "RC3", RTC_HALF_LINE_HZ, 1, rc3Event);
    schedReset(rtc->sched);
    schedAdd(cpu->sched, "RCx", RTC_BRIDGE_HZ, 1, rcxEvent);
    return 0;
}

int rtcTerm()
{
    LOG_DEL(rtc->sched);
    if (rtc->sched) {
        schedTerm(rtc->sched);
        memFree(rtc->sched);
    }
    LOG_DEL(rtc);
    memFree(rtc);
    rtc = nullptr;
    return 0;
}
