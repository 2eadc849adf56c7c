// The root counters. Counters 0 and 2 are not counted: their value is the
// CPU's cycle count since the last restart, read on demand. Counter 1 counts
// the horizontal blanks of the half-line event, which also carries the video
// timing of the whole machine.
#include "sys/counters.h"

#include "app/cpu-core.h"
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

constexpr uint32_t IRQ_VBLANK = 0x01;
constexpr uint32_t IRQ_RC0 = 0x10;
constexpr uint32_t IRQ_RC1 = 0x20;
constexpr uint32_t IRQ_RC2 = 0x40;

[[noreturn]] void invalidMode(uint32_t mode)
{
    LOG_PRINT(logRTC, "invalid mode : %04X", mode);
    machineStop(STOP_ERROR);
}

void restart0()
{
    if (rtc->mode0 != 0)
        invalidMode(rtc->mode0);
    rtc->start0 = cpu->cycles;
    schedSetFreq(rtc->sched, RTC_SLOT_RC0, RTC_RESTART_HZ, 1);
}

void rule1()
{
    if (rtc->mode1 == 0) {
        rtc->count1 = 0;
        schedSetFreq(rtc->sched, RTC_SLOT_RC1, RTC_RESTART_HZ, 1);
        return;
    }
    if ((rtc->mode1 & MODE_HBLANK) == 0)
        invalidMode(rtc->mode1);
}

void rule2()
{
    if (rtc->mode2 == 0) {
        rtc->start2 = cpu->cycles;
        schedSetFreq(rtc->sched, RTC_SLOT_RC2, RTC_RESTART_HZ, 1);
        return;
    }
    if ((rtc->mode2 & (MODE_DIVIDED | MODE_TARGET)) != (MODE_DIVIDED | MODE_TARGET))
        invalidMode(rtc->mode2);
    if (rtc->target2 == 0)
        rtc->target2 = 0x10000;
    schedSetFreq(rtc->sched, RTC_SLOT_RC2, RTC_DIVIDED_HZ / static_cast<float>(rtc->target2), 1);
}

uint64_t counter0()
{
    if ((rtc->mode0 & 0xFFF) != 0)
        invalidMode(rtc->mode0);
    return cpu->cycles - rtc->start0;
}

uint32_t counter2()
{
    uint64_t elapsed = cpu->cycles - rtc->start2;
    if ((rtc->mode2 & 0xFFF) == 0)
        return elapsed & 0xFFFF;
    if ((rtc->mode2 & (MODE_DIVIDED | MODE_TARGET)) != (MODE_DIVIDED | MODE_TARGET))
        invalidMode(rtc->mode2);
    return (elapsed >> 3) & 0xFFFF;
}

// Counter 1 reads only while it counts horizontal blanks.
void counter1Check()
{
    if ((rtc->mode1 & MODE_HBLANK) == 0)
        invalidMode(rtc->mode1);
}

