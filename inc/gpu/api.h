#pragma once

// The GPU's record and entry points: the GP0/GP1 ports, the DMA stream
// functions of channels 2 and 6, the two forms of video memory and the
// register fields of the status word.
#include <array>
#include <cstdint>

#include "gen/field.h"
#include "gen/log.h"
#include "gpu/display.h"
#include "gpu/table.h"

// Fields of the status word (GPUSTAT). Bits 0-10 are the draw mode as
// GP0(E1h) and the texture page of textured polygons set it; bits 16-22 the
// display mode GP1(08h) sets.
constexpr RegField GPU_STAT_DRAW_MODE { 0, 11 };
constexpr RegField GPU_STAT_PAGE_X { 0, 4 };    // texture page x / 64
constexpr RegField GPU_STAT_PAGE_Y { 4 };       // texture page y / 256
constexpr RegField GPU_STAT_SEMI_MODE { 5, 2 }; // semi-transparency of dots, rectangles, lines and sprites
constexpr RegField GPU_STAT_PAGE_DEPTH { 7, 2 }; // 0 = 4-bit, 1 = 8-bit, 2 and 3 = 15-bit
constexpr RegField GPU_STAT_MASK_BITS { 11, 2 }; // set and check mask bits, GP0(E6h)
constexpr RegField GPU_STAT_DISPLAY_TIMING { 16, 3 }; // index of gpuClockDivider and gpuDisplayWidth
constexpr RegField GPU_STAT_WIDTH_368 { 16 };    // GP1(08h) bit 6
constexpr RegField GPU_STAT_DISPLAY_MODE { 17, 6 }; // GP1(08h) bits 0-5
constexpr RegField GPU_STAT_DOUBLE_HEIGHT { 19 }; // 480 lines, with interlace
constexpr RegField GPU_STAT_PAL { 20 };
constexpr RegField GPU_STAT_DEPTH24 { 21 };
constexpr RegField GPU_STAT_INTERLACE { 22 };
constexpr RegField GPU_STAT_DISABLED { 23 }; // display disabled
// Bits 25-28 and 31 are computed when the status is read (gpuStatus).
constexpr RegField GPU_STAT_DMA_REQUEST { 25 };   // follows the DMA direction
constexpr RegField GPU_STAT_READY_COMMAND { 26 }; // no packet or upload is being collected
constexpr RegField GPU_STAT_DOWNLOAD { 27 };      // a VRAM-to-CPU transfer has words left
constexpr RegField GPU_STAT_READY_DMA { 28 };     // a DMA block can be taken
constexpr RegField GPU_STAT_DMA_DIRECTION { 29, 2 };
constexpr RegField GPU_STAT_ODD { 31 };
constexpr uint32_t GPU_STAT_RESET = 0x14802000;
// DMA directions of GP1(04h).
constexpr uint32_t GPU_DMA_OFF = 0;
constexpr uint32_t GPU_DMA_FIFO = 1;
constexpr uint32_t GPU_DMA_TO_GPU = 2;
constexpr uint32_t GPU_DMA_FROM_GPU = 3;

// Fields of the GP1 display mode word, GP1(08h).
constexpr RegField GP1_MODE_LOW { 0, 6 };
constexpr RegField GP1_MODE_WIDTH_368 { 6 };

constexpr int GPU_CMD_WORDS = 16;
constexpr int VRAM_WIDTH = 1024;
constexpr int VRAM_HEIGHT = 512;
// A linked-list packet that does not lie whole in one page's backing is
// gathered into the record's listGather.
constexpr uint32_t LIST_GATHER_WORDS = 1024;

// An image transfer's walk over its rectangle: pixels go to or come from
// VRAM as the words arrive, wrapping at its edges.
struct ImageCursor {
    int32_t column, row;
    bool active; // an upload: GP0 words are pixels, not packets
};

// One scanline of the span table. "Empty" is xMin = 1023, xMax = -1024.
struct SpanRow {
    int32_t colourL, colourR;  // gouraud colour at the ends, surface order
    int32_t xMin, xMax;        // leftmost and rightmost x walked on the row
    int32_t uL, uR;            // texture u at the ends, 16.16
    int32_t vL, vR;            // texture v at the ends, 16.16
};

constexpr int SPAN_ROWS = 513;

// Columns from .. to - 1 of a row: those the first triangle of a
// quadrilateral drew, or those of the surface to bring up to date.
struct SpanDrawn {
    int32_t from, to;
};

// What the span fill does with the rows of a semi-transparent
// quadrilateral's two triangles: the second skips what the first drew, so
// that no pixel is blended twice.
enum SpanQuadPass : uint32_t { SPAN_QUAD_NONE, SPAN_QUAD_FIRST, SPAN_QUAD_SECOND };
constexpr int32_t SPAN_EMPTY_MIN = 1023;
constexpr int32_t SPAN_EMPTY_MAX = -1024;

// The display side's state: the vertical syncs seen, the fields displayed
// and the area presented last.
struct ps1GPUdisplay {
    uint64_t vsyncCycles; // cycles at the previous vertical sync
    uint32_t vsyncCount;
    uint32_t fields; // fields displayed since displayStartRun
    DisplayArea shown;
};

