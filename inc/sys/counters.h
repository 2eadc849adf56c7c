#pragma once

#include <cstdint>

#include "gen/log.h"
#include "gen/sched.h"

// The three root counters and the video timing: a half-line event at twice
// the NTSC line rate drives counter 1, the GPU's per-field entry points, the
// vertical-blank interrupt and the console keyboard.
constexpr int RTC_UNITS = 3;

// One counter's mode and target registers and the cycle count when it last
// restarted (counters 0 and 2 are read from it).
struct ps1RTCunit {
    uint32_t mode;
    uint32_t target;
    uint64_t start;
};

struct ps1RTC {
    ps1RTCunit unit[RTC_UNITS];
    uint32_t count1;  // horizontal blanks counted by counter 1
    Scheduler* sched; // the counters' own scheduler: "RC0"-"RC3"
    uint32_t halfLine; // 0 to 1049
};

extern ps1RTC* rtc;
extern LogChannel logRTC;

// Slots on the counters' scheduler.
enum RtcSlot : int { RTC_SLOT_RC0 = 0, RTC_SLOT_RC1 = 1, RTC_SLOT_RC2 = 2, RTC_SLOT_RC3 = 3 };

constexpr uint32_t RTC_HALF_LINES = 1049;
constexpr uint32_t RTC_DISPLAY_LINE_0 = 39;
constexpr uint32_t RTC_DISPLAY_LINE_1 = 564;
constexpr uint32_t RTC_VBLANK_LINE_0 = 519;
constexpr uint32_t RTC_VBLANK_LINE_1 = 1044;

int rtcInit();
int rtcTerm();

// Scheduler events. rc1Event with no event counts one horizontal blank.
void rc0Event(SchedEvent* event);
void rc1Event(SchedEvent* event);
void rc2Event(SchedEvent* event);
void rc3Event(SchedEvent* event);
void rcxEvent(SchedEvent* event);

// Register handlers, I/O page offsets 0x1100 to 0x1128, thin entries over one
// implementation that takes the counter's index. Widths not listed are not
// served.
uint32_t ps1RTCrd16r1100(uint32_t offset);
uint32_t ps1RTCrd32r1100(uint32_t offset);
void ps1RTCwr16r1100(uint32_t offset, uint32_t value);
void ps1RTCwr32r1100(uint32_t offset, uint32_t value);
uint32_t ps1RTCrd32r1104(uint32_t offset);
void ps1RTCwr16r1104(uint32_t offset, uint32_t value);
void ps1RTCwr32r1104(uint32_t offset, uint32_t value);
uint32_t ps1RTCrd32r1108(uint32_t offset);
void ps1RTCwr16r1108(uint32_t offset, uint32_t value);
void ps1RTCwr32r1108(uint32_t offset, uint32_t value);

uint32_t ps1RTCrd16r1110(uint32_t offset);
uint32_t ps1RTCrd32r1110(uint32_t offset);
void ps1RTCwr16r1110(uint32_t offset, uint32_t value);
void ps1RTCwr32r1110(uint32_t offset, uint32_t value);
void ps1RTCwr16r1114(uint32_t offset, uint32_t value);
void ps1RTCwr32r1114(uint32_t offset, uint32_t value);
void ps1RTCwr16r1118(uint32_t offset, uint32_t value);
void ps1RTCwr32r1118(uint32_t offset, uint32_t value);

uint32_t ps1RTCrd16r1120(uint32_t offset);
void ps1RTCwr16r1120(uint32_t offset, uint32_t value);
void ps1RTCwr32r1120(uint32_t offset, uint32_t value);
uint32_t ps1RTCrd16r1124(uint32_t offset);
uint32_t ps1RTCrd32r1124(uint32_t offset);
void ps1RTCwr16r1124(uint32_t offset, uint32_t value);
void ps1RTCwr32r1124(uint32_t offset, uint32_t value);
uint32_t ps1RTCrd16r1128(uint32_t offset);
void ps1RTCwr16r1128(uint32_t offset, uint32_t value);
void ps1RTCwr32r1128(uint32_t offset, uint32_t value);
