#pragma once

// The SPU's record (registers, sound RAM, voices, output buffer), its
// register handlers and its DMA stream function (channel 4).

#include <cstdint>
#include <cstdio>

#include "gen/field.h"
#include "gen/log.h"
#include "spu/voice.h"

constexpr uint32_t SPU_RAM_SIZE = 0x80000;
constexpr uint32_t SPU_RAM_MASK = SPU_RAM_SIZE - 1;
constexpr int SPU_VOICES = 24;
constexpr int SPU_BLOCK_SAMPLES = 28;
constexpr uint32_t SPU_BLOCK_BYTES = 16;
constexpr int SPU_OUT_FRAMES = 44100;
// Frames written to the PCM dump at once: 40 ms.
constexpr uint32_t SPU_OUT_BLOCK = 1764;
// Frames handed to the sound output at once: 10 ms, so that its queue moves
// in steps well inside the two fields it may vary by.
constexpr uint32_t SPU_OUT_PIECE = SPU_OUT_BLOCK / 4;

// Offsets of the registers the mixer reads, into `regs`.
constexpr uint32_t SPU_REG_MAIN_VOL_L = 0x180;
constexpr uint32_t SPU_REG_MAIN_VOL_R = 0x182;
constexpr uint32_t SPU_REG_CONTROL = 0x1AA;
// Fields of the control register (SPUCNT).
constexpr RegField SPU_CONTROL_ENABLE { 15 };
constexpr RegField SPU_CONTROL_MODE { 0, 6 };     // shown in SPUSTAT bits 0-5
constexpr RegField SPU_CONTROL_TRANSFER { 4, 2 }; // sound RAM transfer mode
// Sound RAM transfer modes of SPUCNT bits 4-5.
constexpr uint32_t SPU_TRANSFER_STOP = 0;
constexpr uint32_t SPU_TRANSFER_MANUAL = 1;
constexpr uint32_t SPU_TRANSFER_DMA_WRITE = 2;
constexpr uint32_t SPU_TRANSFER_DMA_READ = 3;
// Fields of the status register (SPUSTAT).
constexpr RegField SPU_STATUS_MODE { 0, 6 };
constexpr RegField SPU_STATUS_DMA { 7 }; // SPUCNT bit 5: a DMA transfer mode
constexpr RegField SPU_STATUS_DMA_WRITE { 8 };
constexpr RegField SPU_STATUS_DMA_READ { 9 };
constexpr RegField SPU_STATUS_BUSY { 10 };
// Halfwords the manual-write FIFO holds.
constexpr uint32_t SPU_FIFO_HALFWORDS = 32;

struct ps1SPUvoice {
    uint8_t keyOn;
    uint32_t pitch;
    int32_t volL; // 0-16383, 16384 would be unity
    int32_t volR;
    uint32_t start;      // bytes into soundRam
    int32_t sampleIndex; // 0-27 into decoded; 28: decode a block at the next tick
    uint32_t pitchStep;  // 4096: one sample per output frame
    int32_t phase;       // 0-4095
    uint32_t blockAddr;  // offset in soundRam of the next block to decode
    uint32_t loopAddr;   // offset in soundRam of the loop block
    uint16_t blockFlags; // flag byte of the block decoded last
    uint8_t ended;       // a block with its end flag was reached since key-on (ENDX)
    int32_t decoded[SPU_BLOCK_SAMPLES];
    int32_t hist1; // last decoded sample
    int32_t hist2; // the one before it
};

// One stereo frame of CD audio for the mixer.
using SpuCdAudioSource = void (*)(int32_t& left, int32_t& right);

struct ps1SPU {
    uint64_t ticks;   // time-stamp ticks spent inside the SPU entry points
    uint8_t regs[512]; // last value written to 0x1F801C00-0x1F801DFF, little-endian
    uint8_t soundRam[SPU_RAM_SIZE];
    uint32_t outPos; // frames waiting in outBuf
    int16_t outBuf[SPU_OUT_FRAMES][2];
    uint32_t reverbAddr;
    uint32_t transferAddr; // bytes into soundRam, advanced by transfers
    uint16_t fifo[SPU_FIFO_HALFWORDS]; // manual-write halfwords waiting for the manual mode
    uint32_t fifoCount;
    uint32_t fifoDropped; // halfwords written to a full FIFO
    uint32_t irqAddr;
    ps1SPUvoice voices[SPU_VOICES];
    FILE* pcmDump; // the raw PCM dump of the mixed output, none when it could not be created
    // Where the mixer takes its CD audio from: the disc image reader's
    // isoReadAudio in the machine.
    SpuCdAudioSource cdAudio;
    SpuExact exact; // the voices, reverb and interrupt by the console's rules (--accurate)
};

extern ps1SPU* spu;

// The 16-bit register at its offset into `regs`.
inline uint16_t spuRegister(uint32_t index)
{
    return static_cast<uint16_t>(spu->regs[index] | spu->regs[index + 1] << 8);
}
// The SPU's channel, "ps1/spu-api.log"; the mixer and the sound output log here too.
extern LogChannel logSPU;

int spuInit();
int spuTerm();

// Voice registers 0x1F801C00-0x1F801D7F.
uint32_t ps1SPUrd16voice(uint32_t offset);
void ps1SPUwr16voice(uint32_t offset, uint32_t value);
// Control registers 0x1F801D80-0x1F801DBF; the register follows from the offset.
uint32_t ps1SPUrd16control(uint32_t offset);
void ps1SPUwr16control(uint32_t offset, uint32_t value);
// Reverb registers 0x1F801DC0-0x1F801DFF: stored and read back.
uint32_t ps1SPUrd16reverb(uint32_t offset);
void ps1SPUwr16reverb(uint32_t offset, uint32_t value);

// DMA channel 4 at the transfer address: RAM to sound RAM, sound RAM to RAM.
void spuWriteDataStream(uint32_t base, uint32_t block);
void spuReadDataStream(uint32_t base, uint32_t block);
// The SPU asks for DMA: its transfer mode is DMA write or DMA read.
bool spuDmaRequest();