struct ps1GPU {
    uint64_t ticks;   // time-stamp ticks spent inside the GPU entry points
    uint32_t gpuRead; // GPUREAD when no download is pending (GP1(10h))
    uint32_t gpuStat; // the stored bits; gpuStatus() adds the computed ones
    int32_t remain; // image transfer: halfwords left; GP0 collection: packet length
    ImageCursor upload;
    ImageCursor download;
    uint32_t cmdIndex;
    uint32_t cmdBuf[GPU_CMD_WORDS];
    int32_t xferW, xferH;
    int32_t srcX, srcY;
    int32_t dstX, dstY;
    uint32_t dispX, dispY;
    uint32_t dispX1, dispX2;
    uint32_t dispY1, dispY2;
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
    uint32_t drawModeWord; // the last GP0(E1h) parameter: dithering and the rectangle flips
    // Per GP0 command byte: length in words (packetSkip shortens a skipped
    // command to one word), packets dispatched, handler ticks.
    std::array<uint32_t, 256> packetLength;
    std::array<uint32_t, 256> packetCount;
    std::array<uint64_t, 256> packetTicks;
    // GP1 commands ignored, per command byte.
    std::array<uint32_t, 256> gp1Ignored;
    uint32_t listGather[LIST_GATHER_WORDS];
    ps1GPUdisplay display;
    // The polygon rasterizer's span table. spanTop and spanBottom: rows
    // touched by the polygon last walked, crossed (512, 0) at reset.
    SpanRow spanTable[SPAN_ROWS];
    int32_t spanTop;
    int32_t spanBottom;
    // The columns the first triangle of a quadrilateral drew, rows
    // drawnTop .. drawnBottom - 1.
    SpanQuadPass spanQuad;
    SpanDrawn spanDrawn[SPAN_ROWS];
    int32_t drawnTop, drawnBottom;
    // VRAM rows the edge walkers have visited: the measure of their work,
    // which the walk's length outside VRAM does not add to.
    uint64_t spanEdgeVisits;
    // Columns from .. to - 1 of each row of the surface behind the 16-bit
    // form, which the console's rules draw into (accurateSurfaceSync brings
    // them up to date); none where from >= to.
    SpanDrawn surfaceStale[VRAM_HEIGHT];
    uint8_t surfaceStaleAny;
    // The drawing surface, stored bottom-up so that it is a bottom-up bitmap
    // as is: VRAM row y is memory row 511 - y. Pixels: blue 0-7, green 8-15,
    // red 16-23, flag byte 24-31 (bit 31 = mask bit).
    uint32_t surface[VRAM_HEIGHT][VRAM_WIDTH];
};

extern ps1GPU* gpu;
// The GPU's channel, "ps1/gpu-api.log"; packet, sprite and display code log here too.
extern LogChannel logGPU;

inline uint32_t* surfaceRow(int32_t y)
{
    return static_cast<uint32_t>(y) < VRAM_HEIGHT ? gpu->surface[VRAM_HEIGHT - 1 - y] : nullptr;
}

inline uint32_t* surfacePixel(int32_t x, int32_t y)
{
    if (static_cast<uint32_t>(x) >= VRAM_WIDTH || static_cast<uint32_t>(y) >= VRAM_HEIGHT)
        return nullptr;
    return &gpu->surface[VRAM_HEIGHT - 1 - y][x];
}

inline uint32_t vramToSurface(uint32_t p)
{
    return ((p & 0x8000) << 16) | ((p & 0x1F) << 19) | ((p << 6) & 0xF800) | ((p >> 7) & 0xF8);
}

inline uint16_t surfaceToVram(uint32_t s)
{
    return static_cast<uint16_t>(((s & 0xF8) << 7) | ((s >> 6) & 0x3E0) | ((s >> 19) & 0x1F));
}

int gpuInit();
int gpuTerm();
void gpuDumpVram();

// I/O handlers of 0x1F801810 (GP0 / GPUREAD) and 0x1F801814 (GP1 / GPUSTAT).
uint32_t ps1GPUrd32r1810(uint32_t offset);
uint32_t ps1GPUrd32r1814(uint32_t offset);
// GPUSTAT as a read sees it, and its bit 25: the GPU asks for a DMA block.
uint32_t gpuStatus();
bool gpuDmaRequest();
void ps1GPUwr32r1810(uint32_t offset, uint32_t value);
void ps1GPUwr32r1814(uint32_t offset, uint32_t value);
// GP1(01h), also reached through GP0(01h): the collection buffer emptied,
// GP0 back to taking packets.
void gpuClearCommandBuffer();

// DMA stream functions of channels 2 and 6. The list answers its end marker.
uint32_t dmaLinkedList(uint32_t address);
void dmaReadDataStream(uint32_t address, uint32_t block);
void dmaWriteDataStream(uint32_t address, uint32_t block);
void dmaReverseClear(uint32_t address, uint32_t count);

// Image transfers: the transfer rectangle's size as the console takes it
// (1-1024 x 1-512), the start of an upload and of a download.
int32_t gpuImageWidth(uint32_t size);
int32_t gpuImageHeight(uint32_t size);
void gpuStartUpload();
void gpuStartDownload();

// Per-field entry points (display path).
void gpuDisplay();
void gpuVsync();
