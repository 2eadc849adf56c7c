#include <algorithm>

#include "gpu/packet.h"
#include "gpu/raster.h"
#include "gpu/table.h"

// The polyline handlers are packet handlers and log under the packet decoder's name.
constexpr const char* LOG_SOURCE = "src/gpu/packet";

namespace {

// Most words a polyline may span outside cmdBuf: a linked-list node carries
// at most 255 words after its header.
constexpr int POLYLINE_MAX_WORDS = 256;

// Words readable from the packet: to the end of cmdBuf when it was collected
// through the port, otherwise the most a list node can hold. A polyline
// without its end word stops there instead of reading on.
int polylineWords(const uint32_t* packet)
{
    const uint32_t* buf = gpu->cmdBuf;
    if (packet >= buf && packet < buf + GPU_CMD_WORDS)
        return static_cast<int>(buf + GPU_CMD_WORDS - packet);
    return POLYLINE_MAX_WORDS;
}

void logVertex(uint32_t colour, uint32_t vertex)
{
    LOG_PRINT(logGPU, "- (%06X)(%3d, %3d)", colour & 0xFFFFFF, static_cast<int16_t>(vertex & 0xFFFF),
              static_cast<int16_t>(vertex >> 16));
}

// The console draws no line longer than its reach on either axis.
bool withinReach(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    return std::abs(x1 - x0) <= RASTER_REACH_X && std::abs(y1 - y0) <= RASTER_REACH_Y;
}

bool isGouraud(uint32_t command) { return (command >> 24 & 0xF8) == 0x58; }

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
        if (isGouraud(command))
            rasterLineG(command, buf[PORT_COLOUR], buf[PORT_VERTEX], colour, vertex);
        else
            rasterLineF(command, buf[PORT_VERTEX], vertex);
    }
    buf[PORT_COLOUR] = colour;
    buf[PORT_VERTEX] = vertex;
    if (buf[PORT_VERTICES] < UINT32_MAX / 2)
        buf[PORT_VERTICES]++;
}

// The end word: the length entry says what the list handler would.
uint32_t portEnd(const uint32_t* buf)
{
    uint32_t n = buf[PORT_VERTICES];
    packetLength[buf[PORT_COMMAND] >> 24] = isGouraud(buf[PORT_COMMAND]) ? 2 * n + 1 : n + 2;
    return PORT_DONE;
}

} // namespace

void rasterLineF(uint32_t command, uint32_t vertexA, uint32_t vertexB)
{
    int32_t x0 = rasterOffset(vertexA & 0xFFFF, gpu->drawOffX);
    int32_t y0 = rasterOffset(vertexA >> 16, gpu->drawOffY);
    int32_t x1 = rasterOffset(vertexB & 0xFFFF, gpu->drawOffX);
    int32_t y1 = rasterOffset(vertexB >> 16, gpu->drawOffY);
    if (!withinReach(x0, y0, x1, y1))
        return;
    RasterClip clip = rasterClip();
    uint32_t colour = rasterFlatColour(command);
    uint32_t mode = rasterStatMode();
    rasterWalk(x0, y0, x1, y1, [&](int32_t x, int32_t y) {
        if (rasterInside(clip, x, y))
            pixelPlotMode(&surfaceRow(y)[x], command, mode, colour);
    });
}

void rasterLineG(uint32_t command, uint32_t colourA, uint32_t vertexA, uint32_t colourB,
                 uint32_t vertexB)
{
    RasterClip clip = rasterClip();
    uint32_t mode = rasterStatMode();
    int32_t x0 = rasterOffset(vertexA & 0xFFFF, gpu->drawOffX);
    int32_t y0 = rasterOffset(vertexA >> 16, gpu->drawOffY);
    int32_t x1 = rasterOffset(vertexB & 0xFFFF, gpu->drawOffX);
    int32_t y1 = rasterOffset(vertexB >> 16, gpu->drawOffY);
    if (!withinReach(x0, y0, x1, y1))
        return;
    RasterShade shade = rasterShade(colourA, colourB, rasterSteps(x0, y0, x1, y1));
    rasterWalk(x0, y0, x1, y1, [&](int32_t x, int32_t y) {
        if (rasterInside(clip, x, y))
            pixelPlotMode(&surfaceRow(y)[x], command, mode, shade.surface());
        shade.step();
    });
}

void rasterLineF(const uint32_t* packet)
{
    rasterLineF(packet[0], packet[1], packet[2]);
}

void rasterLineG(const uint32_t* packet)
{
    rasterLineG(packet[0], packet[0], packet[1], packet[2], packet[3]);
}

void primLinePF(uint32_t* packet)
{
    PacketTimer timed(packet);
    uint32_t command = packet[0];
    LOG_PRINT(logGPU, "primLinePF");
    int limit = polylineWords(packet);
    int n = 0;
    while (n + 1 < limit && packet[n + 1] != POLYLINE_END) {
        logVertex(command, packet[n + 1]);
        if (n > 0)
            rasterLineF(command, packet[n], packet[n + 1]);
        ++n;
    }
    // Command word, vertices and the end word.
    packetLength[command >> 24] = static_cast<uint32_t>(std::min(n + 2, limit));
}

void primLinePG(uint32_t* packet)
{
    PacketTimer timed(packet);
    uint32_t command = packet[0];
    LOG_PRINT(logGPU, "primLinePG");
    int limit = polylineWords(packet);
    int n = 0;
    // Pair k is (colour, vertex) at words 2k and 2k + 1; the first colour is
    // the command word, so only later colour positions can end the line.
    while (2 * n + 1 < limit && (n == 0 || packet[2 * n] != POLYLINE_END)) {
        logVertex(packet[2 * n], packet[2 * n + 1]);
        if (n > 0)
            rasterLineG(command, packet[2 * n - 2], packet[2 * n - 1], packet[2 * n], packet[2 * n + 1]);
        ++n;
    }
    packetLength[command >> 24] = static_cast<uint32_t>(std::min(2 * n + 1, limit));
}

uint32_t polylinePortStart(uint32_t* buf, uint32_t command)
{
    PacketTimer timed(&command);
    LOG_PRINT(logGPU, isGouraud(command) ? "primLinePG" : "primLinePF");
    buf[PORT_COMMAND] = command;
    buf[PORT_COLOUR] = command;
    buf[PORT_VERTICES] = 0;
    return PORT_FIRST_VERTEX;
}

uint32_t polylinePortWord(uint32_t* buf, uint32_t state, uint32_t word)
{
    PacketTimer timed(buf);
    bool gouraud = isGouraud(buf[PORT_COMMAND]);
    switch (state) {
    case PORT_FIRST_VERTEX:
        // A flat polyline may end before its first vertex; a gouraud one's
        // first colour is the command word, so its first word is a vertex.
        if (!gouraud && word == POLYLINE_END)
            return portEnd(buf);
        portVertex(buf, buf[PORT_COMMAND], word);
        return PORT_END_OR_NEXT;
    case PORT_END_OR_NEXT:
        if (word == POLYLINE_END)
            return portEnd(buf);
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
