#pragma once

// The DMA controller's record (seven channels, control, interrupt), its
// register handlers and the table of the devices its channels reach.

#include <cstdint>
#include <cstring>

#include "app/memmap.h"
#include "gen/field.h"
#include "gen/log.h"

// The console's channel numbers, which place each channel's registers and bits.
enum DmaChannel : int {
    DMA_MDEC_IN = 0,
    DMA_MDEC_OUT = 1,
    DMA_GPU = 2,
    DMA_CDROM = 3,
    DMA_SPU = 4,
    DMA_PIO = 5,
    DMA_OTC = 6,
    DMA_CHANNELS = 7,
};

// Fields of a channel's base address (MADR): RAM is reached through its low 24 bits.
constexpr RegField DMA_MADR_ADDRESS { 0, 24 };
// Fields of a channel's block control word (BCR): words per block and blocks.
constexpr RegField DMA_BLOCK_SIZE { 0, 16 };
constexpr RegField DMA_BLOCK_COUNT { 16, 16 };
// Fields of a channel's control word (CHCR).
constexpr RegField DMA_CHCR_FROM_RAM { 0 };
constexpr RegField DMA_CHCR_STEP_BACK { 1 }; // the address moves by -4 per word
constexpr RegField DMA_CHCR_CHOPPING { 8 };
constexpr RegField DMA_CHCR_SYNC_MODE { 9, 2 };
constexpr RegField DMA_CHCR_CHOP_DMA { 16, 3 };
constexpr RegField DMA_CHCR_CHOP_CPU { 20, 3 };
constexpr RegField DMA_CHCR_BUSY { 24 }; // set by the start, clear once the transfer is done
constexpr RegField DMA_CHCR_TRIGGER { 28 };
constexpr RegField DMA_CHCR_PAUSE { 29 };
constexpr RegField DMA_CHCR_SNOOP { 30 };
// Sync modes of CHCR bits 9-10.
constexpr uint32_t DMA_SYNC_BURST = 0;  // one block of BCR[15:0] words
constexpr uint32_t DMA_SYNC_BLOCKS = 1; // BCR[31:16] blocks of BCR[15:0] words
constexpr uint32_t DMA_SYNC_LIST = 2;   // a linked list
// Fields of the interrupt register (DICR).
constexpr RegField DMA_DICR_SLICE_IRQ { 0, 7 };
constexpr RegField DMA_DICR_BUS_ERROR { 15 };
constexpr RegField DMA_DICR_IRQ_ENABLES { 16, 7 };
constexpr RegField DMA_DICR_MASTER_ENABLE { 23 };
constexpr RegField DMA_DICR_FLAGS { 24, 7 };
constexpr RegField DMA_DICR_MASTER_FLAG { 31 };
// DPCR at reset: no channel enabled, priorities 1 to 7 in channel order.
constexpr uint32_t DMA_DPCR_RESET = 0x07654321;

// A channel's bits: its enable in DPCR, its interrupt enable and its flag in DICR.
constexpr RegField dmaControlEnable(int channel) { return { static_cast<uint32_t>(4 * channel + 3) }; }
constexpr RegField dmaIrqEnable(int channel) { return { static_cast<uint32_t>(16 + channel) }; }
constexpr RegField dmaFlag(int channel) { return { static_cast<uint32_t>(24 + channel) }; }

// The words a block control word asks for: blocks times words per block,
// either field 0 counting as 0x10000.
constexpr uint64_t dmaBlockWords(uint32_t block)
{
    uint64_t size = DMA_BLOCK_SIZE.get(block);
    uint64_t count = DMA_BLOCK_COUNT.get(block);
    return (count ? count : 0x10000) * (size ? size : 0x10000);
}

// RAM as a transfer reaches it: the 2 MB mirrored through every address a
// channel hands its device.
constexpr uint32_t DMA_RAM_BYTES = 0x200000;
inline uint8_t* dmaRam(uint32_t address) { return memBlock + MEM_RAM_OFFSET + (address & (DMA_RAM_BYTES - 1)); }

inline uint32_t dmaRamLoad(uint32_t address)
{
    uint32_t value;
    memcpy(&value, dmaRam(address & ~3u), sizeof value);
    return value;
}

inline void dmaRamStore(uint32_t address, uint32_t value) { memcpy(dmaRam(address & ~3u), &value, sizeof value); }

// What a channel's device does. A stream function moves the words of a
// block control word (blocks << 16 | words per block) between the device and
// RAM from a RAM address below 8 MB, word k at dmaWordAddress(address, k); a
// list function walks a linked list from RAM and answers its end marker. A
// direction without a function completes, moves nothing and is logged once,
// as does a step of -4 for a device whose streams only go upwards.
using DmaRequest = bool (*)();
using DmaStream = void (*)(uint32_t address, uint32_t block);
using DmaList = uint32_t (*)(uint32_t address);

struct DmaDevice {
    const char* name;
    DmaRequest request;   // none: the device always asks
    DmaStream toDevice;   // RAM to the device
    DmaStream fromDevice; // the device to RAM
    DmaList list;         // a linked list from RAM to the device
    bool stepsBack;       // its streams follow a step of -4
};

struct ps1DMAchannel {
    uint32_t baseAddr;
    uint32_t blckCtrl;
    uint32_t chanCtrl;
};

// Channels 0-6 (MADR, BCR, CHCR each), then DPCR and DICR.
struct ps1DMA {
    ps1DMAchannel channel[DMA_CHANNELS];
    uint32_t control;
    uint32_t interrupt;
    uint32_t running; // bit n: channel n's transfer is under way
    DmaDevice devices[DMA_CHANNELS];
    uint32_t unserved[DMA_CHANNELS][2]; // transfers of each direction no device served
    uint32_t busErrors;
    int32_t step; // bytes from one word of the running transfer to the next: 4 or -4
};

extern ps1DMA* dma;
extern LogChannel logDMA;

// The address of word k of a stream from base, along the running transfer's step.
inline uint32_t dmaWordAddress(uint32_t base, uint64_t k)
{
    int64_t step = dma ? dma->step : 4;
    return static_cast<uint32_t>(base + static_cast<int64_t>(k) * step);
}

int dmaInit();
int dmaTerm();

// The CPU waits while a channel (by its number) moves words. A transfer still
// completes inside the write that starts it; its time is charged as the
// console's DMA would take it: one cycle a word, or with --accurate each
// channel's own rate (the CD-ROM's 24, the SPU's 4).
void dmaCharge(int channel, uint64_t words);

// 32-bit handlers of 0x1F801080-0x1F8010FC; the register follows from the offset.
uint32_t ps1DMArd32(uint32_t offset);
void ps1DMAwr32(uint32_t offset, uint32_t value);

// A device joins its channel (the MDEC joins channels 0 and 1 this way).
void dmaAttach(int channel, const DmaDevice& device);
// A device's request may have risen: its channel starts now if its control
// word asks for a transfer that waits for it.
void dmaRequest(int channel);
