// The display window: its skin, painted by the program into a 24-bit bitmap,
// the presentation of the displayed VRAM area, and the handling of the
// window's events (drag by the caption, close, roll up, lock, and the keys
// for the VRAM viewer, the status line, full screen, screenshots, pause and
// frame step).
#include "gpu/gui/window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/outcome.h"
#include "app/pause.h"
#include "app/settings.h"
#include "app/state.h"
#include "gen/console.h"
#include "gen/memory.h"
#include "gen/timer.h"
#include "gpu/api.h"
#include "gpu/display.h"
#include "gpu/gui/status.h"
#include "gpu/gui/vram.h"
#include "platform/keys.h"

constexpr const char* LOG_SOURCE = "src/gpu/gui/window";

guiWindow window;

namespace {

constexpr int32_t WINDOW_X = 128;
constexpr int32_t WINDOW_Y = 128;
constexpr int32_t MIN_WIDTH = 43;
// Frame around the client view: 4 left and right, 19 above, 4 below (17 with
// the footer).
constexpr int32_t FRAME_WIDTH = 8;
constexpr int32_t FRAME_HEIGHT = 23;

// Palette indices of the skin.
enum : int { TITLE = 0, WELL_DARK = 1, WELL_LIGHT = 2, RAISED_LIGHT = 3, RAISED_DARK = 4, OUTER_LIGHT = 5, OUTER_DARK = 6, CLIENT = 7 };

int32_t footer() { return (window.style & WINDOW_STYLE_FOOTER) ? WINDOW_FOOTER : 0; }

// A window that was never created shows pictures 1:1.
int32_t scale() { return window.scale > 1 ? window.scale : 1; }

void releaseSkin()
{
    if (!window.skinBits)
        return;
    LOG_DEL(window.skinBits);
    memFree(window.skinBits);
    window.skinBits = nullptr;
}

// Shows part of the skin in the window.
void invalidate(const GuiRect& rect)
{
    if (!window.handle || window.skin.height == 0)
        return;
    platformWindowDraw24(window.handle, window.skin.rows[0], window.skin.stride, rect.left, rect.top,
        rect.right - rect.left, rect.bottom - rect.top);
}

void paintAll() { invalidate({ 0, 0, window.renderedWidth, window.renderedHeight }); }

void redrawButton(GuiRect* box, bool highlighted)
{
    windowButton(*box, highlighted);
    invalidate(*box);
}

void releaseHot()
{
    if (!window.hot)
        return;
    redrawButton(window.hot, false);
    window.hot = nullptr;
}

void pressButtons(int32_t x, int32_t y)
{
    for (GuiRect* box : { &window.closeBox, &window.rollBox, &window.lockBox }) {
        if (rectContains(*box, x, y)) {
            redrawButton(box, true);
            window.hot = box;
        }
    }
}

void sizeChanged(int32_t width, int32_t height)
{
    windowRender(width, height);
    window.width = width;
    if (!window.rolled)
        window.height = height;
    paintAll();
}

// Asks the window system for a size and handles the change at once, as the
// window would be told of it during the request.
void setWindowSize(int32_t width, int32_t height)
{
    if (!window.handle)
        return;
    window.requestWidth = width;
    window.requestHeight = height;
    platformWindowSetSize(window.handle, width, height);
    sizeChanged(width, height);
}

void sizeNotified(int32_t width, int32_t height)
{
    if (width == window.renderedWidth && height == window.renderedHeight)
        return;
    int32_t minWidth = 0;
    int32_t minHeight = 0;
    windowMinSize(&minWidth, &minHeight);
    bool requested = width == window.requestWidth && height == window.requestHeight;
    if (!window.rolled && !requested && (width < minWidth || height < minHeight)) {
        setWindowSize(std::max(width, minWidth), std::max(height, minHeight));
        return;
    }
    sizeChanged(width, height);
}

[[noreturn]] void windowDestroyed()
{
    outcomeWindowClosed();
    exit(0);
}

void buttonReleased(int32_t x, int32_t y)
{
    platformWindowCapture(window.handle, false);
    releaseHot();
    if (rectContains(window.closeBox, x, y))
        windowDestroyed();
    if (rectContains(window.rollBox, x, y)) {
        window.rolled = !window.rolled;
        setWindowSize(window.width, window.rolled ? WINDOW_ROLLED_HEIGHT : window.height);
    }
    if (rectContains(window.lockBox, x, y))
        window.locked = !window.locked;
}

void setBoxes(int32_t w)
{
    window.closeBox = { w - 13, 4, w - 4, 13 };
    window.rollBox = { w - 24, 4, w - 15, 13 };
    window.lockBox = { 4, 4, 13, 13 };
    window.captionBox = { 16, 4, w - 27, 13 };
}

void paintTitle(int32_t w, int32_t h)
{
    BitmapView* skin = &window.skin;
    viewFill(skin, 1, 1, w - 2, 15, TITLE);
    viewRing(skin, { 0, 0, w, h }, OUTER_LIGHT, OUTER_DARK);
    viewRing(skin, { 1, 1, w - 1, 16 }, RAISED_LIGHT, RAISED_DARK);
    viewRing(skin, rectGrow(window.captionBox, 1), WELL_LIGHT, WELL_DARK);
    for (const GuiRect* box : { &window.closeBox, &window.rollBox, &window.lockBox }) {
        viewRing(skin, rectGrow(*box, 1), WELL_LIGHT, WELL_DARK);
        windowButton(*box, false);
    }
}

void paintBody(int32_t w, int32_t h)
{
    BitmapView* skin = &window.skin;
    int32_t bottom = h - 1;
    if (window.style & WINDOW_STYLE_FOOTER) {
        bottom = h - 14;
        viewFill(skin, 1, h - 14, w - 2, h - 2, TITLE);
        viewRing(skin, { 1, h - 14, w - 1, h - 1 }, RAISED_LIGHT, RAISED_DARK);
        viewRing(skin, { 3, h - 12, w - 3, h - 3 }, WELL_LIGHT, WELL_DARK);
    }
    GuiRect body { 1, 16, w - 1, bottom };
    viewRing(skin, body, RAISED_LIGHT, RAISED_DARK);
    viewRing(skin, rectGrow(body, -1), TITLE, TITLE);
    viewRing(skin, rectGrow(body, -2), WELL_LIGHT, WELL_DARK);
    viewSub(&window.client, skin, rectGrow(body, -3));
    viewFill(&window.client, 0, 0, window.client.width - 1, window.client.height - 1, CLIENT);
}

// Where a picture of width x height (as shown at scale 1) goes: the client
// view at the window's scale, or in full screen the largest rectangle of the
// same shape, centred.
GuiRect pictureRect(int32_t width, int32_t height)
{
    if (!window.fullscreen) {
        return { WINDOW_CLIENT_X, WINDOW_CLIENT_Y, WINDOW_CLIENT_X + width * scale(), WINDOW_CLIENT_Y + height * scale() };
    }
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    platformWindowGetSize(window.handle, &screenWidth, &screenHeight);
    int64_t fitWidth = screenWidth;
    int64_t fitHeight = screenHeight;
    if (static_cast<int64_t>(width) * screenHeight <= static_cast<int64_t>(height) * screenWidth)
        fitWidth = static_cast<int64_t>(width) * screenHeight / height;
    else
        fitHeight = static_cast<int64_t>(height) * screenWidth / width;
    auto left = static_cast<int32_t>((screenWidth - fitWidth) / 2);
    auto top = static_cast<int32_t>((screenHeight - fitHeight) / 2);
    return { left, top, left + static_cast<int32_t>(fitWidth), top + static_cast<int32_t>(fitHeight) };
}

}

