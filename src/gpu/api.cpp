// The GPU as the machine sees it: the GP0/GP1 ports, the status word, the
// display registers, the DMA stream functions, both forms of video memory and
// their shutdown dump.
#include "gpu/api.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/memmap.h"
#include "app/respond.h"
#include "app/stop.h"
#include "dma/api.h"
#include "gen/memory.h"
#include "gen/path.h"
#include "gen/timer.h"
#include "gpu/cost.h"
#include "gpu/display.h"
#include "gpu/packet.h"

constexpr const char* LOG_SOURCE = "src/gpu/api";

ps1GPU* gpu = nullptr;
LogChannel logGPU;

namespace {

constexpr uint32_t LIST_ADDRESS_MASK = 0x7FFFFF;
constexpr uint32_t LIST_END = 0x7FFFFF;
// Words a linked list may walk in one transfer: a list that visits more words
// than RAM holds has looped back on itself.
constexpr uint32_t LIST_WORD_LIMIT = 0x200000 / 4;
constexpr uint32_t ORDER_TABLE_END = 0x00FFFFFF;
constexpr int GPU_DMA_CHANNEL = 2;
constexpr uint32_t RESPOND_NODES = 256;

// Fields of a linked-list node's header word.
constexpr RegField NODE_NEXT { 0, 23 }; // address of the next node
constexpr RegField NODE_WORDS { 24, 8 }; // packet words after the header

// Fields of the GP1 words.
constexpr RegField GP1_COMMAND { 24, 8 };
constexpr RegField GP1_PARAMETER { 0, 24 };
constexpr RegField GP1_DISPLAY_X { 0, 10 };
constexpr RegField GP1_DISPLAY_Y { 10, 9 };
constexpr RegField GP1_RANGE_X1 { 0, 12 };
constexpr RegField GP1_RANGE_X2 { 12, 12 };
constexpr RegField GP1_RANGE_Y1 { 0, 10 };
constexpr RegField GP1_RANGE_Y2 { 10, 10 };

uint32_t loadWord(const uint8_t* at)
{
    uint32_t value;
    memcpy(&value, at, sizeof value);
    return value;
}

// Host backing of a whole emulated word, or none.
uint8_t* ramWord(uint32_t address) { return mapSpan(address) >= 4 ? mapPointer(address) : nullptr; }

// Runs part(host, offset, bytes) over emulated memory page by page, so that a
// transfer follows the mirrors and never runs past a page's backing. An
// unmapped page stops the machine.
template <typename Part>
void ramPages(uint32_t address, uint32_t bytes, Part&& part)
{
    for (uint32_t done = 0; done < bytes;) {
        uint8_t* at = mapPointer(address + done);
        if (!at)
            machineStop(STOP_ERROR);
        uint32_t size = std::min(bytes - done, mapSpan(address + done));
        part(at, done, size);
        done += size;
    }
}

// Stores one word of an ordering table; a word without backing stops the machine.
void ramStore(uint32_t address, uint32_t value)
{
    uint8_t* at = ramWord(address);
    if (!at)
        machineStop(STOP_ERROR);
    memcpy(at, &value, sizeof value);
}

void remainLess(int64_t halfwords)
{
    int64_t left = static_cast<int64_t>(gpu->remain) - halfwords;
    gpu->remain = static_cast<int32_t>(std::max<int64_t>(left, INT32_MIN));
}

// GP0 in command mode: collect the packet in cmdBuf and run it once it is
// whole. Its first word also sets `remain`, which downloads share. Polylines
// are not collected but drawn as their words arrive, up to their end word.
void gp0Command(uint32_t value)
{
    if (gpu->cmdIndex > 0 && packetIsPolyline(gpu->cmdBuf[0] >> 24)) {
        gpu->cmdIndex = polylinePortWord(gpu->cmdBuf, gpu->cmdIndex, value);
        return;
    }
    if (gpu->cmdIndex == 0) {
        uint32_t command = value >> 24;
        gpu->remain = static_cast<int32_t>(std::min<uint32_t>(packetWords(command), GPU_CMD_WORDS));
        if (packetIsPolyline(command)) {
            gpu->packetCount[command]++;
            gpu->cmdIndex = polylinePortStart(gpu->cmdBuf, value);
            return;
        }
    }
    gpu->cmdBuf[gpu->cmdIndex++] = value;
    if (gpuPacket(gpu->cmdBuf, gpu->cmdIndex) > 0)
        gpu->cmdIndex = 0;
}

// GP0 in data mode: one word of an upload. Words beyond the staging buffer
// are counted but dropped.
void gp0Data(uint32_t value)
{
    if (gpu->bufIndex < GPU_DATA_WORDS)
        gpu->dataBuf.words[gpu->bufIndex++] = value;
    gpu->remain -= 2;
    if (gpu->remain <= 0) {
        GPU_STAT_COMMAND.set(gpu->gpuStat, 1);
        gpuStoreImage();
    }
}

using Gp1Command = void (*)(uint32_t value);

void gp1Reset(uint32_t)
{
    gpu->cmdIndex = 0;
    gpu->gpuStat = GPU_STAT_RESET;
}

void gp1ClearBuffer(uint32_t) { gpuClearCommandBuffer(); }

void gp1Nothing(uint32_t) {}

// Bit 0 of the word: 1 turns the display off.
void gp1DisplayEnable(uint32_t value) { GPU_STAT_DISABLED.set(gpu->gpuStat, value); }

void gp1DmaDirection(uint32_t value) { GPU_STAT_DMA_DIRECTION.set(gpu->gpuStat, value); }

void gp1DisplayXY(uint32_t value)
{
    gpu->dispX = GP1_DISPLAY_X.get(value);
    gpu->dispY = GP1_DISPLAY_Y.get(value);
    LOG_PRINT(logGPU, "dispXY(%3d, %3d)", gpu->dispX, gpu->dispY);
}

void gp1DisplayLR(uint32_t value)
{
    gpu->dispX1 = GP1_RANGE_X1.get(value);
    gpu->dispX2 = GP1_RANGE_X2.get(value);
    LOG_PRINT(logGPU, "dispLR(%3d, %3d): %d", gpu->dispX1, gpu->dispX2,
              static_cast<int>(gpu->dispX2) - static_cast<int>(gpu->dispX1));
}

void gp1DisplayTB(uint32_t value)
{
    gpu->dispY1 = GP1_RANGE_Y1.get(value);
    if (GP1_RANGE_Y2.in(value))
        gpu->dispY2 = GP1_RANGE_Y2.get(value);
    LOG_PRINT(logGPU, "dispTB(%3d, %3d): %d", gpu->dispY1, gpu->dispY2,
              static_cast<int>(gpu->dispY2) - static_cast<int>(gpu->dispY1));
}

void gp1DisplayMode(uint32_t value)
{
    GPU_STAT_DISPLAY_MODE.set(gpu->gpuStat, GP1_MODE_LOW.get(value));
    GPU_STAT_WIDTH_368.set(gpu->gpuStat, GP1_MODE_WIDTH_368.get(value));
    LOG_PRINT(logGPU, "dispMD(%X)", value);
}

void gp1Info(uint32_t value)
{
    uint32_t index = GP1_PARAMETER.get(value);
    LOG_PRINT(logGPU, "ps1GPUwr32r1814(%02X:%06X)", GP1_COMMAND.get(value), index);
    switch (index) {
    case 2:
        gpu->gpuRead = gpu->infoTexWindow;
        break;
    case 3:
        gpu->gpuRead = gpu->infoDrawTL;
        break;
    case 4:
        gpu->gpuRead = gpu->infoDrawBR;
        break;
    case 5:
        gpu->gpuRead = gpu->infoDrawOffset;
        break;
    case 7:
        gpu->gpuRead = gpu->infoVersion;
        break;
    default:
        LOG_PRINT(logGPU, "ps1GPUwr32r1814(%02X:%06X)", GP1_COMMAND.get(value), index);
        break;
    }
}

void gp1Logged(uint32_t value) { LOG_PRINT(logGPU, "ps1GPUwr32r1814(%02X)", GP1_COMMAND.get(value)); }

void gp1Fatal(uint32_t value)
{
    gp1Logged(value);
    machineStop(STOP_ERROR);
}

struct Gp1Table {
    Gp1Command commands[256];
    constexpr Gp1Table() : commands()
    {
        for (Gp1Command& command : commands)
            command = gp1Fatal;
        commands[0x00] = gp1Reset;
        commands[0x01] = gp1ClearBuffer;
        commands[0x02] = gp1Nothing;
        commands[0x03] = gp1DisplayEnable;
        commands[0x04] = gp1DmaDirection;
        commands[0x05] = gp1DisplayXY;
        commands[0x06] = gp1DisplayLR;
        commands[0x07] = gp1DisplayTB;
        commands[0x08] = gp1DisplayMode;
        commands[0x10] = gp1Info;
        commands[0x40] = gp1Logged;
    }
};

constexpr Gp1Table GP1_TABLE;

// Host backing of a list word; a list word without one stops the machine.
uint8_t* listWord(uint32_t address)
{
    uint8_t* at = ramWord(address);
    if (!at) {
        LOG_PRINT(logGPU, "> invalid address [%08X]", address);
        machineStop(STOP_ERROR);
    }
    return at;
}

// Copies words of a list packet along the mirrors into listGather.
void listGatherWords(uint32_t address, uint32_t count)
{
    for (uint32_t k = 0; k < count; k++)
        gpu->listGather[k] = loadWord(listWord((address + k * 4) & LIST_ADDRESS_MASK));
}

// A linked-list packet as host words: where they are, how many of them the
// dispatcher may use, and how many were looked at.
struct ListPacket {
    uint32_t* words;
    uint32_t available;
    uint32_t read;
};

// The linked-list packet at a list address, `left` words of its node
// counted from there. A packet that lies whole in one page's backing is
// handed over in place; one that runs past it is gathered along the mirrors
// into listGather. A polyline's end word is looked for once, and only among
// the node's words: one without it is ended after them, in the word that
// follows.
ListPacket listPacket(uint32_t address, uint32_t left)
{
    uint8_t* at = listWord(address);
    uint32_t command = loadWord(at) >> 24;
    uint32_t inPlace = mapSpan(address) / 4;
    auto* words = reinterpret_cast<uint32_t*>(at);
    if (!packetIsPolyline(command)) {
        uint32_t length = packetWords(command);
        if (length <= inPlace)
            return { words, length, length };
        listGatherWords(address, length);
        return { gpu->listGather, length, length };
    }
    uint32_t count = std::min(left, LIST_GATHER_WORDS - 2);
    if (count <= inPlace && polylineEnd(words, count) >= 0)
        return { words, count + 1, count };
    listGatherWords(address, count);
    gpu->listGather[count] = 0;
    polylineSeal(gpu->listGather, count, LIST_GATHER_WORDS);
    return { gpu->listGather, count + 1, count };
}

void writeLE(uint8_t* at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A 24-bit bottom-up bitmap of VRAM, one surface-format pixel per (x, y).
template <typename PixelAt>
void writeBitmap(const char* name, PixelAt pixelAt)
{
    FILE* file = fopen(pathJoin(logDirectory(), name), "wb");
    if (!file)
        return;
    uint8_t header[54] = { 0x42, 0x4D };
    writeLE(header + 2, 0x00180836, 4);
    writeLE(header + 10, 54, 4);
    writeLE(header + 14, 40, 4);
    writeLE(header + 18, VRAM_WIDTH, 4);
    writeLE(header + 22, VRAM_HEIGHT, 4);
    writeLE(header + 26, 1, 2);
    writeLE(header + 28, 24, 2);
    writeLE(header + 38, 2834, 4);
    writeLE(header + 42, 2834, 4);
    fwrite(header, 1, sizeof header, file);
    static uint8_t row[VRAM_WIDTH * 3];
    for (int y = VRAM_HEIGHT - 1; y >= 0; y--) {
        for (int x = 0; x < VRAM_WIDTH; x++)
            writeLE(row + x * 3, pixelAt(x, y), 3);
        fwrite(row, 1, sizeof row, file);
    }
    fputc(0, file);
    fclose(file);
}

}

int gpuInit()
{
    logClose(logGPU);
    logOpen(logGPU, "ps1/gpu-api.log");
    gpu = static_cast<ps1GPU*>(memAlloc(sizeof(ps1GPU)));
    LOG_NEW(gpu);
    memset(gpu, 0, sizeof(ps1GPU));
    gpu->gpuStat = GPU_STAT_RESET;
    gpu->packetLength = packetLengthAtReset;
    gpu->spanTop = VRAM_HEIGHT;
    gpu->infoVersion = 2;
    displayCreateWindow();
    return 0;
}

int gpuTerm()
{
    gpuDumpVram();
    LOG_DEL(gpu);
    memFree(gpu);
    gpu = nullptr;
    return 0;
}

void gpuDumpVram()
{
    writeBitmap("ps1/data/gpu-vram-sbgr.dat", [](int x, int y) { return vramToSurface(gpu->vram[y][x]); });
    writeBitmap("ps1/data/gpu-vram-argb.dat", [](int x, int y) { return surfaceRow(y)[x]; });
}

uint32_t ps1GPUrd32r1810(uint32_t)
{
    TickScope timed(gpu->ticks);
    if (!GPU_STAT_DOWNLOAD.in(gpu->gpuStat))
        return gpu->gpuRead;
    uint32_t value = 0;
    if (gpu->bufIndex < GPU_DATA_WORDS)
        value = gpu->dataBuf.words[gpu->bufIndex++];
    gpu->remain -= 2;
    if (gpu->remain <= 0)
        GPU_STAT_DOWNLOAD.set(gpu->gpuStat, 0);
    return value;
}

uint32_t ps1GPUrd32r1814(uint32_t) { return gpuBusy() ? gpu->gpuStat & ~GPU_STAT_BUSY_CLEARS : gpu->gpuStat; }

void ps1GPUwr32r1810(uint32_t, uint32_t value)
{
    TickScope timed(gpu->ticks);
    if (!GPU_STAT_COMMAND.in(gpu->gpuStat)) {
        gp0Data(value);
        return;
    }
    // A new packet waits for the drawing before it; its own words may come
    // in meanwhile.
    if (gpu->cmdIndex == 0)
        gpuWaitIdle();
    gp0Command(value);
}

void ps1GPUwr32r1814(uint32_t, uint32_t value)
{
    TickScope timed(gpu->ticks);
    GP1_TABLE.commands[GP1_COMMAND.get(value)](value);
}

void gpuClearCommandBuffer()
{
    gpu->cmdIndex = 0;
    GPU_STAT_COMMAND.set(gpu->gpuStat, 1);
}

void gpuStoreImage()
{
    LOG_PRINT(logGPU, "#GPU2VRAM(%d, %d)-(%d, %d)", gpu->dstX, gpu->dstY, gpu->dstX + gpu->xferW,
              gpu->dstY + gpu->xferH);
    // Columns past 1023 wrap to the left edge in both forms; rows past 511
    // are dropped; pixels past the staging buffer are never read.
    uint32_t i = 0;
    for (int32_t r = 0; r < gpu->xferH && gpu->dstY + r < VRAM_HEIGHT; r++) {
        int32_t y = gpu->dstY + r;
        uint32_t* row = surfaceRow(y);
        for (int32_t c = 0; c < gpu->xferW && i < GPU_DATA_PIXELS; c++) {
            uint16_t p = gpu->dataBuf.pixels[i++];
            int32_t x = (gpu->dstX + c) & (VRAM_WIDTH - 1);
            gpu->vram[y][x] = p;
            row[x] = vramToSurface(p);
        }
    }
    gpu->bufIndex = 0;
}

void dmaLinkedList(uint32_t address)
{
    if (address == 0)
        return;
    TickScope timed(gpu->ticks);
    LOG_PRINT(logGPU, "dmaLinkedList(%08X)", address);
    gpuWaitIdle();
    uint32_t node = address & LIST_ADDRESS_MASK;
    uint32_t walked = 0;
    for (uint32_t nodes = 1;; nodes++) {
        // DMA moves whole words: the low two bits of a link are not used.
        uint32_t base = node & ~3u;
        uint32_t header = loadWord(listWord(base));
        int32_t left = static_cast<int32_t>(NODE_WORDS.get(header));
        uint32_t i = 1;
        walked++;
        while (left > 0) {
            ListPacket packet = listPacket((base + i * 4) & LIST_ADDRESS_MASK, static_cast<uint32_t>(left));
            uint32_t used = gpuPacket(packet.words, packet.available);
            i += used;
            left -= static_cast<int32_t>(used);
            walked += std::max(used, packet.read);
        }
        if (walked > LIST_WORD_LIMIT) {
            LOG_PRINT(logGPU, "> endless list [%08X]", node);
            machineStop(STOP_ERROR);
        }
        uint32_t next = NODE_NEXT.get(header);
        if (next == 0 || next == LIST_END) {
            dmaCharge(GPU_DMA_CHANNEL, walked);
            return;
        }
        node = next;
        // A long list answers the host (signals, Escape, the window) on the way.
        if (nodes % RESPOND_NODES == 0)
            respondCheck();
    }
}

void dmaWriteDataStream(uint32_t address, uint32_t block)
{
    TickScope timed(gpu->ticks);
    if (!mapPointer(address))
        machineStop(STOP_ERROR);
    gpuWaitIdle();
    uint64_t words = dmaBlockWords(block);
    if (gpu->bufIndex + words > GPU_DATA_WORDS) {
        LOG_PRINT(logGPU, "dmaWriteDataStream(%08X, %08X)", address, static_cast<uint32_t>(2 * words));
        LOG_PRINT(logGPU, "- databuffer overflow");
        machineStop(STOP_ERROR);
    }
    auto* staged = reinterpret_cast<uint8_t*>(&gpu->dataBuf.words[gpu->bufIndex]);
    ramPages(address, static_cast<uint32_t>(words * 4),
             [&](const uint8_t* at, uint32_t offset, uint32_t size) { memcpy(staged + offset, at, size); });
    gpu->bufIndex += static_cast<uint32_t>(words);
    remainLess(2 * static_cast<int64_t>(words));
    if (gpu->remain <= 0) {
        GPU_STAT_COMMAND.set(gpu->gpuStat, 1);
        gpuStoreImage();
    }
}

void dmaReadDataStream(uint32_t address, uint32_t block)
{
    TickScope timed(gpu->ticks);
    LOG_PRINT(logGPU, "dmaReadDataStream(%08X, %08X)", address, block);
    if (!mapPointer(address))
        machineStop(STOP_ERROR);
    uint64_t words = dmaBlockWords(block);
    // Words asked for beyond the staging buffer arrive as zeros.
    uint32_t staged = static_cast<uint32_t>(std::min<uint64_t>(words, GPU_DATA_WORDS - gpu->bufIndex));
    const auto* from = reinterpret_cast<const uint8_t*>(&gpu->dataBuf.words[gpu->bufIndex]);
    ramPages(address, staged * 4, [&](uint8_t* at, uint32_t offset, uint32_t size) { memcpy(at, from + offset, size); });
    gpu->bufIndex += staged;
    if (words > staged)
        ramPages(address + staged * 4, static_cast<uint32_t>(std::min<uint64_t>((words - staged) * 4, UINT32_MAX)),
                 [](uint8_t* at, uint32_t, uint32_t size) { memset(at, 0, size); });
    remainLess(2 * static_cast<int64_t>(words));
    if (gpu->remain < 1)
        GPU_STAT_DOWNLOAD.set(gpu->gpuStat, 0);
}

void dmaReverseClear(uint32_t address, uint32_t count)
{
    TickScope timed(gpu->ticks);
    LOG_PRINT(logGPU, "dmaReverseClear(%08X, %08X)", address, count);
    uint32_t a = address & LIST_ADDRESS_MASK;
    if (a == 0)
        return;
    for (uint32_t k = 1; k < count; k++, a -= 4)
        ramStore(a, a - 4);
    ramStore(a, ORDER_TABLE_END);
}
