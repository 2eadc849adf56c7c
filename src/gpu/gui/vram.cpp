// The VRAM viewer: the whole video memory as the display reads it, the
// areas the GPU works in outlined, live in a window of its own or written
// once as a PNG.
#include "gpu/gui/vram.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/settings.h"
#include "gen/timer.h"
#include "gpu/api.h"
#include "gpu/gui/window.h"
#include "gpu/packet.h"
#include "gpu/raster/accurate.h"
#include "platform/keys.h"
#include "platform/window.h"

namespace {

constexpr const char* VIEWER_CLASS = "vantrel-vram";
constexpr const char* VIEWER_TITLE = "vantrel VRAM";
constexpr int32_t VIEWER_GAP = 8;
// The picture is built again at most this often (ms), paused or not.
constexpr double REFRESH_MS = 15;

// Trivially destructible: the display window closes the viewer from its own
// destructor at exit, when objects of this file may be gone already.
struct VramViewer {
    PlatformWindow* handle;
    uint32_t* pixels; // the picture shown, while open
    uint64_t drawnAt;
};

VramViewer viewer;

// Kept apart from the GPU's record, which the viewer does not change.
struct TextureNote {
    bool textured;
    uint32_t clut;
};

TextureNote note;

struct Area {
    int32_t x, y, width, height;
};

// The edge pixels of an area, cut at VRAM's edges.
void outline(uint32_t* pixels, const Area& area, uint32_t colour)
{
    if (area.width <= 0 || area.height <= 0)
        return;
    int32_t right = area.x + area.width - 1;
    int32_t bottom = area.y + area.height - 1;
    auto put = [&](int32_t x, int32_t y) {
        if (x >= 0 && y >= 0 && x < VRAM_WIDTH && y < VRAM_HEIGHT)
            pixels[static_cast<size_t>(y) * VRAM_WIDTH + x] = colour;
    };
    for (int32_t x = area.x; x <= right; x++) {
        put(x, area.y);
        put(x, bottom);
    }
    for (int32_t y = area.y; y <= bottom; y++) {
        put(area.x, y);
        put(right, y);
    }
}

// Halfwords a texture page of the depth spans across: 64 of 4-bit texels,
// 128 of 8-bit ones, 256 of 15-bit ones; a CLUT's entries by the same depth.
int32_t pageWidth(uint32_t depth) { return depth == 0 ? 64 : depth == 1 ? 128 : 256; }
int32_t clutWidth(uint32_t depth) { return depth == 0 ? 16 : 256; }

void drawOutlines(uint32_t* pixels)
{
    if (note.textured) {
        outline(pixels, { static_cast<int32_t>(gpu->texPageX), static_cast<int32_t>(gpu->texPageY),
            pageWidth(gpu->texDepth), 256 }, VRAM_OUTLINE_PAGE);
        if (gpu->texDepth < 2)
            outline(pixels, { static_cast<int32_t>(CLUT_X.get(note.clut) * 16),
                static_cast<int32_t>(CLUT_Y.get(note.clut)), clutWidth(gpu->texDepth), 1 }, VRAM_OUTLINE_CLUT);
    }
    outline(pixels, { gpu->drawLeft, gpu->drawTop, gpu->drawRight - gpu->drawLeft + 1, gpu->drawBottom - gpu->drawTop + 1 },
        VRAM_OUTLINE_DRAWING);
    const DisplayArea& shown = gpu->display.shown;
    // A 24-bit picture's pixels take three bytes of the 16-bit words each.
    uint32_t halfwords = shown.packed24 ? (shown.width * 3 + 1) / 2 : shown.width;
    outline(pixels, { static_cast<int32_t>(shown.x), static_cast<int32_t>(shown.y), static_cast<int32_t>(halfwords),
        static_cast<int32_t>(shown.height) }, VRAM_OUTLINE_DISPLAY);
}

// The halfword at (x, y) as the display reads it.
uint16_t halfwordAt(int32_t x, int32_t y)
{
    uint32_t s = surfaceRow(y)[x];
    return static_cast<uint16_t>(surfaceToVram(s) | ((s >> 16) & 0x8000));
}

void setPointerTitle(int32_t x, int32_t y)
{
    char title[96];
    if (x < 0 || y < 0 || x >= VRAM_WIDTH || y >= VRAM_HEIGHT) {
        snprintf(title, sizeof title, "%s", VIEWER_TITLE);
    } else {
        accurateSurfaceSync();
        snprintf(title, sizeof title, "%s \u2014 (%d, %d) = 0x%04X", VIEWER_TITLE, static_cast<int>(x),
            static_cast<int>(y), halfwordAt(x, y));
    }
    platformWindowSetTitle(viewer.handle, title);
}

void draw()
{
    vramPicture(viewer.pixels);
    platformWindowStretch32(viewer.handle, viewer.pixels, VRAM_WIDTH * 4, VRAM_WIDTH, VRAM_HEIGHT, 0, 0,
        VRAM_WIDTH, VRAM_HEIGHT);
    viewer.drawnAt = timerTicks();
}

// Beside the display window when the screen has room there, else where it fits.
void placeBeside(int32_t screenWidth, int32_t screenHeight, int32_t* x, int32_t* y)
{
    *x = std::clamp(window.x + window.width + VIEWER_GAP, 0, screenWidth - VRAM_WIDTH);
    *y = std::clamp(window.y, 0, screenHeight - VRAM_HEIGHT);
}

}

