// The GPU as the machine sees it: the GP0/GP1 ports, the status word, the
// display registers, the DMA stream functions, both forms of video memory and
// their shutdown dump.
#include "gpu/api.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/machine.h"
#include "app/memmap.h"
#include "app/settings.h"
#include "app/respond.h"
#include "app/stop.h"
#include "dma/api.h"
#include "gen/fieldwork.h"
#include "gen/memory.h"
#include "gen/path.h"
#include "gen/timer.h"
#include "gpu/cost.h"
#include "gpu/display.h"
#include "gpu/packet.h"
#include "sys/counters.h"
#include "gpu/raster/accurate.h"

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
// A list's end marker as MADR keeps it.
constexpr uint32_t LIST_MARKER_MASK = 0x00FFFFFF;

// Fields of an image transfer's size word: 0 counts as the whole extent.
constexpr RegField IMAGE_WIDTH { 0, 10 };
constexpr RegField IMAGE_HEIGHT { 16, 9 };
constexpr uint32_t RESPOND_NODES = 256;

// Fields of a linked-list node's header word.
constexpr RegField NODE_NEXT { 0, 23 }; // address of the next node
constexpr RegField NODE_BEYOND_RAM { 23 }; // a next address past the 8 MB RAM window ends the list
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

// Stores one word of an ordering table; a word without backing stops the machine.
void ramStore(uint32_t address, uint32_t value)
{
    uint8_t* at = ramWord(address);
    if (!at)
        machineUnhandled("gpu: an ordering-table word at %08X, which has no memory", address);
    memcpy(at, &value, sizeof value);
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

// The next pixel of an image transfer's rectangle: its place in VRAM,
// wrapping at both edges; the cursor moves on.
struct VramPlace {
    int32_t x, y;
};

VramPlace nextPlace(ImageCursor& cursor, int32_t x, int32_t y)
{
    VramPlace place { (x + cursor.column) & (VRAM_WIDTH - 1), (y + cursor.row) & (VRAM_HEIGHT - 1) };
    if (++cursor.column >= gpu->xferW) {
        cursor.column = 0;
        cursor.row++;
    }
    return place;
}

// One pixel of an upload into both VRAM forms; the halfword after the last
// pixel of an odd count is dropped.
void uploadPixel(uint16_t p)
{
    if (gpu->upload.row >= gpu->xferH)
        return;
    VramPlace place = nextPlace(gpu->upload, gpu->dstX, gpu->dstY);
    if (settings.accurate) {
        int32_t masked = accurateMasked(gpu->vram[place.y][place.x], p);
        if (masked < 0)
            return;
        p = static_cast<uint16_t>(masked);
    }
    gpu->vram[place.y][place.x] = p;
    surfaceRow(place.y)[place.x] = vramToSurface(p);
}

uint16_t downloadPixel()
{
    if (gpu->download.row >= gpu->xferH)
        return 0;
    VramPlace place = nextPlace(gpu->download, gpu->srcX, gpu->srcY);
    // The console's rules draw into the 16-bit VRAM, which keeps bit 15.
    if (settings.accurate)
        return gpu->vram[place.y][place.x];
    return surfaceToVram(surfaceRow(place.y)[place.x]);
}

void endUpload()
{
    gpu->upload.active = false;
    LOG_PRINT(logGPU, "#GPU2VRAM(%d, %d)-(%d, %d)", gpu->dstX, gpu->dstY, gpu->dstX + gpu->xferW,
              gpu->dstY + gpu->xferH);
}

// GP0 in data mode: one word of an upload, two pixels straight into VRAM.
void gp0Data(uint32_t value)
{
    uploadPixel(static_cast<uint16_t>(value));
    uploadPixel(static_cast<uint16_t>(value >> 16));
    gpu->remain -= 2;
    if (gpu->remain <= 0)
        endUpload();
}

// A new packet waits for the drawing before it; its own words may come in
// meanwhile.
void gp0Word(uint32_t value)
{
    if (gpu->upload.active) {
        gp0Data(value);
        return;
    }
    if (gpu->cmdIndex == 0)
        gpuWaitIdle();
    gp0Command(value);
}

// GPUREAD: the next two pixels of a download, or the latched info word.
uint32_t readWord()
{
    if (!GPU_STAT_DOWNLOAD.in(gpu->gpuStat))
        return gpu->gpuRead;
    uint32_t value = downloadPixel();
    value |= static_cast<uint32_t>(downloadPixel()) << 16;
    gpu->remain -= 2;
    if (gpu->remain <= 0)
        GPU_STAT_DOWNLOAD.set(gpu->gpuStat, 0);
    return value;
}

// Bits 26 and 28: with drawing done at once the GPU takes a command whenever
// it is not collecting one, and a DMA block at any time.
// While the GPU draws (its time by the cost model) the status shows it
// taking neither a command nor a DMA block; the DMA's request does not wait
// for the drawing (a transfer waits for it when it starts).
uint32_t readyBits(bool drawingCounts)
{
    if (drawingCounts && gpuBusy())
        return 0;
    uint32_t bits = GPU_STAT_READY_DMA.mask();
    if (!gpu->upload.active && gpu->cmdIndex == 0)
        bits |= GPU_STAT_READY_COMMAND.mask();
    return bits;
}

// Bit 25 from the DMA direction and the other ready bits.
uint32_t requestBit(uint32_t status)
{
    switch (GPU_STAT_DMA_DIRECTION.get(status)) {
    case GPU_DMA_FIFO:
        return 1; // the FIFO is never full
    case GPU_DMA_TO_GPU:
        return GPU_STAT_READY_DMA.get(status);
    case GPU_DMA_FROM_GPU:
        return GPU_STAT_DOWNLOAD.get(status);
    default:
        return 0;
    }
}

// Bit 31: the field shown in 480-line mode, otherwise the parity of the
// current line; 0 during the vertical blank.
uint32_t lineBit()
{
    bool interlaced480 = GPU_STAT_DOUBLE_HEIGHT.in(gpu->gpuStat) && GPU_STAT_INTERLACE.in(gpu->gpuStat);
    if (!rtc)
        return GPU_STAT_ODD.get(gpu->gpuStat);
    uint32_t half = rtc->halfLine;
    bool field0 = half >= RTC_DISPLAY_LINE_0 && half < RTC_VBLANK_LINE_0;
    bool field1 = half >= RTC_DISPLAY_LINE_1 && half < RTC_VBLANK_LINE_1;
    if (!field0 && !field1)
        return 0;
    if (interlaced480)
        return GPU_STAT_ODD.get(gpu->gpuStat);
    return (half / 2) & 1;
}

using Gp1Command = void (*)(uint32_t value);

void gp1Reset(uint32_t)
{
    gpu->cmdIndex = 0;
    gpu->upload.active = false;
    gpu->gpuStat = GPU_STAT_RESET;
    GPU_STAT_DOWNLOAD.set(gpu->gpuStat, 0);
    gpu->drawModeWord = 0;
}

void gp1ClearBuffer(uint32_t) { gpuClearCommandBuffer(); }

void gp1Nothing(uint32_t) {}

// Bit 0 of the word: 1 turns the display off.
void gp1DisplayEnable(uint32_t value) { GPU_STAT_DISABLED.set(gpu->gpuStat, value); }

void gp1DmaDirection(uint32_t value)
{
    GPU_STAT_DMA_DIRECTION.set(gpu->gpuStat, value);
    dmaRequest(DMA_GPU);
}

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

// Indexes 10h and up mirror 00h-0Fh; those without a register leave GPUREAD as it was.
constexpr uint32_t INFO_INDEX_MASK = 0xF;
constexpr uint32_t INFO_ZERO = 8;

void gp1Info(uint32_t value)
{
    uint32_t index = GP1_PARAMETER.get(value);
    LOG_PRINT(logGPU, "ps1GPUwr32r1814(%02X:%06X)", GP1_COMMAND.get(value), index);
    switch (index & INFO_INDEX_MASK) {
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
    case INFO_ZERO:
        gpu->gpuRead = 0;
        break;
    default:
        LOG_PRINT(logGPU, "ps1GPUwr32r1814(%02X:%06X)", GP1_COMMAND.get(value), index);
        break;
    }
}

void gp1Logged(uint32_t value) { LOG_PRINT(logGPU, "ps1GPUwr32r1814(%02X)", GP1_COMMAND.get(value)); }

// GP1(09h) (the VRAM size of 2 MB consoles) and the commands the console
// ignores: logged, each command byte once, then counted.
void gp1Ignored(uint32_t value)
{
    uint32_t command = GP1_COMMAND.get(value);
    if (gpu->gp1Ignored[command]++ == 0)
        LOG_PRINT(logGPU, "ps1GPUwr32r1814(%02X:%06X) ignored", command, GP1_PARAMETER.get(value));
}

constexpr uint32_t GP1_INFO_FIRST = 0x10;
constexpr uint32_t GP1_INFO_LAST = 0x1F;

struct Gp1Table {
    Gp1Command commands[256];
    constexpr Gp1Table() : commands()
    {
        for (Gp1Command& command : commands)
            command = gp1Ignored;
        for (uint32_t info = GP1_INFO_FIRST; info <= GP1_INFO_LAST; info++)
            commands[info] = gp1Info;
        commands[0x00] = gp1Reset;
        commands[0x01] = gp1ClearBuffer;
        commands[0x02] = gp1Nothing;
        commands[0x03] = gp1DisplayEnable;
        commands[0x04] = gp1DmaDirection;
        commands[0x05] = gp1DisplayXY;
        commands[0x06] = gp1DisplayLR;
        commands[0x07] = gp1DisplayTB;
        commands[0x08] = gp1DisplayMode;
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
        machineUnhandled("gpu: a list word at %08X, which has no memory", address);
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
    gpu = &machineRoot()->gpu;
    memset(gpu, 0, sizeof(ps1GPU));
    gpu->gpuStat = GPU_STAT_RESET;
    gpu->packetLength = packetLengthAtReset;
    gpu->spanTop = VRAM_HEIGHT;
    gpu->infoVersion = 2;
    if (settings.accurate) {
        LOG_PRINT(logGPU, "drawing: the console's rules (--accurate)");
        packetsAccurate();
    }
    displayCreateWindow();
    fieldStepSet(FIELD_GPU, gpuVsync);
    return 0;
}

int gpuTerm()
{
    fieldStepSet(FIELD_GPU, nullptr);
    for (uint32_t command = 0; command < gpu->gp1Ignored.size(); command++)
        if (gpu->gp1Ignored[command] > 1)
            LOG_PRINT(logGPU, "ps1GPUwr32r1814(%02X) ignored %u times", command, gpu->gp1Ignored[command]);
    gpuDumpVram();
    gpu = nullptr;
    return 0;
}

void gpuDumpVram()
{
    accurateSurfaceSync();
    writeBitmap("ps1/data/gpu-vram-sbgr.dat", [](int x, int y) { return vramToSurface(gpu->vram[y][x]); });
    writeBitmap("ps1/data/gpu-vram-argb.dat", [](int x, int y) { return surfaceRow(y)[x]; });
}

uint32_t ps1GPUrd32r1810(uint32_t)
{
    TickScope timed(gpu->ticks);
    return readWord();
}

uint32_t statusWith(uint32_t ready)
{
    constexpr uint32_t COMPUTED = GPU_STAT_DMA_REQUEST.mask() | GPU_STAT_READY_COMMAND.mask() |
                                  GPU_STAT_READY_DMA.mask() | GPU_STAT_ODD.mask();
    uint32_t status = (gpu->gpuStat & ~COMPUTED) | ready;
    GPU_STAT_DMA_REQUEST.set(status, requestBit(status));
    GPU_STAT_ODD.set(status, lineBit());
    return status;
}

uint32_t gpuStatus() { return statusWith(readyBits(true)); }

bool gpuDmaRequest() { return GPU_STAT_DMA_REQUEST.in(statusWith(readyBits(false))); }

uint32_t ps1GPUrd32r1814(uint32_t) { return gpuStatus(); }

void ps1GPUwr32r1810(uint32_t, uint32_t value)
{
    TickScope timed(gpu->ticks);
    gp0Word(value);
}

void ps1GPUwr32r1814(uint32_t, uint32_t value)
{
    TickScope timed(gpu->ticks);
    GP1_TABLE.commands[GP1_COMMAND.get(value)](value);
}

void gpuClearCommandBuffer()
{
    gpu->cmdIndex = 0;
    gpu->upload.active = false;
}

int32_t gpuImageWidth(uint32_t size) { return static_cast<int32_t>(((IMAGE_WIDTH.get(size) - 1) & 0x3FF) + 1); }
int32_t gpuImageHeight(uint32_t size) { return static_cast<int32_t>(((IMAGE_HEIGHT.get(size) - 1) & 0x1FF) + 1); }

void gpuStartUpload()
{
    gpu->upload = { 0, 0, true };
    gpu->remain = static_cast<int32_t>((gpu->xferW * gpu->xferH + 1) & ~1);
}

void gpuStartDownload()
{
    gpu->download = { 0, 0, false };
    gpu->remain = static_cast<int32_t>((gpu->xferW * gpu->xferH + 1) & ~1);
    GPU_STAT_DOWNLOAD.set(gpu->gpuStat, 1);
    dmaRequest(DMA_GPU);
}

uint32_t dmaLinkedList(uint32_t address)
{
    if (address == 0)
        return 0;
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
            machineUnhandled("gpu: the list at %08X does not end (more than %u words walked)", node, LIST_WORD_LIMIT);
        }
        uint32_t next = NODE_NEXT.get(header);
        if (next == 0 || next == LIST_END || NODE_BEYOND_RAM.in(header)) {
            dmaCharge(DMA_GPU, walked);
            return header & LIST_MARKER_MASK;
        }
        node = next;
        // A long list answers the host (signals, Escape, the window) on the way.
        if (nodes % RESPOND_NODES == 0)
            respondCheck();
    }
}

// RAM to the GPU: every word goes to GP0 as a port write would, so a block
// may carry packets as well as upload pixels.
void dmaWriteDataStream(uint32_t address, uint32_t block)
{
    TickScope timed(gpu->ticks);
    gpuWaitIdle();
    uint64_t words = dmaBlockWords(block);
    for (uint64_t k = 0; k < words; k++)
        gp0Word(dmaRamLoad(dmaWordAddress(address, k)));
}

// The GPU to RAM: GPUREAD word after word, the latched info word once a
// download has run out.
void dmaReadDataStream(uint32_t address, uint32_t block)
{
    TickScope timed(gpu->ticks);
    LOG_PRINT(logGPU, "dmaReadDataStream(%08X, %08X)", address, block);
    uint64_t words = dmaBlockWords(block);
    for (uint64_t k = 0; k < words; k++)
        dmaRamStore(dmaWordAddress(address, k), readWord());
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
