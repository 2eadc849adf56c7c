#pragma once

// The debug console port in expansion region 2: a transmitter that is always
// ready. Every byte sent appears on the host's standard output as it arrives
// (flushed at each line feed) and, line by line, in "ps1/tty.log".

#include <cstdint>

constexpr uint32_t TTY_STATUS = 0x1F802021;
constexpr uint32_t TTY_DATA = 0x1F802023;
// Status bit: the transmitter takes a byte.
constexpr uint32_t TTY_STATUS_READY = 0x04;
// A line longer than this is logged in pieces of this length.
constexpr int TTY_LINE_SIZE = 256;

// The line being sent, logged as one entry at its line feed.
struct ps1TTY {
    char text[TTY_LINE_SIZE + 1];
    int length;
};

extern ps1TTY* tty;

int ttyInit();
int ttyTerm();

uint32_t ttyStatusRD08(uint32_t offset);
void ttyDataWR08(uint32_t offset, uint32_t value);
