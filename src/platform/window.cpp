// The display window on SDL2. The window surface is the backing store: the
// skin and the pictures are copied into it and shown with one update each.
#include "platform/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/controller.h"
#include "platform/keyboard.h"
#include "platform/keys.h"

struct PlatformWindow {
    SDL_Window* window;
    SDL_Surface* staging; // pictures on their way to the window, top-down
    PlatformDragTest drag;
    int savedX, savedY, savedWidth, savedHeight; // place and size before full screen
    uint32_t id;                  // SDL's window id, which its events carry
    std::deque<PlatformEvent> pending; // events taken from the queue while another window polled
};

namespace {

// SDL's video subsystem stays up once started: starting it again for each
// window would load and unload the X libraries every time.
bool videoStarted = false;
// The windows open now: SDL has one event queue, whose events go to the
// window they name. A plain array: windows are closed from destructors at
// exit, after a container of this file might already be gone.
constexpr int MAX_WINDOWS = 4;
PlatformWindow* openWindows[MAX_WINDOWS];
int openCount = 0;

bool startVideo(const char* className)
{
    if (videoStarted)
        return true;
    // The window is an X11 window with its own class, which SDL takes from
    // the environment when the video subsystem starts. Without an X display
    // there is no window: SDL must not fall back to another video driver.
    setenv("SDL_VIDEO_X11_WMCLASS", className, 1);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // The window surface stays the X server's own image: a surface made
    // through a GPU renderer would have SDL destroy the window and create it
    // again (under a new id) the first time it is drawn.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    videoStarted = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!videoStarted)
        return false;
    // Keys and controllers come with the window: a run without one plays no pad.
    platformKeysWatch();
    platformControllersStart();
    return true;
}

constexpr int STAGING_WIDTH = 1024;
constexpr int STAGING_HEIGHT = 512;

SDL_HitTestResult hitTest(SDL_Window*, const SDL_Point* point, void* data)
{
    auto* window = static_cast<PlatformWindow*>(data);
    return window->drag(point->x, point->y) ? SDL_HITTEST_DRAGGABLE : SDL_HITTEST_NORMAL;
}

bool translateWindowEvent(const SDL_WindowEvent& source, PlatformEvent* event)
{
    switch (source.event) {
    case SDL_WINDOWEVENT_MOVED:
        *event = { PLATFORM_EVENT_MOVE, source.data1, source.data2, false };
        return true;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        *event = { PLATFORM_EVENT_SIZE, source.data1, source.data2, false };
        return true;
    case SDL_WINDOWEVENT_EXPOSED:
        *event = { PLATFORM_EVENT_PAINT, 0, 0, false };
        return true;
    case SDL_WINDOWEVENT_CLOSE:
        *event = { PLATFORM_EVENT_CLOSE, 0, 0, false };
        return true;
    default:
        return false;
    }
}

// The window an event is for: the one it names, the first window when it
// names none (the quit request, keys while no window has the focus).
PlatformWindow* eventWindow(const SDL_Event& source)
{
    uint32_t id = 0;
    switch (source.type) {
    case SDL_WINDOWEVENT: id = source.window.windowID; break;
    case SDL_MOUSEMOTION: id = source.motion.windowID; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: id = source.button.windowID; break;
    case SDL_KEYDOWN: id = source.key.windowID; break;
    default: break;
    }
    for (int i = 0; i < openCount; i++)
        if (openWindows[i]->id == id)
            return openWindows[i];
    // A window closed since the event was queued takes it with it.
    return id != 0 || openCount == 0 ? nullptr : openWindows[0];
}

// The X11 class of a window: instance and class names of its own, so that
// each of several windows can be told apart by its class.
void setClassHint(SDL_Window* window, const char* instanceName, const char* className)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    XClassHint hint { const_cast<char*>(instanceName), const_cast<char*>(className) };
    XSetClassHint(info.info.x11.display, info.info.x11.window, &hint);
}

// The title as UTF-8 in both of the X11 window's name properties: SDL
// converts it through the process's locale, which in the C locale garbles
// anything beyond ASCII and leaves _NET_WM_NAME out.
void setUtf8Title(SDL_Window* window, const char* title)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    Display* display = info.info.x11.display;
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const auto* text = reinterpret_cast<const unsigned char*>(title);
    int length = static_cast<int>(strlen(title));
    for (const char* name : { "_NET_WM_NAME", "WM_NAME" })
        XChangeProperty(display, info.info.x11.window, XInternAtom(display, name, False), utf8, 8, PropModeReplace, text,
            length);
    XFlush(display);
}