void vramNoteClut(uint32_t clut) { note = { true, clut }; }

void vramNoteReset() { note = {}; }

void vramPicture(uint32_t* pixels)
{
    accurateSurfaceSync();
    for (int32_t y = 0; y < VRAM_HEIGHT; y++) {
        const uint32_t* row = surfaceRow(y);
        uint32_t* out = pixels + static_cast<size_t>(y) * VRAM_WIDTH;
        for (int32_t x = 0; x < VRAM_WIDTH; x++)
            out[x] = vramToSurface(surfaceToVram(row[x])) & 0xFFFFFF;
    }
    drawOutlines(pixels);
}

void vramViewerToggle()
{
    if (viewer.handle) {
        vramViewerClose();
        return;
    }
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    if (!platformDisplaySize(window.handle, &screenWidth, &screenHeight) || screenWidth < VRAM_WIDTH ||
        screenHeight < VRAM_HEIGHT) {
        fprintf(stderr, "vram viewer: the screen (%dx%d) has no room for a %dx%d window; the viewer stays off\n",
            static_cast<int>(screenWidth), static_cast<int>(screenHeight), VRAM_WIDTH, VRAM_HEIGHT);
        return;
    }
    int32_t x = 0;
    int32_t y = 0;
    placeBeside(screenWidth, screenHeight, &x, &y);
    viewer.handle = platformWindowOpenNamed(VIEWER_CLASS, VIEWER_CLASS, VIEWER_TITLE, x, y, VRAM_WIDTH, VRAM_HEIGHT,
        nullptr);
    if (!viewer.handle) {
        fprintf(stderr, "vram viewer: the window system gives no second window (%s); the viewer stays off\n",
            platformWindowError());
        return;
    }
    viewer.pixels = new uint32_t[static_cast<size_t>(VRAM_WIDTH) * VRAM_HEIGHT];
    platformWindowShow(viewer.handle);
    draw();
}

void vramViewerClose()
{
    if (!viewer.handle)
        return;
    platformWindowClose(viewer.handle);
    delete[] viewer.pixels;
    viewer = {};
}

void vramViewerPump()
{
    PlatformEvent event;
    while (viewer.handle && platformWindowPoll(viewer.handle, &event)) {
        switch (event.type) {
        case PLATFORM_EVENT_MOUSE_MOVE:
            setPointerTitle(event.x, event.y);
            break;
        case PLATFORM_EVENT_CLOSE:
            vramViewerClose();
            break;
        case PLATFORM_EVENT_KEY:
            windowKeyPressed(event.x);
            break;
        case PLATFORM_EVENT_PAINT:
            draw();
            break;
        default:
            break;
        }
    }
    if (viewer.handle && static_cast<double>(timerTicks() - viewer.drawnAt) >= REFRESH_MS * cpuKHz)
        draw();
}

bool vramWriteShot()
{
    if (!settings.vramShot)
        return true;
    std::vector<uint32_t> pixels(static_cast<size_t>(VRAM_WIDTH) * VRAM_HEIGHT);
    vramPicture(pixels.data());
    errno = 0;
    if (displayWritePng(settings.vramShot, pixels.data(), VRAM_WIDTH, VRAM_WIDTH, VRAM_HEIGHT))
        return true;
    fprintf(stderr, "vram shot: cannot write '%s'%s%s\n", settings.vramShot, errno ? ": " : "",
        errno ? strerror(errno) : "");
    return false;
}
