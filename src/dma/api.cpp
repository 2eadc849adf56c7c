// The DMA controller: four channels whose control write runs the device's
// stream function to completion, then flags the channel and raises the DMA
// interrupt. It moves no data itself.
#include "dma/api.h"

#include <algorithm>

#include "app/cpu-block.h"
#include "app/cpu-core.h"
#include "app/cpu-cop0.h"
#include "app/settings.h"
#include "app/stop.h"
#include "cdu/api.h"
#include "gen/memory.h"
#include "gpu/api.h"
#include "spu/api.h"

constexpr const char* LOG_SOURCE = "src/dma/api";

ps1DMA* dma = nullptr;
LogChannel logDMA;

namespace {

constexpr uint32_t DMA_RAM_SIZE = 0x200000;
constexpr int WORD_CONTROL = 12;
constexpr int WORD_INTERRUPT = 13;

using StreamCall = void (*)(uint32_t base, uint32_t block);

struct StartValue {
    uint32_t value;
    StreamCall call; // none: the write completes without a transfer
};

struct ChannelInfo {
    int number; // the console's channel number, which places its bits
    int count;
    StartValue starts[4];
};

const char* const REGISTER_LABELS[14] = {
    "gpu-base-addr", "gpu-blck-ctrl", "gpu-chan-ctrl", "cdu-base-addr", "cdu-blck-ctrl",
    "cdu-chan-ctrl", "spu-base-addr", "spu-blck-ctrl", "spu-chan-ctrl", "otc-base-addr",
    "otc-blck-ctrl", "otc-chan-ctrl", "dma-control",   "dma-interrupt",
};

void gpuLinkedList(uint32_t base, uint32_t) { dmaLinkedList(base); }

constexpr ChannelInfo CHANNELS[4] = {
    { 2, 4,
      { { 0x00000401, nullptr },
        { 0x01000200, dmaReadDataStream },
        { 0x01000201, dmaWriteDataStream },
        { 0x01000401, gpuLinkedList } } },
    { 3, 2, { { 0x00000000, nullptr }, { 0x11000000, dmaReadData } } },
    { 4, 2, { { 0x01000200, nullptr }, { 0x01000201, spuWriteDataStream } } },
    { 6, 2, { { 0x00000000, nullptr }, { 0x11000002, dmaReverseClear } } },
};

// Register word of an offset in the I/O page: channels 2, 3, 4 and 6 occupy
// 0x10A0, 0x10B0, 0x10C0 and 0x10E0; 0x10F0 and 0x10F4 are control and interrupt.
int registerIndex(uint32_t offset)
{
    uint32_t block = (offset >> 4) & 0xF;
    uint32_t word = (offset >> 2) & 3;
    if (block == 0xF)
        return WORD_CONTROL + static_cast<int>(word);
    int channel = block == 0xE ? 3 : static_cast<int>(block) - 0xA;
    return channel * 3 + static_cast<int>(word);
}

uint32_t& registerWord(int index)
{
    if (index == WORD_CONTROL)
        return dma->control;
    if (index == WORD_INTERRUPT)
        return dma->interrupt;
    ps1DMAchannel& regs = dma->channel[index / 3];
    switch (index % 3) {
    case 0:
        return regs.baseAddr;
    case 1:
        return regs.blckCtrl;
    default:
        return regs.chanCtrl;
    }
}

const StartValue* findStart(const ChannelInfo& info, uint32_t value)
{
    for (int i = 0; i < info.count; i++)
        if (info.starts[i].value == value)
            return &info.starts[i];
    return nullptr;
}

// A transfer into RAM may overwrite guest code: the blocks decoded from the
// words it can reach, forwards or (the ordering-table clear) backwards from
// its base, are dropped.
void codeWrittenBy(uint32_t base, uint32_t blockControl)
{
    uint32_t size = DMA_BLOCK_SIZE.get(blockControl);
    uint32_t count = DMA_BLOCK_COUNT.get(blockControl);
    uint64_t bytes = uint64_t { size ? size : 0x10000 } * (count ? count : 1) * 4;
    // No transfer writes more than the whole RAM.
    uint32_t reach = static_cast<uint32_t>(std::min<uint64_t>(bytes, DMA_RAM_SIZE));
    uint32_t start = base >= reach ? base - reach : 0;
    cpuCodeWritten(start, 2 * reach);
}

// Fields of a channel's control word that say how it moves words.
constexpr RegField DMA_CHCR_SYNC_MODE { 9, 2 };
constexpr uint32_t SYNC_AT_ONCE = 0;
constexpr uint32_t SYNC_BLOCKS = 1;

// The words a block-mode start moves; a linked list's walker counts its own.
uint64_t blockModeWords(uint32_t value, uint32_t block)
{
    switch (DMA_CHCR_SYNC_MODE.get(value)) {
    case SYNC_AT_ONCE: {
        // The low half counts the words; 0 is 10000h.
        uint32_t words = DMA_BLOCK_SIZE.get(block);
        return words ? words : 0x10000;
    }
    case SYNC_BLOCKS:
        return dmaBlockWords(block);
    default:
        return 0;
    }
}

void channelStart(int channel, uint32_t value)
{
    const ChannelInfo& info = CHANNELS[channel];
    ps1DMAchannel& regs = dma->channel[channel];
    if (dmaControlEnable(info.number).in(dma->control)) {
        const StartValue* start = findStart(info, value);
        if (!start)
            machineStop(STOP_ERROR);
        if (start->call) {
            start->call(regs.baseAddr, regs.blckCtrl);
            dmaCharge(info.number, blockModeWords(value, regs.blckCtrl));
        }
        if (!DMA_CHCR_FROM_RAM.in(value))
            codeWrittenBy(regs.baseAddr, regs.blckCtrl);
        if (dmaIrqEnable(info.number).in(dma->interrupt)) {
            DMA_DICR_MASTER_FLAG.set(dma->interrupt, 1);
            dmaFlag(info.number).set(dma->interrupt, 1);
        }
        if (DMA_DICR_FLAGS.in(dma->interrupt)) {
            LOG_PRINT(logDMA, "#dma-int");
            irqRaise(IRQ_DMA);
        }
    }
    regs.chanCtrl = DMA_CHCR_BUSY.with(value, 0);
}

}

