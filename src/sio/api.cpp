// The serial port of the controller slots. A transmitted batch reaches the
// selected device inside the register write and its answer lands in the
// receive ring at once; receive-ready and the interrupts wait for the "SIO"
// event, one byte time at the configured rate later.
#include "sio/api.h"

#include "app/cpu-core.h"
#include "app/cpu-cop0.h"
#include "app/machine.h"
#include "app/stop.h"
#include "gen/fieldwork.h"
#include "gen/memory.h"
#include "sio/pad.h"

constexpr const char* LOG_SOURCE = "src/sio/api";

ps1SIO* sio = nullptr;
LogChannel logSIO;

namespace {

constexpr float SIO_START_HZ = 2400.0f;
constexpr int32_t BAUD_FACTORS[4] = { 1, 1, 16, 64 };
constexpr uint16_t STAT_TX_IDLE = SIO_STAT_TX_READY | SIO_STAT_TX_EMPTY;
constexpr int RING_MASK = SIO_BUFFER_SIZE - 1;

int32_t batchSize()
{
    return 1 << SIO_CTRL_BATCH.get(sio->control);
}

// Three truncating divisions in this order. A baud value of 0 divides as 1:
// the fastest rate the port can be set to.
void updateByteRate()
{
    int32_t baud = sio->baud ? sio->baud : 1;
    int32_t factor = BAUD_FACTORS[SIO_MODE_FACTOR.get(sio->mode)];
    int32_t length = 5 + static_cast<int32_t>(SIO_MODE_LENGTH.get(sio->mode));
    sio->byteRate = SYSTEM_CLOCK / baud / factor / length;
    LOG_PRINT(logSIO, "> byterate %d Hz", sio->byteRate);
}

// Bytes beyond the buffer, which only arrive while transmit is disabled, are
// dropped; the count stays at the buffer's size.
void storeTransmit(uint8_t byte)
{
    if (sio->txCount >= SIO_BUFFER_SIZE)
        return;
    sio->txBuffer[sio->txCount] = byte;
    sio->txCount += 1;
}

void exchange()
{
    if (!sio->selected) {
        LOG_PRINT(logSIO, "%08X: transmit without a selected device", cpu->pc);
        machineStop(STOP_ERROR);
    }
    // The acknowledge input shows the answer to this byte only.
    sio->status &= static_cast<uint16_t>(~SIO_STAT_DSR);
    padExchange(sio->selected, sio->txBuffer);
    sio->txCount = 0;
    sio->status |= STAT_TX_IDLE;
    if (sio->control & SIO_CTRL_TX_IRQ) {
        sio->status |= SIO_STAT_IRQ;
        irqRaise(IRQ_SIO);
    }
}

}

void sioBufRx(uint8_t byte)
{
    LOG_PRINT(logSIO, "> SIO0bufRx[%d] : %02X", sio->rxWrite, byte);
    sio->rxCount += 1;
    sio->rxRing[sio->rxWrite] = byte;
    sio->rxWrite = (sio->rxWrite + 1) & RING_MASK;
    // Without its event (a full scheduler) the port never gets ready.
    if (sio->event < SCHED_SLOTS)
        schedSetFreq(cpu->sched, static_cast<int>(sio->event), static_cast<float>(sio->byteRate), 0);
}

void sioSync(SchedEvent*)
{
    if (sio->rxCount <= 0)
        return;
    sio->status |= SIO_STAT_RX_NOT_EMPTY;
    if (sio->control & SIO_CTRL_RX_IRQ) {
        LOG_PRINT(logSIO, "> irqRx");
        sio->status |= SIO_STAT_IRQ;
        irqRaise(IRQ_SIO);
    }
    if ((sio->control & SIO_CTRL_DSR_IRQ) && (sio->status & SIO_STAT_DSR)) {
        irqRaise(IRQ_SIO);
        LOG_PRINT(logSIO, "> irqDSR");
        sio->status = static_cast<uint16_t>((sio->status & ~SIO_STAT_DSR) | SIO_STAT_IRQ);
    }
}