// One SDL event as a window event; false for those the window ignores.
bool translate(const SDL_Event& source, PlatformEvent* event)
{
    switch (source.type) {
    case SDL_WINDOWEVENT:
        return translateWindowEvent(source.window, event);
    case SDL_QUIT:
        *event = { PLATFORM_EVENT_CLOSE, 0, 0, false };
        return true;
    case SDL_MOUSEMOTION:
        *event = { PLATFORM_EVENT_MOUSE_MOVE, source.motion.x, source.motion.y, (source.motion.state & SDL_BUTTON_LMASK) != 0 };
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (source.button.button != SDL_BUTTON_LEFT)
            return false;
        *event = { source.type == SDL_MOUSEBUTTONDOWN ? PLATFORM_EVENT_BUTTON_DOWN : PLATFORM_EVENT_BUTTON_UP,
            source.button.x, source.button.y, source.type == SDL_MOUSEBUTTONDOWN };
        return true;
    case SDL_KEYDOWN:
        if (source.key.repeat)
            return false;
        if (source.key.keysym.sym == SDLK_ESCAPE) {
            keyboardPostEscape();
            return false;
        }
        *event = { PLATFORM_EVENT_KEY, static_cast<int32_t>(source.key.keysym.scancode), 0, false };
        return true;
    default:
        return false;
    }
}

// An overlay's pixels over the window surface at its place, clipped.
void copyOverlay(SDL_Surface* target, const PlatformOverlay& overlay)
{
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(overlay.pixels), overlay.width,
        overlay.height, 32, overlay.width * 4, SDL_PIXELFORMAT_RGB888);
    if (!source)
        return;
    SDL_Rect to { overlay.x, overlay.y, overlay.width, overlay.height };
    SDL_BlitSurface(source, nullptr, target, &to);
    SDL_FreeSurface(source);
}

}

PlatformWindow* platformWindowOpen(const char* className, const char* title, int32_t x, int32_t y,
    int32_t width, int32_t height, PlatformDragTest drag)
{
    return platformWindowOpenNamed(className, className, title, x, y, width, height, drag);
}

PlatformWindow* platformWindowOpenNamed(const char* instanceName, const char* className, const char* title,
    int32_t x, int32_t y, int32_t width, int32_t height, PlatformDragTest drag)
{
    if (openCount == MAX_WINDOWS) {
        SDL_SetError("%d windows are open already", MAX_WINDOWS);
        return nullptr;
    }
    if (!startVideo(instanceName))
        return nullptr;
    SDL_Window* sdlWindow = SDL_CreateWindow(title, x, y, width, height, SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    SDL_Surface* staging = SDL_CreateRGBSurfaceWithFormat(0, STAGING_WIDTH, STAGING_HEIGHT, 32, SDL_PIXELFORMAT_RGB888);
    if (!sdlWindow || !staging) {
        if (sdlWindow)
            SDL_DestroyWindow(sdlWindow);
        SDL_FreeSurface(staging);
        return nullptr;
    }
    auto* window = new PlatformWindow { sdlWindow, staging, drag, x, y, width, height, SDL_GetWindowID(sdlWindow), {} };
    if (drag)
        SDL_SetWindowHitTest(sdlWindow, hitTest, window);
    setClassHint(sdlWindow, instanceName, className);
    setUtf8Title(sdlWindow, title);
    openWindows[openCount++] = window;
    return window;
}

void platformWindowClose(PlatformWindow* window)
{
    if (!window)
        return;
    PlatformWindow** end = std::remove(openWindows, openWindows + openCount, window);
    openCount = static_cast<int>(end - openWindows);
    SDL_FreeSurface(window->staging);
    SDL_DestroyWindow(window->window);
    delete window;
}

void platformWindowShow(PlatformWindow* window)
{
    if (window)
        SDL_ShowWindow(window->window);
}

void platformWindowSetSize(PlatformWindow* window, int32_t width, int32_t height)
{
    if (window)
        SDL_SetWindowSize(window->window, width, height);
}

void platformWindowCapture(PlatformWindow* window, bool on)
{
    if (window)
        SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
}

// Full screen is the borderless window laid over the whole display: it needs
// no window manager (SDL's own full screen asks one for it and gets nothing
// without) and leaves the display's mode alone.
bool platformWindowSetFullscreen(PlatformWindow* window, bool on)
{
    if (!window)
        return false;
    if (!on) {
        SDL_SetWindowPosition(window->window, window->savedX, window->savedY);
        SDL_SetWindowSize(window->window, window->savedWidth, window->savedHeight);
        return true;
    }
    SDL_Rect bounds;
    int display = SDL_GetWindowDisplayIndex(window->window);
    if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0)
        return false;
    SDL_GetWindowPosition(window->window, &window->savedX, &window->savedY);
    SDL_GetWindowSize(window->window, &window->savedWidth, &window->savedHeight);
    SDL_SetWindowPosition(window->window, bounds.x, bounds.y);
    SDL_SetWindowSize(window->window, bounds.w, bounds.h);
    SDL_RaiseWindow(window->window);
    return true;
}

