// The DMA controller: seven channels whose control word starts a transfer
// once the channel is enabled, triggered and its device asks; the transfer
// runs to completion inside the write that starts it, through the device's
// stream function, then the channel is flagged and the DMA interrupt raised.
// It reaches RAM only: the low 24 bits of an address, the 2 MB mirrored
// through the first 8 MB; anything beyond is a bus error.
#include "dma/api.h"

#include <algorithm>

#include "app/cpu-block.h"
#include "app/cpu-core.h"
#include "app/cpu-cop0.h"
#include "app/machine.h"
#include "app/settings.h"
#include "cdu/api.h"
#include "gen/logfmt.h"
#include "gen/memory.h"
#include "gpu/api.h"
#include "mdec/api.h"
#include "spu/api.h"

constexpr const char* LOG_SOURCE = "src/dma/api";

ps1DMA* dma = nullptr;
LogChannel logDMA;

namespace {

constexpr uint32_t DMA_RAM_SIZE = 0x200000;
// The window RAM is mirrored through; DMA addresses beyond it reach nothing.
constexpr uint32_t DMA_RAM_WINDOW = 0x800000;
constexpr uint32_t WORD_ALIGN = ~3u;
constexpr uint32_t LIST_END_MARKER = 0x00FFFFFF;
// Four words a channel: MADR, BCR, CHCR and one that holds nothing.
constexpr int WORDS_PER_CHANNEL = 4;
constexpr int WORD_CONTROL = DMA_CHANNELS * WORDS_PER_CHANNEL;
constexpr int WORD_INTERRUPT = WORD_CONTROL + 1;
constexpr int WORD_F8 = WORD_CONTROL + 2;
constexpr int WORD_FC = WORD_CONTROL + 3;
constexpr int REGISTER_COUNT = WORD_CONTROL + 4;
// The first channel's registers sit at 0x1080, sixteen bytes a channel.
constexpr uint32_t FIRST_REGISTER = 0x1080;

// The two registers after DICR read fixed values on the console.
constexpr uint32_t VALUE_F8 = 0x7FFAC68B;
constexpr uint32_t VALUE_FC = 0x00FFFFF7;

// CHCR bits that store; the others read 0. Channel 6 stores only its
// start, trigger and snoop bits and always reads bit 1 (step -4).
constexpr uint32_t CHCR_STORED = DMA_CHCR_FROM_RAM.mask() | DMA_CHCR_STEP_BACK.mask() | DMA_CHCR_CHOPPING.mask() |
                                 DMA_CHCR_SYNC_MODE.mask() | DMA_CHCR_CHOP_DMA.mask() | DMA_CHCR_CHOP_CPU.mask() |
                                 DMA_CHCR_BUSY.mask() | DMA_CHCR_TRIGGER.mask() | DMA_CHCR_PAUSE.mask() |
                                 DMA_CHCR_SNOOP.mask();
constexpr uint32_t OTC_CHCR_STORED = DMA_CHCR_BUSY.mask() | DMA_CHCR_TRIGGER.mask() | DMA_CHCR_SNOOP.mask();
constexpr uint32_t OTC_CHCR_FIXED = DMA_CHCR_STEP_BACK.mask();
// DICR bits a write stores; the flags are cleared by writing 1, bit 31 is computed.
constexpr uint32_t DICR_STORED = DMA_DICR_SLICE_IRQ.mask() | DMA_DICR_BUS_ERROR.mask() | DMA_DICR_IRQ_ENABLES.mask() |
                                 DMA_DICR_MASTER_ENABLE.mask();

const char* const REGISTER_LABELS[REGISTER_COUNT] = {
    "mdi-base-addr", "mdi-blck-ctrl", "mdi-chan-ctrl", "dma-r108C-???", "mdo-base-addr", "mdo-blck-ctrl",
    "mdo-chan-ctrl", "dma-r109C-???", "gpu-base-addr", "gpu-blck-ctrl", "gpu-chan-ctrl", "dma-r10AC-???",
    "cdu-base-addr", "cdu-blck-ctrl", "cdu-chan-ctrl", "dma-r10BC-???", "spu-base-addr", "spu-blck-ctrl",
    "spu-chan-ctrl", "dma-r10CC-???", "pio-base-addr", "pio-blck-ctrl", "pio-chan-ctrl", "dma-r10DC-???",
    "otc-base-addr", "otc-blck-ctrl", "otc-chan-ctrl", "dma-r10EC-???", "dma-control",   "dma-interrupt",
    "dma-r10F8",     "dma-r10FC",
};

void otcClear(uint32_t address, uint32_t block) { dmaReverseClear(address, static_cast<uint32_t>(dmaBlockWords(block))); }

bool gpuRequest() { return gpuDmaRequest(); }
bool spuRequest() { return spuDmaRequest(); }

// The devices each channel reaches. The MDEC's channels have no device yet:
// their transfers complete empty.
const DmaDevice DEVICES[DMA_CHANNELS] = {
    { "mdec-in", mdecInRequest, mdecStreamIn, nullptr, nullptr, false },
    { "mdec-out", mdecOutRequest, nullptr, mdecStreamOut, nullptr, false },
    { "gpu", gpuRequest, dmaWriteDataStream, dmaReadDataStream, dmaLinkedList, true },
    { "cdrom", nullptr, nullptr, dmaReadData, nullptr, false },
    { "spu", spuRequest, spuWriteDataStream, spuReadDataStream, nullptr, true },
    { "expansion", nullptr, nullptr, nullptr, nullptr, false },
    { "otc", nullptr, nullptr, otcClear, nullptr, true },
};

// Register word of an offset in the I/O page: channel n at 0x1080 + 16n,
// then DPCR, DICR and the two words after them at 0x10F0-0x10FC.
int registerIndex(uint32_t offset) { return static_cast<int>(((offset - FIRST_REGISTER) >> 2) % REGISTER_COUNT); }

uint32_t channelValue(int index)
{
    const ps1DMAchannel& regs = dma->channel[index / WORDS_PER_CHANNEL];
    switch (index % WORDS_PER_CHANNEL) {
    case 0:
        return regs.baseAddr;
    case 1:
        return regs.blckCtrl;
    case 2:
        return regs.chanCtrl;
    default:
        return 0;
    }
}

uint32_t registerValue(int index)
{
    switch (index) {
    case WORD_CONTROL:
        return dma->control;
    case WORD_INTERRUPT:
        return dma->interrupt;
    case WORD_F8:
        return VALUE_F8;
    case WORD_FC:
        return VALUE_FC;
    default:
        return channelValue(index);
    }
}

// DICR bit 31 from its other bits; its rising edge raises the DMA interrupt.
void updateMasterFlag()
{
    bool was = DMA_DICR_MASTER_FLAG.in(dma->interrupt);
    bool now = DMA_DICR_BUS_ERROR.in(dma->interrupt) ||
               (DMA_DICR_MASTER_ENABLE.in(dma->interrupt) && DMA_DICR_FLAGS.in(dma->interrupt));
    DMA_DICR_MASTER_FLAG.set(dma->interrupt, now);
    if (now && !was) {
        LOG_PRINT(logDMA, "#dma-int");
        irqRaise(IRQ_DMA);
    }
}

// A transfer no device serves: logged at its first occurrence, counted after.
void unserved(int channel, bool fromRam, const char* what)
{
    if (dma->unserved[channel][fromRam]++ == 0)
        LOG_PRINT(logDMA, "> %s: %s %s not served, nothing moved", dma->devices[channel].name, what,
                  fromRam ? "from RAM" : "to RAM");
}

void busError(int channel, uint32_t address)
{
    if (dma->busErrors++ == 0)
        LOG_PRINT(logDMA, "> %s: bus error at [%06X], outside RAM", dma->devices[channel].name, address);
    DMA_DICR_BUS_ERROR.set(dma->interrupt, 1);
}

// A transfer into RAM may overwrite guest code: the blocks decoded from the
// RAM it reached are dropped.
void codeWritten(uint32_t address, uint64_t words, bool backwards)
{
    uint32_t bytes = static_cast<uint32_t>(std::min<uint64_t>(words * 4, DMA_RAM_SIZE));
    uint32_t start = backwards ? address + 4 - std::min(bytes, address + 4) : address;
    cpuCodeWritten(start, bytes);
}

// Words a transfer may move from address before it leaves the RAM window.
uint64_t wordsInWindow(uint32_t address, bool backwards)
{
    if (address >= DMA_RAM_WINDOW)
        return 0;
    return backwards ? address / 4 + 1 : (DMA_RAM_WINDOW - address) / 4;
}

// A linked list from RAM to the device; MADR ends at the list's end marker.
// False when it ended in a bus error.
bool runList(int channel, ps1DMAchannel& regs, uint32_t address)
{
    const DmaDevice& device = dma->devices[channel];
    if (!DMA_CHCR_FROM_RAM.in(regs.chanCtrl) || !device.list) {
        unserved(channel, DMA_CHCR_FROM_RAM.in(regs.chanCtrl), "linked list");
        return true;
    }
    if (address >= DMA_RAM_WINDOW) {
        busError(channel, address);
        return false;
    }
    uint32_t marker = DMA_MADR_ADDRESS.get(device.list(address));
    regs.baseAddr = marker;
    // The end marker is 0xFFFFFF; any other address past the window ends the
    // list with a bus error (which some programs use to stop a list).
    if (marker >= DMA_RAM_WINDOW && marker != LIST_END_MARKER) {
        busError(channel, marker);
        return false;
    }
    return true;
}

// Sync modes 0 and 1: whole blocks from the base upwards (channel 6 and a
// step of -4 downwards), cut where they would leave the RAM window.
bool runBlocks(int channel, ps1DMAchannel& regs, uint32_t address, uint32_t mode)
{
    const DmaDevice& device = dma->devices[channel];
    bool fromRam = DMA_CHCR_FROM_RAM.in(regs.chanCtrl);
    bool backwards = DMA_CHCR_STEP_BACK.in(regs.chanCtrl);
    uint32_t size = DMA_BLOCK_SIZE.get(regs.blckCtrl);
    uint64_t count = mode == DMA_SYNC_BURST ? 1 : DMA_BLOCK_COUNT.get(regs.blckCtrl);
    uint64_t perBlock = size ? size : 0x10000;
    uint64_t words = (count ? count : 0x10000) * perBlock;
    uint64_t reach = wordsInWindow(address, backwards);
    bool fault = words > reach;
    if (fault) {
        busError(channel, address);
        // Only whole blocks move; a single block is cut to the words that fit.
        if (mode == DMA_SYNC_BURST)
            perBlock = reach;
        count = perBlock ? reach / perBlock : 0;
        words = count * perBlock;
    }
    DmaStream stream = fromRam ? device.toDevice : device.fromDevice;
    if (!stream)
        unserved(channel, fromRam, "transfer");
    else if (backwards && !device.stepsBack)
        unserved(channel, fromRam, "step -4 transfer");
    else if (words > 0) {
        // Channel 6 walks downwards by itself.
        dma->step = backwards && channel != DMA_OTC ? -4 : 4;
        stream(address, static_cast<uint32_t>(count << 16 | (perBlock & 0xFFFF)));
        dma->step = 4;
        // A cut table ends in a link to the first address outside RAM, not
        // in the end marker.
        if (fault && channel == DMA_OTC) {
            uint32_t last = address - 4 * static_cast<uint32_t>(words - 1);
            dmaRamStore(last, DMA_MADR_ADDRESS.get(last - 4));
        }
        if (!fromRam)
            codeWritten(address, words, backwards);
        dmaCharge(channel, words);
    }
    if (mode == DMA_SYNC_BLOCKS) {
        int64_t step = backwards ? -4 : 4;
        regs.baseAddr = DMA_MADR_ADDRESS.get(static_cast<uint32_t>(address + step * static_cast<int64_t>(words)));
        DMA_BLOCK_COUNT.set(regs.blckCtrl, 0);
    }
    return !fault;
}

bool readyToStart(int channel)
{
    const ps1DMAchannel& regs = dma->channel[channel];
    if (!DMA_CHCR_BUSY.in(regs.chanCtrl) || !dmaControlEnable(channel).in(dma->control))
        return false;
    if (dma->running & (1u << channel))
        return false;
    if (DMA_CHCR_SYNC_MODE.get(regs.chanCtrl) == DMA_SYNC_BURST)
        return DMA_CHCR_TRIGGER.in(regs.chanCtrl);
    DmaRequest request = dma->devices[channel].request;
    return !request || request();
}

void channelRun(int channel)
{
    ps1DMAchannel& regs = dma->channel[channel];
    uint32_t address = DMA_MADR_ADDRESS.get(regs.baseAddr) & WORD_ALIGN;
    uint32_t mode = DMA_CHCR_SYNC_MODE.get(regs.chanCtrl);
    dma->running |= 1u << channel;
    bool completed = true;
    if (mode == DMA_SYNC_LIST)
        completed = runList(channel, regs, address);
    else if (mode == DMA_SYNC_BURST || mode == DMA_SYNC_BLOCKS)
        completed = runBlocks(channel, regs, address, mode);
    else
        unserved(channel, DMA_CHCR_FROM_RAM.in(regs.chanCtrl), "sync mode 3");
    dma->running &= ~(1u << channel);
    regs.chanCtrl &= ~(DMA_CHCR_BUSY.mask() | DMA_CHCR_TRIGGER.mask());
    if (completed && dmaIrqEnable(channel).in(dma->interrupt) && DMA_DICR_MASTER_ENABLE.in(dma->interrupt))
        dmaFlag(channel).set(dma->interrupt, 1);
    updateMasterFlag();
}

void tryStart(int channel)
{
    if (readyToStart(channel))
        channelRun(channel);
}

void writeChannelControl(int channel, uint32_t value)
{
    ps1DMAchannel& regs = dma->channel[channel];
    regs.chanCtrl = channel == DMA_OTC ? (value & OTC_CHCR_STORED) | OTC_CHCR_FIXED : value & CHCR_STORED;
    tryStart(channel);
}

void writeInterrupt(uint32_t value)
{
    uint32_t flags = DMA_DICR_FLAGS.get(dma->interrupt) & ~DMA_DICR_FLAGS.get(value);
    uint32_t master = dma->interrupt & DMA_DICR_MASTER_FLAG.mask();
    dma->interrupt = (value & DICR_STORED) | DMA_DICR_FLAGS.with(0, flags) | master;
    updateMasterFlag();
}

void logRepeats()
{
    for (int channel = 0; channel < DMA_CHANNELS; channel++)
        for (int fromRam = 0; fromRam < 2; fromRam++)
            if (dma->unserved[channel][fromRam] > 1)
                LOG_PRINT(logDMA, "> %s: unserved transfers %s: %u", dma->devices[channel].name,
                          fromRam ? "from RAM" : "to RAM", dma->unserved[channel][fromRam]);
    if (dma->busErrors > 1)
        LOG_PRINT(logDMA, "> bus errors: %u", dma->busErrors);
}

}

