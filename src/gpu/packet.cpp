// Packet handlers: drawing primitives (logged, then handed to the
// rasterizer), polylines from a list and from the port, image transfers, the
// VRAM fill and the drawing environment.
#include "gpu/packet.h"

#include <algorithm>
#include <cstring>

#include "app/settings.h"
#include "gen/logfmt.h"
#include "gpu/api.h"
#include "gpu/gui/vram.h"
#include "gpu/raster/accurate.h"
#include "gpu/raster/line.h"
#include "gpu/raster/pixel.h"
#include "gpu/raster/polygon.h"
#include "gpu/raster/rect.h"
#include "gpu/table.h"

constexpr const char* LOG_SOURCE = "src/gpu/packet";

namespace {

using RasterEntry = void (*)(const uint32_t* packet);

int32_t lowHalf(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }
int32_t highHalf(uint32_t word) { return static_cast<int16_t>(word >> 16); }

// Fields of the drawing environment packets GP0(E3h) to GP0(E6h).
constexpr RegField AREA_X { 0, 10 };
constexpr RegField AREA_Y { 10, 10 };
constexpr RegField OFFSET_X { 0, 11 };
constexpr RegField OFFSET_Y { 11, 10 };
constexpr RegField MASK_SETTING { 0, 2 };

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
        uint32_t colour = WORD_COLOUR.get(packet[layout.gouraud ? k * layout.stride : 0]);
        uint32_t vertex = packet[1 + k * layout.stride];
        // "- (%06X)(%3d, %3d)", then "(%3d, %3d)" of the texture coordinates.
        LogText line;
        line.put("- (").hex(colour, 6).put(")(").dec(lowHalf(vertex), 3).put(", ").dec(highHalf(vertex), 3).put(")");
        if (layout.textured) {
            uint32_t texture = packet[2 + k * layout.stride];
            line.put("(").dec(static_cast<int32_t>(TEXTURE_U.get(texture)), 3).put(", ");
            line.dec(static_cast<int32_t>(TEXTURE_V.get(texture)), 3).put(")");
        }
        LOG_TEXT(logGPU, line);
    }
}

// A textured polygon's page (in its second texture word) becomes the drawing
// mode's before it is drawn.
void applyPolygonPage(const uint32_t* packet, VertexLayout layout)
{
    updateSetMode(TEXTURE_EXTRA.get(packet[2 + layout.stride]));
    vramNoteClut(TEXTURE_EXTRA.get(packet[2]));
}

void drawPrimitive(uint32_t* packet, const char* name, int vertices, VertexLayout layout, RasterEntry raster)
{
    TickScope timed(packetTicksOf(packet));
    logPrintText(logGPU, LOG_SOURCE, __LINE__, name, strlen(name));
    logVertices(packet, vertices, layout);
    if (layout.textured)
        applyPolygonPage(packet, layout);
    raster(packet);
}

void logRect(const char* name, const uint32_t* packet)
{
    logPrintText(logGPU, LOG_SOURCE, __LINE__, name, strlen(name));
    // "- (%06X)(%3d, %3d)(%3d, %3d)"
    LogText line;
    line.put("- (").hex(WORD_COLOUR.get(packet[0]), 6).put(")(").dec(lowHalf(packet[1]), 3).put(", ");
    line.dec(highHalf(packet[1]), 3).put(")(").dec(lowHalf(packet[2]), 3).put(", ").dec(highHalf(packet[2]), 3).put(")");
    LOG_TEXT(logGPU, line);
}

// Texture page and colour depth from the low 11 bits of a mode, when they
// differ from the status word's; true when they did.
bool setTexturePage(uint32_t mode)
{
    uint32_t bits = GPU_STAT_DRAW_MODE.get(mode);
    if (GPU_STAT_DRAW_MODE.get(gpu->gpuStat) == bits)
        return false;
    GPU_STAT_DRAW_MODE.set(gpu->gpuStat, bits);
    gpu->texPageX = GPU_STAT_PAGE_X.get(bits) * 64;
    gpu->texPageY = GPU_STAT_PAGE_Y.get(bits) * 256;
    gpu->texDepth = GPU_STAT_PAGE_DEPTH.get(bits);
    return true;
}

