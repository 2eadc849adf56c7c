// The SPU as the CPU sees it: the register file, the sound RAM and the voice
// state that key-on, volume, pitch and address writes set up. Most registers
// are plain storage; the mixer reads the few it needs from the register file.
#include "spu/api.h"

#include <cstdio>
#include <cstring>

#include "app/cpu-core.h"
#include "app/machine.h"
#include "app/memmap.h"
#include "app/settings.h"
#include "app/stop.h"
#include "cdu/api.h"
#include "cdu/iso.h"
#include "dma/api.h"
#include "gen/fieldwork.h"
#include "gen/memory.h"
#include "gen/path.h"
#include "gen/sched.h"
#include "gen/timer.h"
#include "spu/direct-x.h"
#include "spu/mix.h"

constexpr const char* LOG_SOURCE = "src/spu/api";

ps1SPU* spu = nullptr;
LogChannel logSPU;

namespace {

constexpr uint32_t REG_BASE = 0x1C00;
constexpr uint32_t REG_MASK = 0x1FF;
constexpr uint32_t CONTROL_FIRST = 0x180;
constexpr int CONTROL_COUNT = 32;
// Sound RAM addresses in registers count 8-byte units.
constexpr uint32_t ADDRESS_UNIT = 8;

// Fields of a voice volume register: a fixed level, or a sweep of which only
// the starting level is taken.
constexpr RegField VOLUME_SWEEP { 15 };
constexpr RegField VOLUME_LEVEL { 0, 14 };
constexpr RegField VOLUME_INVERTED { 14 }; // fixed level counted down from the top
constexpr RegField SWEEP_LEVEL { 0, 7 };
constexpr RegField SWEEP_INVERTED { 12 };
constexpr int32_t VOLUME_TOP = 16383;
// The pitch register: 4096 is one sample per output frame.
constexpr RegField PITCH { 0, 14 };
// Key on and off: the high register holds voices 16-23.
constexpr RegField KEY_HIGH_VOICES { 0, SPU_VOICES - 16 };

// Registers of a voice, by their offset in its 16-byte block.
enum VoiceRegister : uint32_t {
    VOICE_VOLUME_L = 0x0,
    VOICE_VOLUME_R = 0x2,
    VOICE_PITCH = 0x4,
    VOICE_START = 0x6,
    VOICE_ADSR_HIGH = 0xC, // written as the envelope's level, read as the current envelope
    VOICE_ENVELOPE = 0xC,
    VOICE_LOOP = 0xE,
};

void storeReg(uint32_t index, uint32_t value)
{
    spu->regs[index] = static_cast<uint8_t>(value);
    spu->regs[index + 1] = static_cast<uint8_t>(value >> 8);
}

// Volume register value to a level 0-16383; sweeps are not run, only their
// starting level is taken.
int32_t decodeVolume(uint32_t v)
{
    if (VOLUME_SWEEP.in(v)) {
        int32_t w = static_cast<int32_t>(SWEEP_LEVEL.get(v) << 7);
        if (SWEEP_INVERTED.in(v))
            w = VOLUME_TOP - w;
        LOG_PRINT(logSPU, "- sweep");
        return w >> 1;
    }
    int32_t level = static_cast<int32_t>(VOLUME_LEVEL.get(v));
    return VOLUME_INVERTED.in(v) ? VOLUME_TOP - level : level;
}

void keyOn(int first, uint32_t bits)
{
    for (int i = 0; i < 16; i++) {
        if (!(bits & (1u << i)) || first + i >= SPU_VOICES)
            continue;
        ps1SPUvoice& voice = spu->voices[first + i];
        voice.keyOn = 1;
        voice.ended = 0;
        voice.hist1 = 0;
        voice.hist2 = 0;
        voice.sampleIndex = SPU_BLOCK_SAMPLES;
        voice.blockAddr = voice.start;
        spuExactKeyOn(first + i);
    }
}

void keyOff(int first, uint32_t bits)
{
    for (int i = 0; i < 16; i++)
        if ((bits & (1u << i)) && first + i < SPU_VOICES) {
            spu->voices[first + i].keyOn = 0;
            spuExactKeyOff(first + i);
        }
}

void actKeyOnLow(uint32_t v) { keyOn(0, v); }
void actKeyOnHigh(uint32_t v) { keyOn(16, KEY_HIGH_VOICES.get(v)); }
void actKeyOffLow(uint32_t v) { keyOff(0, v); }
void actKeyOffHigh(uint32_t v) { keyOff(16, KEY_HIGH_VOICES.get(v)); }
void actReverbAddress(uint32_t v)
{
    spu->reverbAddr = v * ADDRESS_UNIT;
    spuReverbBaseWritten();
}
void actIrqAddress(uint32_t v) { spu->irqAddr = v * ADDRESS_UNIT; }
void actTransferAddress(uint32_t v) { spu->transferAddr = v * ADDRESS_UNIT; }

uint32_t transferMode() { return SPU_CONTROL_TRANSFER.get(spuRegister(SPU_REG_CONTROL)); }

void storeHalfword(uint32_t v)
{
    spu->soundRam[spu->transferAddr & SPU_RAM_MASK] = static_cast<uint8_t>(v);
    spu->soundRam[(spu->transferAddr + 1) & SPU_RAM_MASK] = static_cast<uint8_t>(v >> 8);
    spuIrqAccess(spu->transferAddr, 2);
    spu->transferAddr = (spu->transferAddr + 2) & SPU_RAM_MASK;
}

// The FIFO drains into sound RAM at the transfer address once the manual
// write mode is set, and at once while it is set (transfers are immediate).
void drainFifo()
{
    for (uint32_t i = 0; i < spu->fifoCount; i++)
        storeHalfword(spu->fifo[i]);
    spu->fifoCount = 0;
}

void actTransferPort(uint32_t v)
{
    if (transferMode() == SPU_TRANSFER_MANUAL) {
        storeHalfword(v);
        return;
    }
    if (spu->fifoCount < SPU_FIFO_HALFWORDS) {
        spu->fifo[spu->fifoCount++] = static_cast<uint16_t>(v);
        return;
    }
    if (spu->fifoDropped++ == 0)
        LOG_PRINT(logSPU, "> transfer fifo full, halfword %04X dropped", v);
}

void actControl(uint32_t v)
{
    spuIrqControl(v);
    if (SPU_CONTROL_TRANSFER.get(v) == SPU_TRANSFER_MANUAL)
        drainFifo();
    dmaRequest(DMA_SPU);
}

enum ReadKind : uint8_t {
    READ_LOGGED,   // the stored value, logged
    READ_QUIET,    // the stored value, not logged
    READ_ZERO,     // always 0, logged
    READ_STATUS,   // SPUSTAT from SPUCNT and the transfer state, logged
    READ_ENDX,     // the voices that reached an end flag, logged
};

enum WriteKind : uint8_t {
    WRITE_IF_CHANGED, // logged when the value differs from the stored one
    WRITE_QUIET,      // not logged
};

using ControlAction = void (*)(uint32_t value);

struct ControlRegister {
    const char* label;
    ReadKind read;
    WriteKind write;
    ControlAction action; // none: stored only
};

// 0x1F801D80-0x1F801DBE in register order. Which of them are served at which
// width is the memory map's installation; unserved slots never reach here.
const ControlRegister CONTROLS[CONTROL_COUNT] = {
    { "main-vol-l", READ_LOGGED, WRITE_IF_CHANGED, nullptr },
    { "main-vol-r", READ_LOGGED, WRITE_IF_CHANGED, nullptr },
    { "reverb-dep-l", READ_LOGGED, WRITE_IF_CHANGED, nullptr },
    { "reverb-dep-r", READ_LOGGED, WRITE_IF_CHANGED, nullptr },
    { "voice-on-0015", READ_LOGGED, WRITE_IF_CHANGED, actKeyOnLow },
    { "voice-on-1623", READ_LOGGED, WRITE_IF_CHANGED, actKeyOnHigh },
    { "voice-off-0015", READ_LOGGED, WRITE_IF_CHANGED, actKeyOffLow },
    { "voice-off-1623", READ_LOGGED, WRITE_IF_CHANGED, actKeyOffHigh },
    { "pitch-mode-0015", READ_LOGGED, WRITE_IF_CHANGED, nullptr },
    { "pitch-mode-1623", READ_LOGGED, WRITE_IF_CHANGED, nullptr },
    { "noise-mode-0015", READ_LOGGED, WRITE_IF_CHANGED, nullptr },
    { "noise-mode-1623", READ_LOGGED, WRITE_IF_CHANGED, nullptr },
    { "reverb-mode-0015", READ_LOGGED, WRITE_IF_CHANGED, nullptr },
    { "reverb-mode-1623", READ_LOGGED, WRITE_IF_CHANGED, nullptr },
    { "chan-onoff-0015", READ_ENDX, WRITE_IF_CHANGED, nullptr },
    { "chan-onoff-1623", READ_ENDX, WRITE_IF_CHANGED, nullptr },
    { "spu-r1DA0-???", READ_LOGGED, WRITE_IF_CHANGED, nullptr },
    { "reverb-address", READ_LOGGED, WRITE_IF_CHANGED, actReverbAddress },
    { "irq-address", READ_LOGGED, WRITE_IF_CHANGED, actIrqAddress },
    { "spu-buf-address", READ_LOGGED, WRITE_IF_CHANGED, actTransferAddress },
    { "spu-buf-data", READ_LOGGED, WRITE_QUIET, actTransferPort },
    { "spu-control", READ_QUIET, WRITE_IF_CHANGED, actControl },
    { "spu-status-???", READ_LOGGED, WRITE_IF_CHANGED, nullptr },
    { "spu-status", READ_STATUS, WRITE_IF_CHANGED, nullptr },
    { "cd-vol-l", READ_LOGGED, WRITE_IF_CHANGED, nullptr },
    { "cd-vol-r", READ_LOGGED, WRITE_IF_CHANGED, nullptr },
    { "extern-vol-l", READ_LOGGED, WRITE_IF_CHANGED, nullptr },
    { "extern-vol-r", READ_LOGGED, WRITE_IF_CHANGED, nullptr },
    { "spu-r1DB8-???", READ_ZERO, WRITE_IF_CHANGED, nullptr },
    { "spu-r1DBA-???", READ_ZERO, WRITE_IF_CHANGED, nullptr },
    { "spu-r1DBC-???", READ_LOGGED, WRITE_IF_CHANGED, nullptr },
    { "spu-r1DBE-???", READ_LOGGED, WRITE_IF_CHANGED, nullptr },
};

constexpr uint32_t ENDX_LOW = 0x19C;
constexpr uint32_t ENVELOPE_FULL = 0x7FFF;

// Transfers are immediate: never busy, and a DMA mode always asks.
uint32_t statusValue()
{
    uint32_t control = spuRegister(SPU_REG_CONTROL);
    uint32_t mode = SPU_CONTROL_TRANSFER.get(control);
    uint32_t status = SPU_STATUS_MODE.with(0, SPU_CONTROL_MODE.get(control));
    SPU_STATUS_DMA.set(status, mode >= SPU_TRANSFER_DMA_WRITE);
    SPU_STATUS_DMA_WRITE.set(status, mode == SPU_TRANSFER_DMA_WRITE);
    SPU_STATUS_DMA_READ.set(status, mode == SPU_TRANSFER_DMA_READ);
    return status;
}

uint32_t endxValue(uint32_t index)
{
    int first = index == ENDX_LOW ? 0 : 16;
    uint32_t bits = 0;
    for (int i = 0; i < 16 && first + i < SPU_VOICES; i++)
        bits |= static_cast<uint32_t>(spu->voices[first + i].ended) << i;
    return bits;
}

const ControlRegister& controlOf(uint32_t index) { return CONTROLS[((index - CONTROL_FIRST) >> 1) % CONTROL_COUNT]; }

void dumpSoundRam()
{
    FILE* file = fopen(pathJoin(logDirectory(), "ps1/data/spu-buffer.dat"), "wb");
    if (!file)
        return;
    fwrite(spu->soundRam, 1, SPU_RAM_SIZE, file);
    fclose(file);
}

}