int dmaInit()
{
    logClose(logDMA);
    logOpen(logDMA, "ps1/dma-api.log");
    dma = &machineRoot()->dma;
    *dma = ps1DMA {};
    for (int channel = 0; channel < DMA_CHANNELS; channel++)
        dma->devices[channel] = DEVICES[channel];
    dma->channel[DMA_OTC].chanCtrl = OTC_CHCR_FIXED;
    dma->step = 4;
    dma->control = DMA_DPCR_RESET;
    return 0;
}

int dmaTerm()
{
    logRepeats();
    dma = nullptr;
    return 0;
}

uint32_t ps1DMArd32(uint32_t offset)
{
    int index = registerIndex(offset);
    uint32_t value = registerValue(index);
    // "%-16s = %08X"
    LogText line;
    LOG_TEXT(logDMA, line.left(REGISTER_LABELS[index], 16).put(" = ").hex(value, 8));
    return value;
}

void ps1DMAwr32(uint32_t offset, uint32_t value)
{
    int index = registerIndex(offset);
    // "%-16s : %08X"
    LogText line;
    LOG_TEXT(logDMA, line.left(REGISTER_LABELS[index], 16).put(" : ").hex(value, 8));
    switch (index) {
    case WORD_CONTROL:
        dma->control = value;
        for (int channel = 0; channel < DMA_CHANNELS; channel++)
            tryStart(channel);
        return;
    case WORD_INTERRUPT:
        writeInterrupt(value);
        return;
    case WORD_F8:
    case WORD_FC:
        return;
    default:
        break;
    }
    int channel = index / WORDS_PER_CHANNEL;
    switch (index % WORDS_PER_CHANNEL) {
    case 0:
        dma->channel[channel].baseAddr = DMA_MADR_ADDRESS.get(value);
        break;
    case 1:
        dma->channel[channel].blckCtrl = value;
        break;
    case 2:
        writeChannelControl(channel, value);
        break;
    default:
        break; // holds nothing
    }
}

void dmaAttach(int channel, const DmaDevice& device)
{
    if (channel >= 0 && channel < DMA_CHANNELS)
        dma->devices[channel] = device;
}

void dmaRequest(int channel)
{
    if (dma && channel >= 0 && channel < DMA_CHANNELS)
        tryStart(channel);
}

void dmaCharge(int channel, uint64_t words)
{
    uint64_t perWord = 1;
    if (settings.accurate && channel == DMA_CDROM)
        perWord = 24;
    else if (settings.accurate && channel == DMA_SPU)
        perWord = 4;
    cpuStall(words * perWord);
}