int dmaInit()
{
    logClose(logDMA);
    logOpen(logDMA, "ps1/dma-api.log");
    dma = static_cast<ps1DMA*>(memAlloc(sizeof(ps1DMA)));
    LOG_NEW(dma);
    memFill(dma, sizeof(ps1DMA), 0xCCCCCCCC);
    dma->control = 0;
    dma->interrupt = 0;
    return 0;
}

int dmaTerm()
{
    LOG_DEL(dma);
    memFree(dma);
    dma = nullptr;
    return 0;
}

uint32_t ps1DMArd32(uint32_t offset)
{
    int index = registerIndex(offset);
    uint32_t value = registerWord(index);
    LOG_PRINT(logDMA, "%-16s = %08X", REGISTER_LABELS[index], value);
    return value;
}

void ps1DMAwr32(uint32_t offset, uint32_t value)
{
    int index = registerIndex(offset);
    LOG_PRINT(logDMA, "%-16s : %08X", REGISTER_LABELS[index], value);
    if (index == WORD_INTERRUPT)
        dma->interrupt = DMA_DICR_WRITABLE.get(value);
    else if (index < WORD_CONTROL && index % 3 == 2)
        channelStart(index / 3, value);
    else
        registerWord(index) = value;
}

void dmaCharge(int channel, uint64_t words)
{
    constexpr int CDROM_CHANNEL = 3;
    constexpr int SPU_CHANNEL = 4;
    uint64_t perWord = 1;
    if (settings.accurate && channel == CDROM_CHANNEL)
        perWord = 24;
    else if (settings.accurate && channel == SPU_CHANNEL)
        perWord = 4;
    cpuStall(words * perWord);
}