int spuInit()
{
    logClose(logSPU);
    logOpen(logSPU, "ps1/spu-api.log");
    spu = &machineRoot()->spu;
    memset(spu, 0, sizeof(ps1SPU));
    spuExactInit();
    // Silent voices at the start of sound RAM, each decoding a block at its first tick.
    for (ps1SPUvoice& voice : spu->voices)
        voice.sampleIndex = SPU_BLOCK_SAMPLES;
    spu->cdAudio = cduReadAudio;
    spu->pcmDump = fopen(pathJoin(logDirectory(), "ps1/data/pcm-voice.dat"), "wb");
    schedAdd(cpu->sched, "SPU", 44100.0f, 1, spuMix);
    dsxInit();
    fieldStepSet(FIELD_SOUND, dsxField);
    adpcmBuild();
    return 0;
}

int spuTerm()
{
    if (spu->fifoDropped > 1)
        LOG_PRINT(logSPU, "> transfer fifo full: %u halfwords dropped", spu->fifoDropped);
    if (spu->pcmDump) {
        fclose(spu->pcmDump);
        spu->pcmDump = nullptr;
    }
    fieldStepSet(FIELD_SOUND, nullptr);
    int result = dsxTerm();
    dumpSoundRam();
    spu = nullptr;
    return result;
}

