#pragma once

#include <cstdint>

#include "gen/log.h"
#include "gpu/table.h"

constexpr uint32_t GPU_STAT_RESET = 0x14802000;
constexpr uint32_t GPU_STAT_DOWNLOAD = 1u << 27; // a VRAM-to-CPU transfer has data waiting
constexpr uint32_t GPU_STAT_COMMAND = 1u << 28;  // GP0 words are packet words, not upload data
constexpr uint32_t GPU_STAT_DISABLED = 1u << 23; // display disabled
constexpr uint32_t GPU_STAT_ODD = 1u << 31;      // toggles at every vertical sync

constexpr int GPU_CMD_WORDS = 16;
constexpr uint32_t GPU_DATA_BYTES = 0x80000;
constexpr uint32_t GPU_DATA_WORDS = GPU_DATA_BYTES / 4;
constexpr uint32_t GPU_DATA_PIXELS = GPU_DATA_BYTES / 2;
constexpr int VRAM_WIDTH = 1024;
constexpr int VRAM_HEIGHT = 512;

// The staging buffer of image transfers: words on the port and DMA side,
// one 16-bit pixel per halfword on the VRAM side.
union ps1GPUdata {
    uint32_t words[GPU_DATA_WORDS];
    uint16_t pixels[GPU_DATA_PIXELS];
};

struct ps1GPU {
    uint64_t ticks;   // time-stamp ticks spent inside the GPU entry points
    uint32_t gpuRead; // GPUREAD when no download is pending (GP1(10h))
    uint32_t gpuStat;
    int32_t remain; // image transfer: halfwords left; GP0 collection: packet length
    uint32_t bufIndex;
    uint32_t cmdIndex;
    uint32_t cmdBuf[GPU_CMD_WORDS];
    int32_t xferW, xferH;
    int32_t srcX, srcY;
    int32_t dstX, dstY;
    uint32_t dispX, dispY;
    uint32_t dispX1, dispX2;
    uint32_t dispY1, dispY2;
    ps1GPUdata dataBuf;
    uint16_t vram[VRAM_HEIGHT][VRAM_WIDTH]; // pixel (x, y) at vram[y][x]
    uint32_t infoTexWindow;
    uint32_t infoDrawTL;
    uint32_t infoDrawBR;
    uint32_t infoDrawOffset;
    uint32_t infoVersion;
    int32_t drawOffX, drawOffY;
    int32_t drawLeft, drawRight, drawTop, drawBottom; // inclusive on all four sides
    uint32_t texPageX, texPageY;
    uint32_t texDepth; // 0 = 4-bit, 1 = 8-bit, 2 and 3 = 15-bit
};

extern ps1GPU* gpu;
// The GPU's channel, "ps1/gpu-api.log"; packet, sprite and display code log here too.
extern LogChannel logGPU;

// The drawing surface, stored bottom-up so that it is a bottom-up bitmap as is:
// VRAM row y is memory row 511 - y. Pixels: blue 0-7, green 8-15, red 16-23,
// flag byte 24-31 (bit 31 = mask bit).
extern uint32_t surface[VRAM_HEIGHT][VRAM_WIDTH];

inline uint32_t* surfaceRow(int32_t y)
{
    return static_cast<uint32_t>(y) < VRAM_HEIGHT ? surface[VRAM_HEIGHT - 1 - y] : nullptr;
}

inline uint32_t* surfacePixel(int32_t x, int32_t y)
{
    if (static_cast<uint32_t>(x) >= VRAM_WIDTH || static_cast<uint32_t>(y) >= VRAM_HEIGHT)
        return nullptr;
    return &surface[VRAM_HEIGHT - 1 - y][x];
}

inline uint32_t vramToSurface(uint32_t p)
{
    return ((p & 0x8000) << 16) | ((p & 0x1F) << 19) | ((p << 6) & 0xF800) | ((p >> 7) & 0xF8);
}

inline uint16_t surfaceToVram(uint32_t s)
{
    return static_cast<uint16_t>(((s & 0xF8) << 7) | ((s >> 6) & 0x3E0) | ((s >> 19) & 0x1F));
}

// Display timing by (gpuStat >> 16) & 7.
extern const uint32_t gpuClockDivider[8];
extern const uint32_t gpuDisplayWidth[8];

int gpuInit();
int gpuTerm();
void gpuDumpVram();

// I/O handlers of 0x1F801810 (GP0 / GPUREAD) and 0x1F801814 (GP1 / GPUSTAT).
uint32_t ps1GPUrd32r1810(uint32_t offset);
uint32_t ps1GPUrd32r1814(uint32_t offset);
void ps1GPUwr32r1810(uint32_t offset, uint32_t value);
void ps1GPUwr32r1814(uint32_t offset, uint32_t value);

// DMA stream functions of channels 2 and 6.
void dmaLinkedList(uint32_t address);
void dmaReadDataStream(uint32_t address, uint32_t block);
void dmaWriteDataStream(uint32_t address, uint32_t block);
void dmaReverseClear(uint32_t address, uint32_t count);

// End of an upload: staged pixels to both VRAM forms.
void gpuStoreImage();
// Texture-page field of a textured polygon, applied before it is drawn.
void updateSetMode(uint32_t mode);

// Per-field entry points (display path).
void gpuDisplay();
void gpuVsync();
