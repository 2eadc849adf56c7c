// Textured sprites (GP0 64h-7Fh except 68h-6Fh, 78h-7Bh): fixed and free
// sizes, texels from the current texture page through its CLUT.
#include <algorithm>

#include "app/settings.h"
#include "gen/logfmt.h"
#include "gpu/gui/vram.h"
#include "gpu/packet.h"
#include "gpu/raster/accurate.h"
#include "gpu/raster/pixel.h"
#include "gpu/sprite.h"
#include "gpu/table.h"

constexpr const char* LOG_SOURCE = "src/gpu/sprite";

namespace {

// Walks the sprite's pixels inside the drawing area, row by row, handing
// each fetch(c, r) texel to the pixel writer with the command word as colour.
// The modulation, the blend and its mode are chosen once for the sprite.
template <typename Fetch>
void spriteWalk(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t command, Fetch fetch)
{
    RasterClip clip = rasterClip();
    int32_t c0 = std::max(0, clip.left - x);
    int32_t c1 = std::min(width, clip.right + 1 - x);
    int32_t r0 = std::max(0, clip.top - y);
    int32_t r1 = std::min(height, clip.bottom + 1 - y);
    TexelColour colour = TexelColour::ofPacket(command);
    texelDispatch(command, rasterStatMode(), texelNeutral(command), [&]<bool Modulate, bool Semi, int Mode>() {
        for (int32_t r = r0; r < r1; ++r) {
            uint32_t* line = surfaceRow(y + r);
            for (int32_t c = c0; c < c1; ++c)
                texelPut<Modulate, Semi, Mode>(fetch(c, r), &line[x + c], colour);
        }
    });
}

// A CLUT sprite (4 or 8 bits) from the current page; none when its CLUT row
// lies below VRAM.
template <int Depth>
void spriteFetchClut(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t u, uint32_t v,
                     uint32_t clut, uint32_t command)
{
    RasterClut table = rasterClut(clut);
    if (!table.row)
        return;
    int32_t px = static_cast<int32_t>(gpu->texPageX), py = static_cast<int32_t>(gpu->texPageY);
    spriteWalk(x, y, width, height, command, [=](int32_t c, int32_t r) {
        int32_t tx = static_cast<int32_t>(u) + c, ty = static_cast<int32_t>(v) + r;
        return Depth == 4 ? texelFetch4(px, py, tx, ty, table) : texelFetch8(px, py, tx, ty, table);
    });
}

void spriteDraw(const uint32_t* packet, int32_t width, int32_t height)
{
    vramNoteClut(TEXTURE_EXTRA.get(packet[2]));
    if (settings.accurate) {
        accurateSprite(packet, width, height);
        return;
    }
    int32_t x = static_cast<int16_t>(VERTEX_X.get(packet[1])) + gpu->drawOffX;
    int32_t y = static_cast<int16_t>(VERTEX_Y.get(packet[1])) + gpu->drawOffY;
    uint32_t u = TEXTURE_U.get(packet[2]);
    uint32_t v = TEXTURE_V.get(packet[2]);
    uint32_t clut = TEXTURE_EXTRA.get(packet[2]);
    switch (4u << (gpu->texDepth & 3)) {
    case 4: spriteFetch4(x, y, width, height, u, v, clut, packet[0]); break;
    case 8: spriteFetch8(x, y, width, height, u, v, clut, packet[0]); break;
    default: spriteFetch15(x, y, width, height, u, v, packet[0]); break;
    }
}

void spriteLog(const uint32_t* packet)
{
    // "- id:%08X", "- xy:%d, %d", "- uv:%d, %d"
    LogText id, xy, uv;
    LOG_TEXT(logGPU, id.put("- id:").hex(packet[0], 8));
    xy.put("- xy:").dec(static_cast<int16_t>(VERTEX_X.get(packet[1]))).put(", ");
    LOG_TEXT(logGPU, xy.dec(static_cast<int16_t>(VERTEX_Y.get(packet[1]))));
    uv.put("- uv:").dec(static_cast<int32_t>(TEXTURE_U.get(packet[2]))).put(", ");
    LOG_TEXT(logGPU, uv.dec(static_cast<int32_t>(TEXTURE_V.get(packet[2]))));
}

// Fixed-size sprites: the name line, the packet lines, the drawing and the time.
void spriteFixed(uint32_t* packet, const char* name, int32_t size)
{
    TickScope timed(packetTicksOf(packet));
    // "%s:%X"
    LogText line;
    LOG_TEXT(logGPU, line.put(name).put(":").hex(COMMAND_BLEND_BITS.get(packet[0])));
    spriteLog(packet);
    spriteDraw(packet, size, size);
}

} // namespace

void spriteFetch4(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t u, uint32_t v,
                  uint32_t clut, uint32_t command)
{
    spriteFetchClut<4>(x, y, width, height, u, v, clut, command);
}

void spriteFetch8(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t u, uint32_t v,
                  uint32_t clut, uint32_t command)
{
    spriteFetchClut<8>(x, y, width, height, u, v, clut, command);
}

void spriteFetch15(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t u, uint32_t v,
                   uint32_t command)
{
    int32_t px = static_cast<int32_t>(gpu->texPageX), py = static_cast<int32_t>(gpu->texPageY);
    spriteWalk(x, y, width, height, command, [=](int32_t c, int32_t r) {
        return texelFetch15(px, py, static_cast<int32_t>(u) + c, static_cast<int32_t>(v) + r);
    });
}

void primSprite08x08(uint32_t* packet)
{
    spriteFixed(packet, "primSprite08x08", 8);
}

void primSprite16x16(uint32_t* packet)
{
    spriteFixed(packet, "primSprite16x16", 16);
}

void primSprite01x01(uint32_t* packet)
{
    spriteFixed(packet, "primSprite01x01", 1);
}

void primSprite(uint32_t* packet)
{
    TickScope timed(packetTicksOf(packet));
    int32_t width = static_cast<int16_t>(VERTEX_X.get(packet[3]));
    int32_t height = static_cast<int16_t>(VERTEX_Y.get(packet[3]));
    LOG_PRINT(logGPU, "primSprite%03dx%03d:%X", width, height, COMMAND_BLEND_BITS.get(packet[0]));
    spriteLog(packet);
    spriteDraw(packet, width, height);
}
