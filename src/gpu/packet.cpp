// Packet handlers: drawing primitives (logged, then handed to the
// rasterizer), image transfers, the VRAM fill and the drawing environment.
#include "gpu/packet.h"

#include <algorithm>

#include "gpu/api.h"
#include "gpu/raster.h"
#include "gpu/table.h"

constexpr const char* LOG_SOURCE = "src/gpu/packet";

namespace {

using RasterEntry = void (*)(const uint32_t* packet);

int32_t lowHalf(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }
int32_t highHalf(uint32_t word) { return static_cast<int16_t>(word >> 16); }

bool isGouraudPolyline(uint32_t command) { return (command & 0xF8) == 0x58; }

// Vertex k of a primitive lies at word 1 + k * stride; its colour is the
// command word, or the word at k * stride for gouraud layouts; its texture
// coordinates follow the vertex.
struct VertexLayout {
    int stride;
    bool gouraud;
    bool textured;
};

constexpr VertexLayout FLAT = { 1, false, false };
constexpr VertexLayout FLAT_TEXTURED = { 2, false, true };
constexpr VertexLayout GOURAUD = { 2, true, false };
constexpr VertexLayout GOURAUD_TEXTURED = { 3, true, true };

void logVertices(const uint32_t* packet, int count, VertexLayout layout)
{
    for (int k = 0; k < count; k++) {
        uint32_t colour = packet[layout.gouraud ? k * layout.stride : 0] & 0xFFFFFF;
        uint32_t vertex = packet[1 + k * layout.stride];
        if (layout.textured) {
            uint32_t texture = packet[2 + k * layout.stride];
            LOG_PRINT(logGPU, "- (%06X)(%3d, %3d)(%3d, %3d)", colour, lowHalf(vertex), highHalf(vertex),
                      texture & 0xFF, (texture >> 8) & 0xFF);
        } else {
            LOG_PRINT(logGPU, "- (%06X)(%3d, %3d)", colour, lowHalf(vertex), highHalf(vertex));
        }
    }
}

void drawPrimitive(uint32_t* packet, const char* name, int vertices, VertexLayout layout, RasterEntry raster)
{
    PacketTimer timed(packet);
    LOG_PRINT(logGPU, "%s", name);
    logVertices(packet, vertices, layout);
    raster(packet);
}

void logRect(const char* name, const uint32_t* packet)
{
    LOG_PRINT(logGPU, "%s", name);
    LOG_PRINT(logGPU, "- (%06X)(%3d, %3d)(%3d, %3d)", packet[0] & 0xFFFFFF, lowHalf(packet[1]), highHalf(packet[1]),
              lowHalf(packet[2]), highHalf(packet[2]));
}

// Texture page and colour depth from the low 11 bits of a mode, when they
// differ from the status word's; true when they did.
bool setTexturePage(uint32_t mode)
{
    uint32_t bits = mode & 0x7FF;
    if ((gpu->gpuStat & 0x7FF) == bits)
        return false;
    gpu->gpuStat = (gpu->gpuStat & ~0x7FFu) | bits;
    gpu->texPageX = (bits & 15) * 64;
    gpu->texPageY = (bits & 16) * 16;
    gpu->texDepth = (bits >> 7) & 3;
    return true;
}

void logTexturePage() { LOG_PRINT(logGPU, "> TX:%04d TY:%03d TC:%02d", gpu->texPageX, gpu->texPageY, 4 << gpu->texDepth); }

int32_t signExtend(uint32_t value, int bits)
{
    uint32_t sign = 1u << (bits - 1);
    value &= (sign << 1) - 1;
    return static_cast<int32_t>(value ^ sign) - static_cast<int32_t>(sign);
}

int32_t halfwordCount(int32_t w, int32_t h) { return static_cast<int32_t>((static_cast<int64_t>(w) * h + 1) & ~1LL); }

}

int32_t polylineEnd(const uint32_t* packet, uint32_t words)
{
    bool gouraud = isGouraudPolyline(packet[0] >> 24);
    uint32_t step = gouraud ? 2 : 1;
    for (uint32_t k = step; k < words; k += step)
        if (packet[k] == POLYLINE_END)
            return static_cast<int32_t>(k);
    return -1;
}

void polylineSeal(uint32_t* packet, uint32_t words, uint32_t capacity)
{
    if (polylineEnd(packet, words) >= 0)
        return;
    uint32_t end = std::min(words, capacity - 1);
    if (isGouraudPolyline(packet[0] >> 24))
        end = std::max<uint32_t>(end & ~1u, 2);
    packet[std::max<uint32_t>(end, 1)] = POLYLINE_END;
}

void updateSetMode(uint32_t mode)
{
    if (!setTexturePage(mode))
        return;
    LOG_PRINT(logGPU, "updateSetMode(%03X)", mode & 0x7FF);
    logTexturePage();
}