void platformWindowGetSize(PlatformWindow* window, int32_t* width, int32_t* height)
{
    int w = 0;
    int h = 0;
    if (window)
        SDL_GetWindowSize(window->window, &w, &h);
    *width = w;
    *height = h;
}

void platformWindowClear(PlatformWindow* window)
{
    SDL_Surface* target = window ? SDL_GetWindowSurface(window->window) : nullptr;
    if (target)
        SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
}

void platformWindowDraw24(PlatformWindow* window, const uint8_t* top, int32_t stride,
    int32_t x, int32_t y, int32_t width, int32_t height)
{
    SDL_Surface* target = window ? SDL_GetWindowSurface(window->window) : nullptr;
    if (!target)
        return;
    SDL_Rect area { x, y, width, height };
    SDL_Rect bounds { 0, 0, target->w, target->h };
    if (!SDL_IntersectRect(&area, &bounds, &area))
        return;
    auto* pixels = static_cast<uint8_t*>(target->pixels);
    for (int row = area.y; row < area.y + area.h; row++) {
        const uint8_t* source = top + static_cast<intptr_t>(row) * stride + area.x * 3;
        uint8_t* destination = pixels + row * target->pitch + area.x * target->format->BytesPerPixel;
        SDL_ConvertPixels(area.w, 1, SDL_PIXELFORMAT_BGR24, source, area.w * 3, target->format->format, destination, target->pitch);
    }
    SDL_UpdateWindowSurfaceRects(window->window, &area, 1);
}

void platformWindowStretch32(PlatformWindow* window, const uint32_t* top, int32_t stride,
    int32_t width, int32_t height, int32_t dx, int32_t dy, int32_t dw, int32_t dh, const PlatformOverlay* overlay)
{
    SDL_Surface* target = window ? SDL_GetWindowSurface(window->window) : nullptr;
    if (!target || width < 1 || height < 1 || width > STAGING_WIDTH || height > STAGING_HEIGHT)
        return;
    auto* staged = static_cast<uint8_t*>(window->staging->pixels);
    const auto* source = reinterpret_cast<const uint8_t*>(top);
    for (int row = 0; row < height; row++)
        SDL_memcpy(staged + row * window->staging->pitch, source + static_cast<intptr_t>(row) * stride, width * 4);
    SDL_Rect from { 0, 0, width, height };
    SDL_Rect to { dx, dy, dw, dh };
    SDL_BlitScaled(window->staging, &from, target, &to);
    if (overlay)
        copyOverlay(target, *overlay);
    SDL_UpdateWindowSurface(window->window);
}

void platformWindowSetTitle(PlatformWindow* window, const char* title)
{
    if (!window)
        return;
    SDL_SetWindowTitle(window->window, title);
    setUtf8Title(window->window, title);
}

bool platformDisplaySize(PlatformWindow* window, int32_t* width, int32_t* height)
{
    SDL_Rect bounds;
    int display = window ? SDL_GetWindowDisplayIndex(window->window) : -1;
    if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0)
        return false;
    *width = bounds.w;
    *height = bounds.h;
    return true;
}

const char* platformWindowError() { return SDL_GetError(); }

bool platformWindowPoll(PlatformWindow* window, PlatformEvent* event)
{
    if (!window)
        return false;
    if (!window->pending.empty()) {
        *event = window->pending.front();
        window->pending.pop_front();
        return true;
    }
    SDL_Event source;
    while (SDL_PollEvent(&source)) {
        PlatformEvent translated;
        if (!translate(source, &translated))
            continue;
        PlatformWindow* target = eventWindow(source);
        if (target == window) {
            *event = translated;
            return true;
        }
        if (target)
            target->pending.push_back(translated);
    }
    return false;
}
