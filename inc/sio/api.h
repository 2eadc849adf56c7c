#pragma once

// The serial port of the controller slots (0x1F801040-4E): its record,
// status and control bits and register handlers.

#include <cstdint>

#include "gen/field.h"
#include "gen/log.h"
#include "gen/sched.h"
#include "sio/card.h"
#include "sio/keymap.h"
#include "sio/pad.h"

constexpr uint16_t SIO_STAT_TX_READY = 0x0001;
constexpr uint16_t SIO_STAT_RX_NOT_EMPTY = 0x0002;
constexpr uint16_t SIO_STAT_TX_EMPTY = 0x0004;
constexpr uint16_t SIO_STAT_DSR = 0x0080;
constexpr uint16_t SIO_STAT_IRQ = 0x0200;

constexpr uint16_t SIO_CTRL_TX_ENABLE = 0x0001;
constexpr uint16_t SIO_CTRL_DTR = 0x0002;
constexpr uint16_t SIO_CTRL_ACK = 0x0010;
constexpr uint16_t SIO_CTRL_TX_IRQ = 0x0400;
constexpr uint16_t SIO_CTRL_RX_IRQ = 0x0800;
constexpr uint16_t SIO_CTRL_DSR_IRQ = 0x1000;
constexpr uint16_t SIO_CTRL_SLOT2 = 0x2000;
// Bytes per transmit batch: 1 << field.
constexpr RegField SIO_CTRL_BATCH { 8, 2 };

// Fields of the mode register: the baud factor's index and the character
// length less 5 bits.
constexpr RegField SIO_MODE_FACTOR { 0, 2 };
constexpr RegField SIO_MODE_LENGTH { 2, 2 };

constexpr int SIO_BUFFER_SIZE = 16;

// The serial port of the controller slots: a transmit batch handed to the
// selected device, a 16-byte receive ring for the answers, and a one-shot
// scheduler event at the byte rate that makes an answer ready. It holds the
// devices of the two slots (pads and memory cards) and the host keys of the first slot's pad.
struct ps1SIO {
    uint32_t event; // slot of the "SIO" event on the CPU's scheduler
    int32_t byteRate;
    uint16_t status;
    uint16_t mode;
    uint16_t control; // as written, without the acknowledge bit
    uint16_t baud;
    int32_t txCount;
    int32_t rxRead;
    int32_t rxCount;
    int32_t rxWrite;
    uint8_t txBuffer[SIO_BUFFER_SIZE];
    uint8_t rxRing[SIO_BUFFER_SIZE];
    ps1PAD* selected; // the device the control register selects, or none
    ps1PAD* pads[PAD_SLOTS];
    ps1CARD* cards[CARD_SLOTS]; // none: no card in the slot
    KeyMap keyMap; // what the pad poll asks of the host keyboard
};

extern ps1SIO* sio;
extern LogChannel logSIO;

int sioInit();
int sioTerm();

// A device's answer byte into the receive ring; ready one byte time later.
void sioBufRx(uint8_t byte);
// The "SIO" event: receive-ready and the port's interrupts.
void sioSync(SchedEvent* event);

// Register handlers, I/O page offsets 0x1040 to 0x104E. Widths not listed
// are not served.
uint32_t ps1SIOrd08r1040(uint32_t offset);
void ps1SIOwr08r1040(uint32_t offset, uint32_t value);
uint32_t ps1SIOrd16r1044(uint32_t offset);
void ps1SIOwr16r1048(uint32_t offset, uint32_t value);
uint32_t ps1SIOrd16r104A(uint32_t offset);
void ps1SIOwr16r104A(uint32_t offset, uint32_t value);
void ps1SIOwr16r104E(uint32_t offset, uint32_t value);