// The keys the window keeps for itself.
void windowKeyPressed(int32_t key)
{
    switch (key) {
    case PLATFORM_KEY_F2:
        vramViewerToggle();
        break;
    case PLATFORM_KEY_F3:
        statusToggle();
        windowRepresent();
        break;
    case PLATFORM_KEY_F11:
        windowSetFullscreen(!window.fullscreen);
        break;
    case PLATFORM_KEY_F12:
        displayWriteShot();
        break;
    case PLATFORM_KEY_P:
    case PLATFORM_KEY_PAUSE:
        pauseToggle();
        break;
    case PLATFORM_KEY_PERIOD:
        pauseStep();
        break;
    case PLATFORM_KEY_F5:
    case PLATFORM_KEY_F6:
    case PLATFORM_KEY_F7:
    case PLATFORM_KEY_F8:
        stateKey(key);
        break;
    default:
        break;
    }
}

guiWindow::~guiWindow() { windowDestroy(); }

// The title names the save-state slot F5 and F7 use.
void windowShowSlot(int)
{
    if (window.handle)
        platformWindowSetTitle(window.handle, statusTitle().c_str());
}

void windowRender(int32_t width, int32_t height)
{
    uint64_t start = timerTicks();
    width = std::max(width, 1);
    height = std::max(height, 1);
    int32_t rounded = (width + 3) & ~3;
    window.header.width = rounded;
    window.header.height = height;
    releaseSkin();
    size_t bytes = static_cast<size_t>(rounded) * 3 * height;
    window.skinBits = static_cast<uint8_t*>(memAlloc(bytes));
    LOG_NEW(window.skinBits);
    memset(window.skinBits, 0, bytes);
    viewSetup(&window.skin, window.skinBits, rounded, height, -(rounded * 3));
    setBoxes(width);
    paintTitle(width, height);
    if (window.rolled) {
        // The client view keeps its size for the presentation's resize rule
        // but no longer has pixels.
        window.client.bits = nullptr;
    } else {
        paintBody(width, height);
    }
    window.renderedWidth = width;
    window.renderedHeight = height;
    consolePrint("resize_window   : %lld \n", static_cast<long long>(timerTicks() - start));
}