void cmndClearCache(uint32_t* packet)
{
    LOG_PRINT(logGPU, "cmndClearCache()");
    ps1GPUwr32r1814(0x1814, packet[0]);
}

void cmndRect(uint32_t* packet)
{
    PacketTimer timed(packet);
    logRect("cmndRect", packet);
    uint32_t colour = rasterFlatColour(packet[0]);
    int32_t x = lowHalf(packet[1]), y = highHalf(packet[1]);
    int32_t w = lowHalf(packet[2]), h = highHalf(packet[2]);
    int32_t left = std::max(x, 0), right = std::min(x + w, VRAM_WIDTH);
    int32_t top = std::max(y, 0), bottom = std::min(y + h, VRAM_HEIGHT);
    if (left >= right)
        return;
    for (int32_t row = top; row < bottom; row++)
        std::fill(surfaceRow(row) + left, surfaceRow(row) + right, colour);
}

void primPoly3F(uint32_t* packet) { drawPrimitive(packet, "primPoly3F", 3, FLAT, rasterPoly3F); }
void primPoly4F(uint32_t* packet) { drawPrimitive(packet, "primPoly4F", 4, FLAT, rasterPoly4F); }
void primPoly3G(uint32_t* packet) { drawPrimitive(packet, "primPoly3G", 3, GOURAUD, rasterPoly3G); }
void primPoly4G(uint32_t* packet) { drawPrimitive(packet, "primPoly4G", 4, GOURAUD, rasterPoly4G); }
void primPoly3FT(uint32_t* packet) { drawPrimitive(packet, "primPoly3FT", 3, FLAT_TEXTURED, rasterPoly3FT); }
void primPoly3GT(uint32_t* packet) { drawPrimitive(packet, "primPoly3GT", 3, GOURAUD_TEXTURED, rasterPoly3GT); }
void primPoly4GT(uint32_t* packet) { drawPrimitive(packet, "primPoly4GT", 4, GOURAUD_TEXTURED, rasterPoly4GT); }
void primLineF(uint32_t* packet) { drawPrimitive(packet, "primLineF", 2, FLAT, rasterLineF); }
void primLineG(uint32_t* packet) { drawPrimitive(packet, "primLineG", 2, GOURAUD, rasterLineG); }
void primDotF(uint32_t* packet) { drawPrimitive(packet, "primDotF", 1, FLAT, rasterDot); }
void primRect16x16(uint32_t* packet) { drawPrimitive(packet, "primRect16x16", 1, FLAT, rasterRect16); }

void primPoly4FT(uint32_t* packet)
{
    PacketTimer timed(packet);
    uint32_t clut = packet[2] >> 16;
    uint32_t page = packet[4] >> 16;
    LOG_PRINT(logGPU, "primPoly4FT");
    LOG_PRINT(logGPU, "- TP%02d(%3d, %3d) CL(%3d, %3d)", 4 << ((page >> 7) & 3), (page & 15) * 64, (page & 16) * 16,
              (clut & 63) * 16, clut >> 6);
    logVertices(packet, 4, FLAT_TEXTURED);
    rasterPoly4FT(packet);
}

void primRect(uint32_t* packet)
{
    PacketTimer timed(packet);
    logRect("primRect", packet);
    rasterRect(packet);
}

void dataSendImage(uint32_t* packet)
{
    PacketTimer timed(packet);
    gpu->dstX = static_cast<int32_t>(packet[1] & 0x3FF);
    gpu->dstY = static_cast<int32_t>((packet[1] >> 16) & 0x1FF);
    gpu->xferW = lowHalf(packet[2]);
    gpu->xferH = highHalf(packet[2]);
    gpu->remain = halfwordCount(gpu->xferW, gpu->xferH);
    gpu->gpuStat &= ~GPU_STAT_COMMAND;
    gpu->bufIndex = 0;
    LOG_PRINT(logGPU, "dataSendImage(%d, %d)(%d, %d)", gpu->dstX, gpu->dstY, gpu->xferW, gpu->xferH);
}