// "> TX:%04d TY:%03d TC:%02d"
void logTexturePage()
{
    LogText line;
    line.put("> TX:").decZero(static_cast<int32_t>(gpu->texPageX), 4).put(" TY:");
    line.decZero(static_cast<int32_t>(gpu->texPageY), 3).put(" TC:").decZero(4 << gpu->texDepth, 2);
    LOG_TEXT(logGPU, line);
}

int32_t signExtend(uint32_t value, uint32_t bits)
{
    uint32_t sign = 1u << (bits - 1);
    value &= (sign << 1) - 1;
    return static_cast<int32_t>(value ^ sign) - static_cast<int32_t>(sign);
}


// Most words a polyline may span: a linked-list node carries at most 255
// words after its header, and the list walker adds one for the end word.
constexpr uint32_t POLYLINE_MAX_WORDS = 256;

void logVertex(uint32_t colour, uint32_t vertex)
{
    // "- (%06X)(%3d, %3d)"
    LogText line;
    line.put("- (").hex(colour & 0xFFFFFF, 6).put(")(").dec(lowHalf(vertex), 3).put(", ").dec(highHalf(vertex), 3).put(")");
    LOG_TEXT(logGPU, line);
}


// A polyline fed through the port keeps in the collection buffer only what
// its next segment needs: the command word, the colour and vertex the
// segment starts from, a colour waiting for its vertex, and the count of
// vertices so far. The collection index says what the next word is.
enum PortSlot : uint32_t { PORT_COMMAND, PORT_COLOUR, PORT_VERTEX, PORT_NEXT_COLOUR, PORT_VERTICES };
enum PortState : uint32_t {
    PORT_DONE = 0,
    PORT_FIRST_VERTEX = 1, // the vertex the polyline starts at
    PORT_END_OR_NEXT = 2,  // the end word, or the next vertex (flat) or colour (gouraud)
    PORT_NEXT_VERTEX = 3,  // gouraud: the vertex of the colour just taken
};

// The vertex just arrived: logged, joined to the previous one, kept.
void portVertex(uint32_t* buf, uint32_t colour, uint32_t vertex)
{
    uint32_t command = buf[PORT_COMMAND];
    logVertex(colour, vertex);
    if (buf[PORT_VERTICES] > 0) {
        if (isGouraudPolyline(command >> 24))
            rasterLineG(command, buf[PORT_COLOUR], buf[PORT_VERTEX], colour, vertex);
        else
            rasterLineF(command, buf[PORT_VERTEX], vertex);
    }
    buf[PORT_COLOUR] = colour;
    buf[PORT_VERTEX] = vertex;
    if (buf[PORT_VERTICES] < UINT32_MAX / 2)
        buf[PORT_VERTICES]++;
}


// The console's fill: x down to a multiple of 16, the width up to one (at
// most 1024), nine bits of y and height, wrapping at VRAM's edges, into both
// forms; the mask bits do not apply.
void fillAccurate(const uint32_t* packet, uint32_t colour)
{
    int32_t x = static_cast<int32_t>(packet[1] & 0x3F0), y = static_cast<int32_t>((packet[1] >> 16) & 0x1FF);
    int32_t width = static_cast<int32_t>(((packet[2] & 0x3FF) + 15) & ~15u);
    int32_t height = static_cast<int32_t>((packet[2] >> 16) & 0x1FF);
    uint16_t halfword = surfaceToVram(colour);
    for (int32_t r = 0; r < height; r++) {
        int32_t row = (y + r) & (VRAM_HEIGHT - 1);
        for (int32_t c = 0; c < width; c++) {
            int32_t column = (x + c) & (VRAM_WIDTH - 1);
            gpu->vram[row][column] = halfword;
            surfaceRow(row)[column] = colour;
        }
    }
}

