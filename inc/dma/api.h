#pragma once

// The DMA controller's record (channels 2, 3, 4 and 6, control, interrupt)
// and its register handlers.

#include <cstdint>

#include "gen/field.h"
#include "gen/log.h"

// Fields of a channel's block control word: words per block and blocks.
constexpr RegField DMA_BLOCK_SIZE { 0, 16 };
constexpr RegField DMA_BLOCK_COUNT { 16, 16 };
// Fields of a channel's control word.
constexpr RegField DMA_CHCR_FROM_RAM { 0 };
constexpr RegField DMA_CHCR_BUSY { 24 }; // set by the start, clear once the transfer is done
// Fields of the interrupt register ("dma-interrupt").
constexpr RegField DMA_DICR_WRITABLE { 0, 24 };
constexpr RegField DMA_DICR_FLAGS { 24, 7 };
constexpr RegField DMA_DICR_MASTER_FLAG { 31 };
// A channel's bits: its enable in "dma-control", its interrupt enable and
// its flag in "dma-interrupt".
constexpr RegField dmaControlEnable(int channel) { return { static_cast<uint32_t>(4 * channel + 3) }; }
constexpr RegField dmaIrqEnable(int channel) { return { static_cast<uint32_t>(16 + channel) }; }
constexpr RegField dmaFlag(int channel) { return { static_cast<uint32_t>(24 + channel) }; }

// The words a block control word asks for: blocks times words per block.
constexpr uint64_t dmaBlockWords(uint32_t block)
{
    return static_cast<uint64_t>(DMA_BLOCK_COUNT.get(block)) * DMA_BLOCK_SIZE.get(block);
}

struct ps1DMAchannel {
    uint32_t baseAddr;
    uint32_t blckCtrl;
    uint32_t chanCtrl;
};

// Channels gpu (2), cdu (3), spu (4), otc (6), then control and interrupt:
// fourteen words in register order.
struct ps1DMA {
    ps1DMAchannel channel[4];
    uint32_t control;
    uint32_t interrupt;
};

extern ps1DMA* dma;
extern LogChannel logDMA;

int dmaInit();
int dmaTerm();

// The CPU waits while a channel (by its number) moves words. A transfer still
// completes inside the write that starts it; its time is charged as the
// console's DMA would take it: one cycle a word, or with --accurate each
// channel's own rate (the CD-ROM's 24, the SPU's 4).
void dmaCharge(int channel, uint64_t words);

// 32-bit handlers of 0x1F8010A0-0x1F8010F4; the register follows from the offset.
uint32_t ps1DMArd32(uint32_t offset);
void ps1DMAwr32(uint32_t offset, uint32_t value);
