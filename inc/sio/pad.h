#pragma once

// The device in one controller slot: a digital pad, whose transfers the
// slot's memory card takes over when the first byte addresses it.

#include <cstdint>

#include "gen/log.h"
#include "platform/keys.h"

struct ps1PAD {
    uint32_t state;    // 0 idle, else the address byte of the transfer
    uint32_t position; // next byte within a pad transfer
    uint8_t buttons1;  // active low: Select, Start, Up, Right, Down, Left
    uint8_t buttons2;  // active low: L2, R2, L1, R1, Triangle, Circle, Cross, Square
    int32_t slot;      // 0 or 1, shown in the log lines
};

constexpr uint32_t PAD_IDLE = 0x00;
constexpr uint32_t PAD_ADDRESS_PAD = 0x01;
constexpr uint32_t PAD_ADDRESS_CARD = 0x81;
constexpr int PAD_SLOTS = 2;

extern LogChannel logPAD;

// The devices into the serial port's record, and its key map loaded.
int padInit();
// Frees the devices padInit made, taken out of the record before it went.
int padTerm(ps1PAD* (&devices)[PAD_SLOTS]);

// One transmitted byte for the device; only bytes[0] is looked at. The
// answer goes back through the serial port's receive ring.
void padExchange(ps1PAD* device, const uint8_t* bytes);
// Both devices back to idle: the serial port dropped its select output.
void padReset();

// Once per field: the buttons of both slots from the host keyboard and the
// game controllers.
void padPoll();
// The same with the key state taken from down.
using PadKeyTest = bool (*)(PlatformKey key);
void padPollKeys(PadKeyTest down);
// Adds the game controllers' buttons to what padPollKeys found.
void padPollControllers();