void windowButton(const GuiRect& rect, bool highlighted)
{
    BitmapView* skin = &window.skin;
    if (!highlighted) {
        viewRing(skin, rect, RAISED_LIGHT, RAISED_DARK);
        viewRing(skin, rectGrow(rect, -1), WELL_DARK, WELL_LIGHT);
        return;
    }
    viewRing(skin, rect, RAISED_DARK, RAISED_DARK);
    viewRing(skin, { rect.left + 1, rect.top + 1, rect.right, rect.bottom }, RAISED_LIGHT, WELL_LIGHT);
    viewRing(skin, { rect.left + 2, rect.top + 2, rect.right, rect.bottom }, WELL_DARK, WELL_LIGHT);
}

int windowCreate(int32_t width, int32_t height, uint32_t style)
{
    window.scale = settings.scale > 1 ? static_cast<int32_t>(settings.scale) : 1;
    window.fullscreen = false;
    window.last = GuiPresentation {};
    width = (width - FRAME_WIDTH) * window.scale + FRAME_WIDTH;
    height = (height - FRAME_HEIGHT) * window.scale + FRAME_HEIGHT;
    int32_t windowHeight = (style & WINDOW_STYLE_FOOTER) ? height + WINDOW_FOOTER : height;
    window.x = WINDOW_X;
    window.y = WINDOW_Y;
    window.width = width;
    window.height = windowHeight;
    window.style = style;
    if (window.rolled)
        windowHeight = WINDOW_ROLLED_HEIGHT;
    // Tools find the window by its class, whose name is the window's first
    // title; the title itself says what runs and how fast.
    window.handle = platformWindowOpenNamed(WINDOW_CLASS, WINDOW_TITLE, statusTitle().c_str(), WINDOW_X, WINDOW_Y,
        width, windowHeight, windowDragArea);
    if (!window.handle)
        return 1;
    windowShowSlot(stateSlot());
    window.header = SkinHeader {};
    window.header.size = sizeof(SkinHeader);
    window.header.planes = 1;
    window.header.bitCount = 24;
    windowRender(width, windowHeight);
    window.requestWidth = width;
    window.requestHeight = windowHeight;
    platformWindowShow(window.handle);
    paintAll();
    if (settings.fullscreen)
        windowSetFullscreen(true);
    return 0;
}

void windowDestroy()
{
    vramViewerClose();
    platformWindowClose(window.handle);
    window.handle = nullptr;
    window.hot = nullptr;
    releaseSkin();
    viewFree(&window.skin);
    viewFree(&window.client);
    window.renderedWidth = window.renderedHeight = 0;
}

void windowClientSize(int32_t* width, int32_t* height)
{
    *width = window.client.width;
    *height = window.client.height;
}

void windowMinSize(int32_t* width, int32_t* height)
{
    *width = MIN_WIDTH;
    *height = FRAME_HEIGHT + footer();
}

bool windowDragArea(int32_t x, int32_t y)
{
    return !window.fullscreen && !window.locked && rectContains(window.captionBox, x, y);
}

void windowResize(int32_t width, int32_t height)
{
    setWindowSize(width * scale() + FRAME_WIDTH,
        window.rolled ? WINDOW_ROLLED_HEIGHT : height * scale() + FRAME_HEIGHT + footer());
}

void windowPresent(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    // Only VRAM is shown: an area reaching past its edge keeps its scale and
    // leaves the part beyond the edge undrawn.
    bool inside = x < VRAM_WIDTH && y < VRAM_HEIGHT;
    uint32_t shownWidth = inside ? std::min(width, VRAM_WIDTH - x) : 0;
    uint32_t shownHeight = inside ? std::min(height, VRAM_HEIGHT - y) : 0;
    windowPresentPixels(inside ? surfacePixel(x, y) : nullptr, -static_cast<int32_t>(sizeof gpu->surface[0]), shownWidth,
        shownHeight, width, height);
}