bool counter1AtEnd()
{
    switch (rtc->mode1 & (MODE_HBLANK | MODE_TARGET)) {
    case MODE_HBLANK | MODE_TARGET:
        return rtc->count1 >= rtc->target1;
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
    if ((rtc->mode0 & MODE_IRQ) == MODE_IRQ)
        irqRaise(IRQ_RC0);
    rtc->start0 = cpu->cycles;
}

void rc1Event(SchedEvent* event)
{
    if (event)
        return;
    rtc->count1 += 1;
    if (!counter1AtEnd())
        return;
    if ((rtc->mode1 & MODE_IRQ) == MODE_IRQ)
        irqRaise(IRQ_RC1);
    rtc->count1 = 0;
}

void rc2Event(SchedEvent*)
{
    if ((rtc->mode2 & (MODE_IRQ | MODE_STOPPED)) == MODE_IRQ)
        irqRaise(IRQ_RC2);
    rtc->start2 = cpu->cycles;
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

uint32_t ps1RTCrd16r1100(uint32_t)
{
    uint32_t value = counter0() & 0xFFFF;
    LOG_PRINT(logRTC, "rd16(1100) : %04X", value);
    return value;
}

uint32_t ps1RTCrd32r1100(uint32_t)
{
    uint32_t value = static_cast<uint32_t>(counter0());
    LOG_PRINT(logRTC, "rd32(1100) : %08X", value);
    return value;
}

void ps1RTCwr16r1100(uint32_t, uint32_t value) { LOG_PRINT(logRTC, "wr16(1100) : %04X", value); }

void ps1RTCwr32r1100(uint32_t, uint32_t value) { LOG_PRINT(logRTC, "wr32(1100) : %08X", value); }

uint32_t ps1RTCrd32r1104(uint32_t)
{
    LOG_PRINT(logRTC, "rd32(1104) : %08X", rtc->mode0);
    return rtc->mode0;
}

void ps1RTCwr16r1104(uint32_t, uint32_t value)
{
    LOG_PRINT(logRTC, "wr16(1104) : %04X", value);
    rtc->mode0 = value;
    restart0();
}

void ps1RTCwr32r1104(uint32_t, uint32_t value)
{
    LOG_PRINT(logRTC, "wr32(1104) : %08X", value);
    rtc->mode0 = value;
    restart0();
}

uint32_t ps1RTCrd32r1108(uint32_t)
{
    LOG_PRINT(logRTC, "rd32(1108) : %08X", rtc->target0);
    return rtc->target0;
}

void ps1RTCwr16r1108(uint32_t, uint32_t value)
{
    LOG_PRINT(logRTC, "wr16(1108) : %04X", value);
    rtc->target0 = value;
    restart0();
}

void ps1RTCwr32r1108(uint32_t, uint32_t value)
{
    LOG_PRINT(logRTC, "wr32(1108) : %08X", value);
    rtc->target0 = value & 0xFFFF;
    restart0();
}

uint32_t ps1RTCrd16r1110(uint32_t)
{
    uint32_t value = rtc->count1 & 0xFFFF;
    LOG_PRINT(logRTC, "rd16(1110) : %04X", value);
    counter1Check();
    return value;
}

uint32_t ps1RTCrd32r1110(uint32_t)
{
    LOG_PRINT(logRTC, "rd32(1110) : %08X", rtc->count1);
    counter1Check();
    return rtc->count1;
}

void ps1RTCwr16r1110(uint32_t, uint32_t value) { LOG_PRINT(logRTC, "wr16(1110) : %04X", value); }

void ps1RTCwr32r1110(uint32_t, uint32_t value) { LOG_PRINT(logRTC, "wr32(1110) : %08X", value); }

void ps1RTCwr16r1114(uint32_t, uint32_t value)
{
    LOG_PRINT(logRTC, "wr16(1114) : %04X", value);
    rtc->mode1 = value;
    rule1();
}

void ps1RTCwr32r1114(uint32_t, uint32_t value)
{
    LOG_PRINT(logRTC, "wr32(1114) : %08X", value);
    rtc->mode1 = value;
    rule1();
}

void ps1RTCwr16r1118(uint32_t, uint32_t value)
{
    LOG_PRINT(logRTC, "wr16(1118) : %04X", value);
    rtc->target1 = value;
    rule1();
}

void ps1RTCwr32r1118(uint32_t, uint32_t value)
{
    LOG_PRINT(logRTC, "wr32(1118) : %08X", value);
    rtc->target1 = value & 0xFFFF;
    rule1();
}

uint32_t ps1RTCrd16r1120(uint32_t)
{
    uint32_t value = counter2();
    LOG_PRINT(logRTC, "rd16(1120) : %04X", value);
    return value;
}

void ps1RTCwr16r1120(uint32_t, uint32_t value) { LOG_PRINT(logRTC, "wr16(1120) : %04X", value); }

void ps1RTCwr32r1120(uint32_t, uint32_t value) { LOG_PRINT(logRTC, "wr32(1120) : %08X", value); }

uint32_t ps1RTCrd16r1124(uint32_t) { return rtc->mode2 & 0xFFFF; }

uint32_t ps1RTCrd32r1124(uint32_t)
{
    LOG_PRINT(logRTC, "rd32(1124) : %08X", rtc->mode2);
    return rtc->mode2;
}

void ps1RTCwr16r1124(uint32_t, uint32_t value)
{
    LOG_PRINT(logRTC, "wr16(1124) : %04X", value);
    rtc->mode2 = value;
    rule2();
}

void ps1RTCwr32r1124(uint32_t, uint32_t value)
{
    LOG_PRINT(logRTC, "wr32(1124) : %08X", value);
    rtc->mode2 = value;
    rule2();
}

uint32_t ps1RTCrd16r1128(uint32_t) { return rtc->target2 & 0xFFFF; }

void ps1RTCwr16r1128(uint32_t, uint32_t value)
{
    LOG_PRINT(logRTC, "wr16(1128) : %04X", value);
    rtc->target2 = value;
    rule2();
}

void ps1RTCwr32r1128(uint32_t, uint32_t value)
{
    LOG_PRINT(logRTC, "wr32(1128) : %08X", value);
    // The register holds 16 bits: a wider target would give the counter's
    // event a period no scheduler slot can hold.
    rtc->target2 = value & 0xFFFF;
    rule2();
}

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
