#pragma once

// The three root counters and the video timing: a half-line event at twice
// the NTSC line rate drives the horizontal and vertical blanks the counters
// count and synchronise to, the GPU's per-field entry points, the
// vertical-blank interrupt and the console keyboard.

#include <cstdint>

#include "gen/field.h"
#include "gen/log.h"
#include "gen/sched.h"

constexpr int RTC_UNITS = 3;

// Mode register fields.
constexpr RegField RTC_MODE_SYNC { 0 };           // synchronise through the sync mode
constexpr RegField RTC_MODE_SYNC_MODE { 1, 2 };
constexpr RegField RTC_MODE_RESET_TARGET { 3 };   // reset after the target (else after 0xFFFF)
constexpr RegField RTC_MODE_IRQ_TARGET { 4 };
constexpr RegField RTC_MODE_IRQ_MAX { 5 };
constexpr RegField RTC_MODE_REPEAT { 6 };         // else one interrupt per mode write
constexpr RegField RTC_MODE_TOGGLE { 7 };         // else pulse
constexpr RegField RTC_MODE_SOURCE { 8, 2 };
constexpr RegField RTC_MODE_NO_REQUEST { 10 };    // 0 while an interrupt is requested
constexpr RegField RTC_MODE_REACHED_TARGET { 11 }; // cleared when the mode is read
constexpr RegField RTC_MODE_REACHED_MAX { 12 };    // cleared when the mode is read
constexpr uint32_t RTC_MODE_WRITABLE = 0x03FF;

// One counter. Its value holds at cycle `at` of the counters' clock (the
// CPU's cycles since the machine was created); reads and writes bring it up
// to the reading instruction's cycle first.
struct ps1RTCunit {
    uint32_t mode;
    uint32_t target;
    uint32_t value;
    uint64_t at;
    uint64_t residue;   // the clock source's part of a tick not yet counted
    bool fired;         // the one interrupt of one-shot mode came
    bool waiting;       // sync mode 3: no blank yet
    int dueSlot;        // the CPU scheduler's event of its next interrupt
};

struct ps1RTC {
    ps1RTCunit unit[RTC_UNITS];
    Scheduler* sched;  // the counters' own scheduler: "RC3", the half-lines
    uint32_t halfLine; // 0 to 1049
    int bridgeSlot;    // "RCx" on the CPU's scheduler
    uint64_t hblankAt; // start of the last horizontal blank
    bool inVblank;
    // The next half-line's effect on the counters was applied by an access
    // that came after its time and before its event ran.
    bool aheadOfEvent;
};

extern ps1RTC* rtc;
extern LogChannel logRTC;

constexpr uint32_t RTC_HALF_LINES = 1049;
constexpr uint32_t RTC_DISPLAY_LINE_0 = 39;
constexpr uint32_t RTC_DISPLAY_LINE_1 = 564;
constexpr uint32_t RTC_VBLANK_LINE_0 = 519;
constexpr uint32_t RTC_VBLANK_LINE_1 = 1044;
// A horizontal blank: the NTSC line's 3413 video cycles less the 2560 of the
// standard display range, in CPU cycles (video clock 53.693175 MHz).
constexpr uint32_t RTC_HBLANK_CYCLES = 538;

int rtcInit();
int rtcTerm();

// Scheduler events: the half-line, the bridge that steps the counters' own
// scheduler, and a counter's interrupt falling due.
void rc3Event(SchedEvent* event);
void rcxEvent(SchedEvent* event);
void rtcDueEvent(SchedEvent* event);

// Register handlers for offsets 0x1100 to 0x1128 of the I/O page: value,
// mode and target of each counter at 16 and 32 bits (the upper half reads 0).
uint32_t ps1RTCrd16(uint32_t offset);
uint32_t ps1RTCrd32(uint32_t offset);
void ps1RTCwr16(uint32_t offset, uint32_t value);
void ps1RTCwr32(uint32_t offset, uint32_t value);
