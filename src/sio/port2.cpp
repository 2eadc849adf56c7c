// The second serial port with nothing on its connector. The status shows
// what the console's does without CTS: once a byte has been written it waits
// (neither ready for another nor idle) until a reset; nothing arrives, so
// the receive FIFO stays empty and no interrupt comes.
#include "sio/port2.h"

#include "app/cpu-core.h"
#include "app/machine.h"
#include "gen/memory.h"

constexpr const char* LOG_SOURCE = "src/sio/port2";

ps1SIO2* sio2 = nullptr;
LogChannel logSIO2;

namespace {

enum Sio2Register : uint32_t {
    REG_DATA = 0x1050,
    REG_STAT = 0x1054,
    REG_MODE = 0x1058,
    REG_CTRL = 0x105A,
    REG_MISC = 0x105C,
    REG_BAUD = 0x105E,
};

uint32_t status() { return sio2->txWaiting ? 0 : SIO2_STAT_TX_READY | SIO2_STAT_TX_IDLE; }

// 16 bits from the halfword at even, as the registers are kept.
uint32_t readHalf(uint32_t even)
{
    switch (even) {
    case REG_DATA:
        return 0; // the receive FIFO is empty
    case REG_STAT:
        return status();
    case REG_MODE:
        return sio2->mode;
    case REG_CTRL:
        return sio2->control;
    case REG_MISC:
        return sio2->misc;
    case REG_BAUD:
        return sio2->baud;
    default:
        return 0; // the status register's upper half: the baud timer stands still
    }
}

void writeControl(uint32_t value)
{
    if (value & SIO2_CTRL_RESET) {
        *sio2 = ps1SIO2 {};
        return;
    }
    sio2->control = static_cast<uint16_t>(value & SIO2_CTRL_BITS);
}

void writeHalf(uint32_t even, uint32_t value)
{
    switch (even) {
    case REG_DATA:
        sio2->txData = static_cast<uint8_t>(value);
        sio2->txWaiting = true;
        break;
    case REG_MODE:
        sio2->mode = static_cast<uint16_t>(value & SIO2_MODE_BITS);
        break;
    case REG_CTRL:
        writeControl(value);
        break;
    case REG_MISC:
        sio2->misc = static_cast<uint16_t>(value);
        break;
    case REG_BAUD:
        sio2->baud = static_cast<uint16_t>(value);
        break;
    default:
        break; // the status register and the data register's upper half take nothing
    }
}

}

uint32_t ps1SIO2rd08(uint32_t offset)
{
    uint32_t value = (readHalf(offset & ~1u) >> ((offset & 1) * 8)) & 0xFF;
    LOG_FLOOD(logSIO2, "%08X: rd08(%04X) = %02X", cpu->pc, offset, value);
    return value;
}

uint32_t ps1SIO2rd16(uint32_t offset)
{
    uint32_t value = readHalf(offset);
    LOG_FLOOD(logSIO2, "%08X: rd16(%04X) = %04X", cpu->pc, offset, value);
    return value;
}

// A byte write reaches its half of the register; the other half keeps its
// bits, except at the data register, where a byte is a byte to send.
void ps1SIO2wr08(uint32_t offset, uint32_t value)
{
    LOG_FLOOD(logSIO2, "%08X: wr08(%04X) : %02X", cpu->pc, offset, value & 0xFF);
    uint32_t even = offset & ~1u;
    if (even == REG_DATA) {
        if (offset == REG_DATA)
            writeHalf(REG_DATA, value & 0xFF);
        return;
    }
    uint32_t shift = (offset & 1) * 8;
    uint32_t half = (readHalf(even) & ~(0xFFu << shift)) | (value & 0xFF) << shift;
    writeHalf(even, half);
}

void ps1SIO2wr16(uint32_t offset, uint32_t value)
{
    LOG_FLOOD(logSIO2, "%08X: wr16(%04X) : %04X", cpu->pc, offset, value & 0xFFFF);
    writeHalf(offset, value & 0xFFFF);
}

int sio2Init()
{
    logOpen(logSIO2, "ps1/sio-port2.log");
    sio2 = &machineRoot()->sio2;
    *sio2 = ps1SIO2 {};
    return 0;
}

int sio2Term()
{
    sio2 = nullptr;
    return 0;
}
