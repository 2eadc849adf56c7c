// Flat rectangles and dots: the untextured rectangle primitives, clipped to
// the drawing area and blended as the status word says.
#include "gpu/raster/rect.h"

#include <algorithm>

#include "app/settings.h"
#include "gpu/raster/accurate.h"
#include "gpu/raster/pixel.h"

namespace {

// Flat rectangle of width x height pixels at the packet's vertex plus the
// offset, clipped once to the drawing area.
void rectFill(uint32_t command, uint32_t vertex, int32_t width, int32_t height)
{
    if (settings.accurate) {
        uint32_t packet[2] = { command, vertex };
        accurateRect(packet, width, height);
        return;
    }
    if (width < 1 || height < 1)
        return;
    int32_t x = rasterOffset(vertex & 0xFFFF, gpu->drawOffX);
    int32_t y = rasterOffset(vertex >> 16, gpu->drawOffY);
    RasterClip clip = rasterClip();
    int32_t left = std::max(x, clip.left);
    int32_t right = std::min(x + width - 1, clip.right);
    int32_t top = std::max(y, clip.top);
    int32_t bottom = std::min(y + height - 1, clip.bottom);
    if (left > right)
        return;
    uint32_t colour = rasterFlatColour(command);
    RasterFillRun fill = rasterFillFor(command, rasterStatMode());
    for (int32_t row = top; row <= bottom; ++row)
        fill(surfaceRow(row) + left, right - left + 1, colour);
}

} // namespace

void rasterDot(const uint32_t* packet)
{
    rectFill(packet[0], packet[1], 1, 1);
}

void rasterRect(const uint32_t* packet)
{
    rectFill(packet[0], packet[1], static_cast<int16_t>(packet[2] & 0xFFFF),
             static_cast<int16_t>(packet[2] >> 16));
}

void rasterRect16(const uint32_t* packet)
{
    rectFill(packet[0], packet[1], 16, 16);
}

void rasterRect8(const uint32_t* packet)
{
    rectFill(packet[0], packet[1], 8, 8);
}
