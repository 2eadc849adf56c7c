#pragma once

#include <cstdint>

// A top-level window on the host's window system (SDL2): no frame drawn by
// the system, pictures copied in by the program, and the events the display
// window needs. Everything SDL stays behind this interface.
struct PlatformWindow;

enum PlatformEventType : int {
    PLATFORM_EVENT_MOVE,        // x, y: new position
    PLATFORM_EVENT_SIZE,        // x, y: new width and height
    PLATFORM_EVENT_PAINT,       // the window's content must be drawn again
    PLATFORM_EVENT_MOUSE_MOVE,  // x, y: pointer; leftHeld
    PLATFORM_EVENT_BUTTON_DOWN, // left button; x, y: pointer
    PLATFORM_EVENT_BUTTON_UP,   // left button; x, y: pointer
    PLATFORM_EVENT_CLOSE,       // the window system asks the window to close
    PLATFORM_EVENT_KEY,         // a key went down in the window (not Escape); x: its PlatformKey
};

struct PlatformEvent {
    PlatformEventType type;
    int32_t x;
    int32_t y;
    bool leftHeld;
};

// Answers whether a point of the window (window coordinates) drags it.
using PlatformDragTest = bool (*)(int32_t x, int32_t y);

// Opens the window system under the X11 class name and creates a hidden,
// borderless window; none when there is no display or creation fails. drag
// may be none: nothing drags the window.
PlatformWindow* platformWindowOpen(const char* className, const char* title, int32_t x, int32_t y,
    int32_t width, int32_t height, PlatformDragTest drag);
// The same with the X11 class's two names given apart: the instance name
// and the class name (WM_CLASS), which tools find a window by.
PlatformWindow* platformWindowOpenNamed(const char* instanceName, const char* className, const char* title,
    int32_t x, int32_t y, int32_t width, int32_t height, PlatformDragTest drag);
// The title the window system shows (UTF-8).
void platformWindowSetTitle(PlatformWindow* window, const char* title);
// The size of the screen the window is on; false when the window system
// does not say.
bool platformDisplaySize(PlatformWindow* window, int32_t* width, int32_t* height);
// What the window system said when a window could not be opened.
const char* platformWindowError();
void platformWindowClose(PlatformWindow* window);
void platformWindowShow(PlatformWindow* window);
void platformWindowSetSize(PlatformWindow* window, int32_t width, int32_t height);
void platformWindowCapture(PlatformWindow* window, bool on);
// Covers the screen with the window, or gives it back its place and size;
// false when the window system refused.
bool platformWindowSetFullscreen(PlatformWindow* window, bool on);
// The window's current size in pixels.
void platformWindowGetSize(PlatformWindow* window, int32_t* width, int32_t* height);
// Fills the whole window black; shown with the next picture.
void platformWindowClear(PlatformWindow* window);

// Copies the part (x, y, width, height) of a 24-bit image (bytes blue, green,
// red) to the same place in the window. top is the image's top row, stride
// the signed distance in bytes from one row to the one below it.
void platformWindowDraw24(PlatformWindow* window, const uint8_t* top, int32_t stride,
    int32_t x, int32_t y, int32_t width, int32_t height);

// Pixels laid 1:1 over a stretched picture before it is shown: width x
// height 32-bit pixels, rows packed, top-left at window point (x, y).
struct PlatformOverlay {
    const uint32_t* pixels;
    int32_t width, height;
    int32_t x, y;
};

// Stretches a 32-bit area (blue in bits 0-7, green 8-15, red 16-23, the top
// byte ignored) of width x height pixels, top-left pixel at top, rows stride
// bytes apart (signed), into the window rectangle (dx, dy, dw, dh), with the
// overlay (if any) over it, and shows the result at once.
void platformWindowStretch32(PlatformWindow* window, const uint32_t* top, int32_t stride,
    int32_t width, int32_t height, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
    const PlatformOverlay* overlay = nullptr);

// Takes the next pending event of this window without waiting (the events
// of other open windows are kept for them); false when none is left. An
// Escape key pressed in any window is handed to the console keyboard.
bool platformWindowPoll(PlatformWindow* window, PlatformEvent* event);