// An empty ring answers its stale byte again and nothing moves.
uint32_t ps1SIOrd08r1040(uint32_t)
{
    uint8_t value = sio->rxRing[sio->rxRead];
    if (sio->rxCount > 0) {
        sio->rxCount -= 1;
        if (sio->rxCount == 0)
            sio->status &= static_cast<uint16_t>(~SIO_STAT_RX_NOT_EMPTY);
        sio->rxRead = (sio->rxRead + 1) & RING_MASK;
    }
    LOG_PRINT(logSIO, "%08X: rd08(1040) = %02X", cpu->pc, value);
    return value;
}

void ps1SIOwr08r1040(uint32_t, uint32_t value)
{
    LOG_PRINT(logSIO, "%08X: wr08(1040) : %02X", cpu->pc, value & 0xFF);
    sio->status &= static_cast<uint16_t>(~SIO_STAT_TX_EMPTY);
    storeTransmit(static_cast<uint8_t>(value));
    if (sio->txCount < batchSize())
        return;
    sio->status &= static_cast<uint16_t>(~SIO_STAT_TX_READY);
    if (sio->control & SIO_CTRL_TX_ENABLE)
        exchange();
}

uint32_t ps1SIOrd16r1044(uint32_t)
{
    return sio->status;
}

void ps1SIOwr16r1048(uint32_t, uint32_t value)
{
    LOG_PRINT(logSIO, "%08X: wr16(1048) : %04X", cpu->pc, value & 0xFFFF);
    sio->mode = static_cast<uint16_t>(value);
    updateByteRate();
}

uint32_t ps1SIOrd16r104A(uint32_t)
{
    LOG_PRINT(logSIO, "%08X: rd16(104A) = %04X", cpu->pc, sio->control);
    return sio->control;
}

void ps1SIOwr16r104A(uint32_t, uint32_t value)
{
    sio->control = static_cast<uint16_t>(value & ~SIO_CTRL_ACK);
    LOG_PRINT(logSIO, "%08X: wr16(104A) : %04X", cpu->pc, value & 0xFFFF);
    if (value & SIO_CTRL_ACK)
        sio->status &= static_cast<uint16_t>(~SIO_STAT_IRQ);
    if (sio->control & SIO_CTRL_DTR) {
        sio->selected = sio->pads[(sio->control & SIO_CTRL_SLOT2) ? 1 : 0];
        return;
    }
    padReset();
    sio->selected = nullptr;
}

void ps1SIOwr16r104E(uint32_t, uint32_t value)
{
    LOG_PRINT(logSIO, "%08X: wr16(104E) : %04X", cpu->pc, value & 0xFFFF);
    sio->baud = static_cast<uint16_t>(value);
    updateByteRate();
}

// Mode, control and baud keep 0, and no device is selected, until written;
// answers before the first mode or baud write come at the event's start rate.
int sioInit()
{
    logOpen(logSIO, "ps1/sio-api.log");
    sio = &machineRoot()->sio;
    memFill(sio, sizeof(ps1SIO), 0);
    sio->status = STAT_TX_IDLE;
    sio->byteRate = static_cast<int32_t>(SIO_START_HZ);
    int slot = schedAdd(cpu->sched, "SIO", SIO_START_HZ, 0, sioSync);
    sio->event = static_cast<uint32_t>(slot);
    int result = padInit();
    cardInit(sio->cards);
    fieldStepSet(FIELD_PADS, padPoll);
    if (slot < 0) {
        LOG_PRINT(logSIO, "no scheduler slot left for the byte event");
        result |= 1;
    }
    return result;
}

// The record goes before its devices, in the order the memory log shows.
int sioTerm()
{
    fieldStepSet(FIELD_PADS, nullptr);
    ps1PAD* devices[PAD_SLOTS] = { sio->pads[0], sio->pads[1] };
    cardTerm(sio->cards);
    sio = nullptr;
    return padTerm(devices);
}
