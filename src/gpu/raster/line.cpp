// Line rasterizer: single segments, flat and gouraud, walked with
// Bresenham over both ends and clipped to the drawing area. The line and
// polyline packet handlers draw through these.
#include "gpu/raster/line.h"

#include <algorithm>

#include "app/settings.h"
#include "gpu/raster/accurate.h"
#include "gpu/raster/pixel.h"

namespace {

// The console draws no line longer than its reach on either axis.
bool withinReach(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    // Both limits are inclusive: a segment whose ends differ by exactly RASTER_REACH_X columns is
    // still drawn.
    return std::abs(x1 - x0) <= RASTER_REACH_X && std::abs(y1 - y0) <= RASTER_REACH_Y;
}

} // namespace

void rasterLineF(uint32_t command, uint32_t vertexA, uint32_t vertexB)
{
    if (settings.accurate) {
        // The command word stands in for both end colours, so the flat line takes the same path as
        // a gouraud one with equal ends.
        accurateLine(command, command, vertexA, command, vertexB);
        return;
    }
    int32_t x0 = rasterOffset(vertexA & 0xFFFF, gpu->drawOffX);
    int32_t y0 = rasterOffset(vertexA >> 16, gpu->drawOffY);
    int32_t x1 = rasterOffset(vertexB & 0xFFFF, gpu->drawOffX);
    int32_t y1 = rasterOffset(vertexB >> 16, gpu->drawOffY);
    // A segment that is too long is dropped whole, not shortened.
    if (!withinReach(x0, y0, x1, y1))
        return;
    RasterClip clip = rasterClip();
    uint32_t colour = rasterFlatColour(command);
    uint32_t mode = rasterStatMode();
    rasterWalk(x0, y0, x1, y1, [&](int32_t x, int32_t y) {
        // Clipping is per pixel, so the walk keeps the slope of the unclipped segment; the test
        // comes first because x and y may lie outside the surface.
        if (rasterInside(clip, x, y))
            pixelPlotMode(&surfaceRow(y)[x], command, mode, colour);
    });
}

void rasterLineG(uint32_t command, uint32_t colourA, uint32_t vertexA, uint32_t colourB,
                 uint32_t vertexB)
{
    if (settings.accurate) {
        accurateLine(command, colourA, vertexA, colourB, vertexB);
        return;
    }
    RasterClip clip = rasterClip();
    uint32_t mode = rasterStatMode();
    int32_t x0 = rasterOffset(vertexA & 0xFFFF, gpu->drawOffX);
    int32_t y0 = rasterOffset(vertexA >> 16, gpu->drawOffY);
    int32_t x1 = rasterOffset(vertexB & 0xFFFF, gpu->drawOffX);
    int32_t y1 = rasterOffset(vertexB >> 16, gpu->drawOffY);
    if (!withinReach(x0, y0, x1, y1))
        return;
    // The step count comes from the same ends as the walk below, which keeps colour and position
    // in pace.
    RasterShade shade = rasterShade(colourA, colourB, rasterSteps(x0, y0, x1, y1));
    rasterWalk(x0, y0, x1, y1, [&](int32_t x, int32_t y) {
        if (rasterInside(clip, x, y))
            pixelPlotMode(&surfaceRow(y)[x], command, mode, shade.surface());
        // Steps for clipped pixels too: if the first 10 fall outside, the eleventh is drawn with
        // the shade after 10 steps.
        shade.step();
    });
}

void rasterLineF(const uint32_t* packet)
{
    rasterLineF(packet[0], packet[1], packet[2]);
}

void rasterLineG(const uint32_t* packet)
{
    // Word 0 holds both the command and the first colour, hence it is passed twice.
    rasterLineG(packet[0], packet[0], packet[1], packet[2], packet[3]);
}