// The console's move: each source row read whole before it is written, rows
// from the top, columns and rows wrapping at VRAM's edges, the mask bits on
// every halfword written.
void moveImageAccurate()
{
    int32_t width = gpu->xferW & (VRAM_WIDTH - 1), height = gpu->xferH & (VRAM_HEIGHT - 1);
    if (width == 0)
        width = VRAM_WIDTH;
    if (height == 0)
        height = VRAM_HEIGHT;
    uint16_t line[VRAM_WIDTH];
    for (int32_t r = 0; r < height; r++) {
        int32_t sy = (gpu->srcY + r) & (VRAM_HEIGHT - 1), dy = (gpu->dstY + r) & (VRAM_HEIGHT - 1);
        for (int32_t c = 0; c < width; c++)
            line[c] = gpu->vram[sy][(gpu->srcX + c) & (VRAM_WIDTH - 1)];
        uint32_t* to = surfaceRow(dy);
        for (int32_t c = 0; c < width; c++) {
            int32_t dx = (gpu->dstX + c) & (VRAM_WIDTH - 1);
            int32_t p = accurateMasked(gpu->vram[dy][dx], line[c]);
            if (p < 0)
                continue;
            gpu->vram[dy][dx] = static_cast<uint16_t>(p);
            to[dx] = vramToSurface(static_cast<uint32_t>(p));
        }
    }
}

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
    LOG_PRINT(logGPU, "updateSetMode(%03X)", GPU_STAT_DRAW_MODE.get(mode));
    logTexturePage();
}

void cmndClearCache(uint32_t*)
{
    LOG_PRINT(logGPU, "cmndClearCache()");
    gpuClearCommandBuffer();
}

