#pragma once

// The second serial port (0x1F801050-0x1F80105E) with nothing connected:
// CTS and DSR stay inactive, so a byte written waits and is never sent and
// nothing is received. Its registers store and read back.

#include <cstdint>

#include "gen/field.h"
#include "gen/log.h"

constexpr uint32_t SIO2_STAT_TX_READY = 0x0001;
constexpr uint32_t SIO2_STAT_TX_IDLE = 0x0004;
// Control bits that are commands, not kept: acknowledge and reset.
constexpr uint32_t SIO2_CTRL_ACK = 0x0010;
constexpr uint32_t SIO2_CTRL_RESET = 0x0040;
// What each register keeps.
constexpr uint32_t SIO2_MODE_BITS = 0x00FF;
constexpr uint32_t SIO2_CTRL_BITS = 0x1FAF;

struct ps1SIO2 {
    uint16_t mode;
    uint16_t control;
    uint16_t misc;
    uint16_t baud;
    uint8_t txData; // the byte waiting for CTS
    bool txWaiting;
};

extern ps1SIO2* sio2;
extern LogChannel logSIO2;

int sio2Init();
int sio2Term();

// Register handlers: I/O page offsets 0x1050-0x105E at 8 and 16 bits (and
// at 32 through the memory map's halves).
uint32_t ps1SIO2rd08(uint32_t offset);
uint32_t ps1SIO2rd16(uint32_t offset);
void ps1SIO2wr08(uint32_t offset, uint32_t value);
void ps1SIO2wr16(uint32_t offset, uint32_t value);