void dataCopyImage(uint32_t* packet)
{
    PacketTimer timed(packet);
    gpu->srcX = lowHalf(packet[1]);
    gpu->srcY = highHalf(packet[1]);
    gpu->xferW = lowHalf(packet[2]);
    gpu->xferH = highHalf(packet[2]);
    gpu->remain = halfwordCount(gpu->xferW, gpu->xferH);
    gpu->gpuStat |= GPU_STAT_DOWNLOAD;
    gpu->bufIndex = 0;
    LOG_PRINT(logGPU, "dataCopyImage(%d, %d)(%d, %d)", gpu->srcX, gpu->srcY, gpu->xferW, gpu->xferH);
    // Staged whole now; columns past 1023 wrap, and only what fits the
    // staging buffer is staged.
    int32_t w = gpu->xferW;
    for (int32_t r = 0; w > 0 && r < gpu->xferH && static_cast<int64_t>(r) * w < GPU_DATA_PIXELS; r++) {
        const uint32_t* row = surfaceRow(gpu->srcY + r);
        if (!row)
            continue;
        int32_t columns = static_cast<int32_t>(std::min<int64_t>(w, GPU_DATA_PIXELS - static_cast<int64_t>(r) * w));
        uint16_t* staged = &gpu->dataBuf.pixels[r * w];
        for (int32_t c = 0; c < columns; c++)
            staged[c] = surfaceToVram(row[(gpu->srcX + c) & (VRAM_WIDTH - 1)]);
    }
}

void dataMoveImage(uint32_t* packet)
{
    PacketTimer timed(packet);
    gpu->srcX = lowHalf(packet[1]);
    gpu->srcY = highHalf(packet[1]);
    gpu->dstX = static_cast<int32_t>(packet[2] & 0x3FF);
    gpu->dstY = static_cast<int32_t>((packet[2] >> 16) & 0x1FF);
    gpu->xferW = lowHalf(packet[3]);
    gpu->xferH = highHalf(packet[3]);
    LOG_PRINT(logGPU, "dataMoveImage(%d, %d)(%d, %d)(%d, %d)", gpu->srcX, gpu->srcY, gpu->dstX, gpu->dstY, gpu->xferW,
              gpu->xferH);
    // Pixel by pixel, so an overlapping move reads what it has just written;
    // columns past 1023 wrap in both forms.
    for (int32_t r = 0; r < gpu->xferH; r++) {
        int32_t sy = gpu->srcY + r, dy = gpu->dstY + r;
        uint32_t* from = surfaceRow(sy);
        uint32_t* to = surfaceRow(dy);
        if (!from || !to)
            continue;
        for (int32_t c = 0; c < gpu->xferW; c++) {
            int32_t sx = (gpu->srcX + c) & (VRAM_WIDTH - 1);
            int32_t dx = (gpu->dstX + c) & (VRAM_WIDTH - 1);
            to[dx] = from[sx];
            gpu->vram[dy][dx] = gpu->vram[sy][sx];
        }
    }
}

void drawSetMode(uint32_t* packet)
{
    PacketTimer timed(packet);
    if (!setTexturePage(packet[0]))
        return;
    LOG_PRINT(logGPU, "drawSetMode(%03X)", packet[0] & 0x7FF);
    logTexturePage();
}

void textSetWindow(uint32_t* packet)
{
    PacketTimer timed(packet);
    uint32_t v = packet[0];
    gpu->infoTexWindow = v & 0xFFFFFF;
    LOG_PRINT(logGPU, "textSetWindow[%06X](%d, %d)(%d, %d)", v & 0xFFFFFF, ((v >> 10) & 31) * 8, ((v >> 15) & 31) * 8,
              256 - (v & 31) * 8, 256 - ((v >> 5) & 31) * 8);
}

void drawTL(uint32_t* packet)
{
    PacketTimer timed(packet);
    gpu->infoDrawTL = packet[0] & 0xFFFFFF;
    gpu->drawLeft = static_cast<int32_t>(packet[0] & 0x3FF);
    gpu->drawTop = static_cast<int32_t>((packet[0] >> 10) & 0x3FF);
    LOG_PRINT(logGPU, "drawTL(%03d, %03d)", gpu->drawTop, gpu->drawLeft);
}

void drawBR(uint32_t* packet)
{
    PacketTimer timed(packet);
    gpu->infoDrawBR = packet[0] & 0xFFFFFF;
    gpu->drawRight = static_cast<int32_t>(packet[0] & 0x3FF);
    gpu->drawBottom = static_cast<int32_t>((packet[0] >> 10) & 0x3FF);
    LOG_PRINT(logGPU, "drawBR(%03d, %03d)", gpu->drawBottom, gpu->drawRight);
}

void drawXY(uint32_t* packet)
{
    PacketTimer timed(packet);
    gpu->infoDrawOffset = packet[0] & 0xFFFFFF;
    gpu->drawOffX = signExtend(packet[0], 11);
    gpu->drawOffY = signExtend(packet[0] >> 11, 10);
    LOG_PRINT(logGPU, "drawXY(%03d, %03d)", gpu->drawOffX, gpu->drawOffY);
}

void drawSetMask(uint32_t* packet)
{
    PacketTimer timed(packet);
    gpu->gpuStat = (gpu->gpuStat & ~(3u << 11)) | ((packet[0] & 3) << 11);
    LOG_PRINT(logGPU, "drawSetMask(%0X)", packet[0] & 3);
}