void cmndRect(uint32_t* packet)
{
    TickScope timed(packetTicksOf(packet));
    logRect("cmndRect", packet);
    uint32_t colour = rasterFlatColour(packet[0]);
    if (settings.accurate) {
        fillAccurate(packet, colour);
        return;
    }
    int32_t x = lowHalf(packet[1]), y = highHalf(packet[1]);
    int32_t w = lowHalf(packet[2]), h = highHalf(packet[2]);
    int32_t left = std::max(x, 0), right = std::min(x + w, VRAM_WIDTH);
    int32_t top = std::max(y, 0), bottom = std::min(y + h, VRAM_HEIGHT);
    if (left >= right)
        return;
    for (int32_t row = top; row < bottom; row++)
        rasterStoreRun(surfaceRow(row) + left, right - left, colour);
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

void primRect8x8(uint32_t* packet) { drawPrimitive(packet, "primRect8x8", 1, FLAT, rasterRect8); }

void primPoly4FT(uint32_t* packet)
{
    TickScope timed(packetTicksOf(packet));
    uint32_t clut = TEXTURE_EXTRA.get(packet[2]);
    uint32_t page = TEXTURE_EXTRA.get(packet[4]);
    LOG_PRINT(logGPU, "primPoly4FT");
    // "- TP%02d(%3d, %3d) CL(%3d, %3d)"
    LogText line;
    line.put("- TP").decZero(static_cast<int32_t>(4u << GPU_STAT_PAGE_DEPTH.get(page)), 2).put("(");
    line.dec(static_cast<int32_t>(GPU_STAT_PAGE_X.get(page) * 64), 3).put(", ");
    line.dec(static_cast<int32_t>(GPU_STAT_PAGE_Y.get(page) * 256), 3).put(") CL(");
    line.dec(static_cast<int32_t>(CLUT_X.get(clut) * 16), 3).put(", ").dec(static_cast<int32_t>(CLUT_Y.get(clut)), 3).put(")");
    LOG_TEXT(logGPU, line);
    logVertices(packet, 4, FLAT_TEXTURED);
    applyPolygonPage(packet, FLAT_TEXTURED);
    rasterPoly4FT(packet);
}

void primRect(uint32_t* packet)
{
    TickScope timed(packetTicksOf(packet));
    logRect("primRect", packet);
    rasterRect(packet);
}

void dataSendImage(uint32_t* packet)
{
    TickScope timed(packetTicksOf(packet));
    gpu->dstX = static_cast<int32_t>(IMAGE_X.get(packet[1]));
    gpu->dstY = static_cast<int32_t>(IMAGE_Y.get(packet[1]));
    gpu->xferW = gpuImageWidth(packet[2]);
    gpu->xferH = gpuImageHeight(packet[2]);
    gpuStartUpload();
    LOG_PRINT(logGPU, "dataSendImage(%d, %d)(%d, %d)", gpu->dstX, gpu->dstY, gpu->xferW, gpu->xferH);
}

// The pixels are read from VRAM as GPUREAD asks for them; columns and rows
// past the edges wrap.
void dataCopyImage(uint32_t* packet)
{
    TickScope timed(packetTicksOf(packet));
    gpu->srcX = static_cast<int32_t>(IMAGE_X.get(packet[1]));
    gpu->srcY = static_cast<int32_t>(IMAGE_Y.get(packet[1]));
    gpu->xferW = gpuImageWidth(packet[2]);
    gpu->xferH = gpuImageHeight(packet[2]);
    LOG_PRINT(logGPU, "dataCopyImage(%d, %d)(%d, %d)", gpu->srcX, gpu->srcY, gpu->xferW, gpu->xferH);
    gpuStartDownload();
}

void dataMoveImage(uint32_t* packet)
{
    TickScope timed(packetTicksOf(packet));
    gpu->srcX = lowHalf(packet[1]);
    gpu->srcY = highHalf(packet[1]);
    gpu->dstX = static_cast<int32_t>(IMAGE_X.get(packet[2]));
    gpu->dstY = static_cast<int32_t>(IMAGE_Y.get(packet[2]));
    gpu->xferW = lowHalf(packet[3]);
    gpu->xferH = highHalf(packet[3]);
    LOG_PRINT(logGPU, "dataMoveImage(%d, %d)(%d, %d)(%d, %d)", gpu->srcX, gpu->srcY, gpu->dstX, gpu->dstY, gpu->xferW,
              gpu->xferH);
    if (settings.accurate) {
        moveImageAccurate();
        return;
    }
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
    TickScope timed(packetTicksOf(packet));
    gpu->drawModeWord = WORD_COLOUR.get(packet[0]);
    if (!setTexturePage(packet[0]))
        return;
    LOG_PRINT(logGPU, "drawSetMode(%03X)", GPU_STAT_DRAW_MODE.get(packet[0]));
    logTexturePage();
}

void textSetWindow(uint32_t* packet)
{
    TickScope timed(packetTicksOf(packet));
    uint32_t v = packet[0];
    gpu->infoTexWindow = WORD_COLOUR.get(v);
    LOG_PRINT(logGPU, "textSetWindow[%06X](%d, %d)(%d, %d)", WORD_COLOUR.get(v), WINDOW_OFFSET_X.get(v) * 8,
              WINDOW_OFFSET_Y.get(v) * 8, 256 - WINDOW_MASK_X.get(v) * 8, 256 - WINDOW_MASK_Y.get(v) * 8);
}

void drawTL(uint32_t* packet)
{
    TickScope timed(packetTicksOf(packet));
    gpu->infoDrawTL = WORD_COLOUR.get(packet[0]);
    gpu->drawLeft = static_cast<int32_t>(AREA_X.get(packet[0]));
    gpu->drawTop = static_cast<int32_t>(AREA_Y.get(packet[0]));
    LOG_PRINT(logGPU, "drawTL(%03d, %03d)", gpu->drawTop, gpu->drawLeft);
}

void drawBR(uint32_t* packet)
{
    TickScope timed(packetTicksOf(packet));
    gpu->infoDrawBR = WORD_COLOUR.get(packet[0]);
    gpu->drawRight = static_cast<int32_t>(AREA_X.get(packet[0]));
    gpu->drawBottom = static_cast<int32_t>(AREA_Y.get(packet[0]));
    LOG_PRINT(logGPU, "drawBR(%03d, %03d)", gpu->drawBottom, gpu->drawRight);
}

void drawXY(uint32_t* packet)
{
    TickScope timed(packetTicksOf(packet));
    gpu->infoDrawOffset = WORD_COLOUR.get(packet[0]);
    gpu->drawOffX = signExtend(OFFSET_X.get(packet[0]), OFFSET_X.width);
    gpu->drawOffY = signExtend(OFFSET_Y.get(packet[0]), OFFSET_Y.width);
    LOG_PRINT(logGPU, "drawXY(%03d, %03d)", gpu->drawOffX, gpu->drawOffY);
}

void drawSetMask(uint32_t* packet)
{
    TickScope timed(packetTicksOf(packet));
    GPU_STAT_MASK_BITS.set(gpu->gpuStat, MASK_SETTING.get(packet[0]));
    LOG_PRINT(logGPU, "drawSetMask(%0X)", MASK_SETTING.get(packet[0]));
}

uint32_t primLinePF(uint32_t* packet, uint32_t available)
{
    TickScope timed(packetTicksOf(packet));
    uint32_t command = packet[0];
    LOG_PRINT(logGPU, "primLinePF");
    int limit = static_cast<int>(std::min<uint32_t>(available, POLYLINE_MAX_WORDS));
    int n = 0;
    while (n + 1 < limit && packet[n + 1] != POLYLINE_END) {
        logVertex(command, packet[n + 1]);
        if (n > 0)
            rasterLineF(command, packet[n], packet[n + 1]);
        ++n;
    }
    // Command word, vertices and the end word.
    return static_cast<uint32_t>(std::min(n + 2, limit));
}

uint32_t primLinePG(uint32_t* packet, uint32_t available)
{
    TickScope timed(packetTicksOf(packet));
    uint32_t command = packet[0];
    LOG_PRINT(logGPU, "primLinePG");
    int limit = static_cast<int>(std::min<uint32_t>(available, POLYLINE_MAX_WORDS));
    int n = 0;
    // Pair k is (colour, vertex) at words 2k and 2k + 1; the first colour is
    // the command word, so only later colour positions can end the line.
    while (2 * n + 1 < limit && (n == 0 || packet[2 * n] != POLYLINE_END)) {
        logVertex(packet[2 * n], packet[2 * n + 1]);
        if (n > 0)
            rasterLineG(command, packet[2 * n - 2], packet[2 * n - 1], packet[2 * n], packet[2 * n + 1]);
        ++n;
    }
    return static_cast<uint32_t>(std::min(2 * n + 1, limit));
}

uint32_t polylinePortStart(uint32_t* buf, uint32_t command)
{
    TickScope timed(packetTicksOf(&command));
    LOG_PRINT(logGPU, isGouraudPolyline(command >> 24) ? "primLinePG" : "primLinePF");
    buf[PORT_COMMAND] = command;
    buf[PORT_COLOUR] = command;
    buf[PORT_VERTICES] = 0;
    return PORT_FIRST_VERTEX;
}

uint32_t polylinePortWord(uint32_t* buf, uint32_t state, uint32_t word)
{
    TickScope timed(packetTicksOf(buf));
    bool gouraud = isGouraudPolyline(buf[PORT_COMMAND] >> 24);
    switch (state) {
    case PORT_FIRST_VERTEX:
        // A flat polyline may end before its first vertex; a gouraud one's
        // first colour is the command word, so its first word is a vertex.
        if (!gouraud && word == POLYLINE_END)
            return PORT_DONE;
        portVertex(buf, buf[PORT_COMMAND], word);
        return PORT_END_OR_NEXT;
    case PORT_END_OR_NEXT:
        if (word == POLYLINE_END)
            return PORT_DONE;
        if (gouraud) {
            buf[PORT_NEXT_COLOUR] = word;
            return PORT_NEXT_VERTEX;
        }
        portVertex(buf, buf[PORT_COMMAND], word);
        return PORT_END_OR_NEXT;
    default:
        portVertex(buf, buf[PORT_NEXT_COLOUR], word);
        return PORT_END_OR_NEXT;
    }
}