// The current envelope volume (offset 0xC of a voice): the console's
// envelope keeps it under --accurate; otherwise no envelope is run, so a
// sounding voice is at the full level and a silent one at 0.
uint32_t ps1SPUrd16voice(uint32_t offset)
{
    TickScope timed(spu->ticks);
    uint32_t index = (offset - REG_BASE) & REG_MASK;
    if ((index & 0xE) == VOICE_ENVELOPE && !settings.accurate)
        return spu->voices[(index >> 4) % SPU_VOICES].keyOn ? ENVELOPE_FULL : 0;
    return spuRegister(index);
}

void ps1SPUwr16voice(uint32_t offset, uint32_t value)
{
    TickScope timed(spu->ticks);
    uint32_t index = (offset - REG_BASE) & REG_MASK;
    int number = static_cast<int>(index >> 4) % SPU_VOICES;
    uint32_t r = index & 0xE;
    ps1SPUvoice& voice = spu->voices[number];
    LOG_PRINT(logSPU, "voice-%02d-r%X     = %04X", number, r, value);
    switch (r) {
    case VOICE_VOLUME_L:
        voice.volL = decodeVolume(value);
        break;
    case VOICE_VOLUME_R:
        voice.volR = decodeVolume(value);
        break;
    case VOICE_PITCH:
        LOG_PRINT(logSPU, "> frequency     = %d Hz", static_cast<int>((PITCH.get(value) * SPU_OUT_FRAMES) >> 12));
        voice.pitch = value;
        voice.pitchStep = value;
        break;
    case VOICE_START:
        LOG_PRINT(logSPU, "> data-address  = [%05X]", value * ADDRESS_UNIT);
        voice.start = value * ADDRESS_UNIT;
        break;
    case VOICE_ADSR_HIGH:
        LOG_PRINT(logSPU, "> volume-adsr   = %d%%", static_cast<int>((value * 100) >> 16));
        break;
    case VOICE_LOOP:
        LOG_PRINT(logSPU, "> loop-address  = [%05X]", value * ADDRESS_UNIT);
        break;
    default:
        break;
    }
    storeReg(index, value);
    spuExactVoiceWritten(number, r);
}

