// The packet table (handler and length in words of every GP0 command byte)
// and the one dispatcher the GP0 port and the linked-list walker share.
#include "gpu/table.h"

#include <algorithm>

#include "app/settings.h"
#include "gpu/api.h"
#include "gpu/cost.h"
#include "gpu/packet.h"
#include "gpu/sprite.h"

// Expands a list of command-byte ranges into 256-entry tables at compile time, then runs packets
// by the top byte of their first word. gpuPacket sends polylines to their own routines; other
// packets wait until enough words are available, then are counted, handled and charged. Lengths
// come from gpu->packetLength, which packetSkip and packetsAccurate rewrite at run time, so the
// constant tables alone do not tell how many words a command takes.
constexpr const char* LOG_SOURCE = "src/gpu/table";

namespace {

struct PacketRange {
    uint8_t first, last;
    PacketHandler handler;
    uint32_t length;
};

// Ranges are inclusive and cover 0x00 to 0xFF without gaps. The null handlers sit exactly on the
// polyline bytes, which gpuPacket diverts before any table lookup.
constexpr PacketRange PACKET_RANGES[] = {
    { 0x00, 0x00, packetSkip, 1 },      { 0x01, 0x01, cmndClearCache, 1 }, { 0x02, 0x02, cmndRect, 3 },
    { 0x03, 0x03, packetSkip, 0 },      { 0x04, 0x05, packetSkip, 1 },     { 0x06, 0x07, packetSkip, 0 },
    { 0x08, 0x09, packetSkip, 1 },      { 0x0A, 0x0C, packetSkip, 0 },     { 0x0D, 0x0D, packetSkip, 1 },
    { 0x0E, 0x1F, packetSkip, 0 },      { 0x20, 0x23, primPoly3F, 4 },     { 0x24, 0x27, primPoly3FT, 7 },
    { 0x28, 0x2B, primPoly4F, 5 },      { 0x2C, 0x2F, primPoly4FT, 9 },    { 0x30, 0x33, primPoly3G, 6 },
    { 0x34, 0x37, primPoly3GT, 9 },     { 0x38, 0x3B, primPoly4G, 8 },     { 0x3C, 0x3F, primPoly4GT, 12 },
    { 0x40, 0x47, primLineF, 3 },       { 0x48, 0x4B, nullptr, 5 },        { 0x4C, 0x4F, nullptr, 6 },
    { 0x50, 0x57, primLineG, 4 },       { 0x58, 0x5B, nullptr, 7 },        { 0x5C, 0x5F, nullptr, 9 },
    { 0x60, 0x63, primRect, 3 },        { 0x64, 0x67, primSprite, 4 },     { 0x68, 0x6B, primDotF, 2 },
    { 0x6C, 0x6F, packetSkip, 0 },      { 0x70, 0x73, packetSkip, 2 },     { 0x74, 0x77, primSprite08x08, 3 },
    { 0x78, 0x7B, primRect16x16, 2 },   { 0x7C, 0x7F, primSprite16x16, 3 }, { 0x80, 0x80, dataMoveImage, 4 },
    { 0x81, 0x9F, packetSkip, 0 },      { 0xA0, 0xA0, dataSendImage, 3 },  { 0xA1, 0xBF, packetSkip, 0 },
    { 0xC0, 0xC0, dataCopyImage, 3 },   { 0xC1, 0xE0, packetSkip, 0 },     { 0xE1, 0xE1, drawSetMode, 1 },
    { 0xE2, 0xE2, textSetWindow, 1 },   { 0xE3, 0xE3, drawTL, 1 },         { 0xE4, 0xE4, drawBR, 1 },
    { 0xE5, 0xE5, drawXY, 1 },          { 0xE6, 0xE6, drawSetMask, 1 },    { 0xE7, 0xFF, packetSkip, 0 },
};

template <typename T, typename Field>
constexpr std::array<T, 256> buildTable(Field field)
{
    // The loop counter is an int because a uint8_t could never pass a last of 0xFF.
    std::array<T, 256> table {};
    for (const PacketRange& range : PACKET_RANGES)
        for (int c = range.first; c <= range.last; c++)
            table[c] = field(range);
    return table;
}

// The port collects a packet in cmdBuf: none may be longer.
constexpr bool lengthsFitCommandBuffer()
{
    for (const PacketRange& range : PACKET_RANGES)
        if (range.length > GPU_CMD_WORDS)
            return false;
    return true;
}
static_assert(lengthsFitCommandBuffer());

}

constexpr std::array<PacketHandler, 256> packetTable =
    buildTable<PacketHandler>([](const PacketRange& range) { return range.handler; });
constexpr std::array<uint32_t, 256> packetLengthAtReset =
    buildTable<uint32_t>([](const PacketRange& range) { return range.length; });

namespace {

// The fast rules skip the 1x1 textured and the 8x8 flat rectangles; the
// console's rules draw them.
PacketHandler handlerOf(uint32_t command)
{
    // Here 0x6C-0x6F draw the 1x1 sprite and 0x70-0x73 the 8x8 rectangle; the table has packetSkip
    // for both.
    if (settings.accurate && command >= 0x6C && command <= 0x73)
        return command < 0x70 ? primSprite01x01 : primRect8x8;
    return packetTable[command];
}

}

// The mask drops the low three bits, so 0x48-0x4F and 0x58-0x5F match.
bool packetIsPolyline(uint32_t command) { return (command & 0xF8) == 0x48 || (command & 0xF8) == 0x58; }

// A table length of 0 still counts as one word, since gpuPacket returns 0 for an incomplete
// packet.
uint32_t packetWords(uint32_t command) { return std::max<uint32_t>(gpu->packetLength[command], 1); }

uint32_t gpuPacket(uint32_t* packet, uint32_t available)
{
    uint32_t command = packet[0] >> 24;
    if (packetIsPolyline(command)) {
        gpu->packetCount[command]++;
        uint32_t used = (command & 0xF8) == 0x58 ? primLinePG(packet, available) : primLinePF(packet, available);
        gpuChargePolyline(used);
        return used;
    }
    // Nothing is counted, run or charged until the whole packet is there.
    if (available < packetWords(command))
        return 0;
    gpu->packetCount[command]++;
    handlerOf(command)(packet);
    gpuCharge(packet);
    // What the handler left: a skipped command counts one word from now on.
    return packetWords(command);
}

uint64_t& packetTicksOf(const uint32_t* packet) { return gpu->packetTicks[packet[0] >> 24]; }

void packetsAccurate()
{
    // primSprite01x01 reads packet[2], so it needs three words; the table's 0 would let it run
    // with one.
    for (uint32_t command = 0x6C; command <= 0x6F; command++)
        gpu->packetLength[command] = 3;
}

void packetSkip(uint32_t* packet)
{
    uint32_t command = packet[0] >> 24;
    // This changes the command byte's length for later packets too: 0x70 drops from 2 words to 1.
    gpu->packetLength[command] = 1;
    LOG_PRINT(logGPU, "packet-skip(%02X:%06X)", command, packet[0] & 0xFFFFFF);
}