void windowPresentPixels(const uint32_t* top, int32_t stride, uint32_t shownWidth, uint32_t shownHeight,
    uint32_t width, uint32_t height)
{
    if (!window.handle)
        return;
    window.last = { top, stride, shownWidth, shownHeight, width, height };
    int32_t targetWidth = static_cast<int32_t>(gpu->dispX2 - gpu->dispX1) / 8;
    int32_t targetHeight = static_cast<int32_t>(gpu->dispY2 - gpu->dispY1);
    int32_t clientWidth = 0;
    int32_t clientHeight = 0;
    windowClientSize(&clientWidth, &clientHeight);
    // In full screen the window keeps its size; it takes the new one when
    // it leaves full screen.
    if (!window.fullscreen && targetWidth > 0 && targetHeight > 0 &&
        (targetWidth * scale() != clientWidth || targetHeight * scale() != clientHeight)) {
        consolePrint("%d, %d == %d, %d\n", clientWidth, clientHeight, targetWidth * scale(), targetHeight * scale());
        windowResize(targetWidth, targetHeight);
    }
    if (targetWidth <= 0 || targetHeight <= 0 || shownWidth == 0 || shownHeight == 0)
        return;
    GuiRect to = pictureRect(targetWidth, targetHeight);
    auto drawWidth = static_cast<int32_t>(static_cast<uint64_t>(to.right - to.left) * shownWidth / width);
    auto drawHeight = static_cast<int32_t>(static_cast<uint64_t>(to.bottom - to.top) * shownHeight / height);
    if (window.fullscreen)
        platformWindowClear(window.handle);
    platformWindowStretch32(window.handle, top, stride, shownWidth, shownHeight, to.left, to.top, drawWidth, drawHeight,
        statusOverlay(to.left, to.top, to.right - to.left));
}

void windowRepresent()
{
    const GuiPresentation& last = window.last;
    if (last.width != 0)
        windowPresentPixels(last.top, last.stride, last.shownWidth, last.shownHeight, last.width, last.height);
}

void windowSetFullscreen(bool on)
{
    if (!window.handle || on == window.fullscreen || !platformWindowSetFullscreen(window.handle, on))
        return;
    window.fullscreen = on;
    if (!on) {
        // The window system gives back the earlier size: the skin is built
        // again for it when it says so, and painted now for the meantime.
        window.renderedWidth = window.renderedHeight = 0;
        windowRender(window.width, window.rolled ? WINDOW_ROLLED_HEIGHT : window.height);
        paintAll();
    }
    windowRepresent();
}

void windowPump()
{
    PlatformEvent event;
    while (platformWindowPoll(window.handle, &event))
        windowProc(event);
    statusPump(window.handle);
    vramViewerPump();
}

void windowProc(const PlatformEvent& event)
{
    // In full screen there is no skin: only the picture, the keys and close.
    if (window.fullscreen) {
        if (event.type == PLATFORM_EVENT_SIZE || event.type == PLATFORM_EVENT_PAINT)
            windowRepresent();
        if (event.type == PLATFORM_EVENT_KEY)
            windowKeyPressed(event.x);
        if (event.type == PLATFORM_EVENT_CLOSE)
            windowDestroyed();
        return;
    }
    switch (event.type) {
    case PLATFORM_EVENT_MOVE:
        window.x = event.x;
        window.y = event.y;
        break;
    case PLATFORM_EVENT_SIZE:
        sizeNotified(event.x, event.y);
        break;
    case PLATFORM_EVENT_PAINT:
        paintAll();
        windowRepresent();
        break;
    case PLATFORM_EVENT_MOUSE_MOVE:
        if (window.hot && !rectContains(*window.hot, event.x, event.y))
            releaseHot();
        if (event.leftHeld)
            pressButtons(event.x, event.y);
        break;
    case PLATFORM_EVENT_BUTTON_DOWN:
        platformWindowCapture(window.handle, true);
        pressButtons(event.x, event.y);
        break;
    case PLATFORM_EVENT_BUTTON_UP:
        buttonReleased(event.x, event.y);
        break;
    case PLATFORM_EVENT_KEY:
        windowKeyPressed(event.x);
        break;
    case PLATFORM_EVENT_CLOSE:
        windowDestroyed();
    }
}