uint32_t ps1SPUrd16control(uint32_t offset)
{
    TickScope timed(spu->ticks);
    uint32_t index = (offset - REG_BASE) & REG_MASK;
    const ControlRegister& reg = controlOf(index);
    uint32_t value = spuRegister(index);
    if (reg.read == READ_QUIET)
        return value;
    if (reg.read == READ_ZERO)
        value = 0;
    else if (reg.read == READ_STATUS)
        value = statusValue() | spuExactStatus();
    else if (reg.read == READ_ENDX)
        value = settings.accurate ? spuRegister(index) : endxValue(index);
    LOG_PRINT(logSPU, "%-16s= %04X", reg.label, value);
    return value;
}

void ps1SPUwr16control(uint32_t offset, uint32_t value)
{
    TickScope timed(spu->ticks);
    uint32_t index = (offset - REG_BASE) & REG_MASK;
    const ControlRegister& reg = controlOf(index);
    if (reg.write == WRITE_IF_CHANGED && value != spuRegister(index))
        LOG_PRINT(logSPU, "%08X: %-16s: %04X", cpu->pc, reg.label, value);
    storeReg(index, value);
    if (reg.action)
        reg.action(value);
}

uint32_t ps1SPUrd16reverb(uint32_t offset)
{
    TickScope timed(spu->ticks);
    return spuRegister((offset - REG_BASE) & REG_MASK);
}

void ps1SPUwr16reverb(uint32_t offset, uint32_t value)
{
    TickScope timed(spu->ticks);
    LOG_PRINT(logSPU, "reverb-r%04X    : %04X", offset & 0x3FFF, value);
    storeReg((offset - REG_BASE) & REG_MASK, value);
}

void spuWriteDataStream(uint32_t base, uint32_t block)
{
    TickScope timed(spu->ticks);
    LOG_PRINT(logSPU, "dmaWriteDataStream(%08X, %08X)", base, block);
    uint64_t words = dmaBlockWords(block);
    LOG_PRINT(logSPU, "> store %d bytes at [%05X]", static_cast<int>(words * 4), spu->transferAddr);
    // RAM and sound RAM both wrap.
    for (uint64_t k = 0; k < words; k++) {
        const uint8_t* from = dmaRam(dmaWordAddress(base, k) & ~3u);
        for (int i = 0; i < 4; i++)
            spu->soundRam[(spu->transferAddr + i) & SPU_RAM_MASK] = from[i];
        spuIrqAccess(spu->transferAddr, 4);
        spu->transferAddr = (spu->transferAddr + 4) & SPU_RAM_MASK;
    }
}

void spuReadDataStream(uint32_t base, uint32_t block)
{
    TickScope timed(spu->ticks);
    LOG_PRINT(logSPU, "dmaReadDataStream(%08X, %08X)", base, block);
    uint64_t words = dmaBlockWords(block);
    LOG_PRINT(logSPU, "> load %d bytes from [%05X]", static_cast<int>(words * 4), spu->transferAddr);
    for (uint64_t k = 0; k < words; k++) {
        uint8_t* to = dmaRam(dmaWordAddress(base, k) & ~3u);
        for (int i = 0; i < 4; i++)
            to[i] = spu->soundRam[(spu->transferAddr + i) & SPU_RAM_MASK];
        spu->transferAddr = (spu->transferAddr + 4) & SPU_RAM_MASK;
    }
}

bool spuDmaRequest() { return transferMode() >= SPU_TRANSFER_DMA_WRITE; }
