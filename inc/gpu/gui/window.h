#pragma once

// The display window drawn by the machine itself: caption, buttons, body
// and footer over the platform's window, and the presentation of pictures.

#include <cstdint>

#include "gpu/gui/bitmap.h"
#include "platform/window.h"

// The X11 instance and class names of the window (WM_CLASS): the class is
// the window's first title, which tools find it by.
constexpr const char* WINDOW_CLASS = "gui::window_base";
constexpr const char* WINDOW_TITLE = "halcyrune (beta)";
constexpr uint32_t WINDOW_STYLE_FOOTER = 1; // a 13-pixel footer strip below the body
constexpr int32_t WINDOW_FOOTER = 13;
constexpr int32_t WINDOW_ROLLED_HEIGHT = 17;
constexpr int32_t WINDOW_CLIENT_X = 4;
constexpr int32_t WINDOW_CLIENT_Y = 19;

// The skin bitmap's header, in the version-4 bitmap header layout.
struct SkinHeader {
    uint32_t size;
    int32_t width;
    int32_t height;
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t fields[22]; // image size to gamma, unused (0)
};
static_assert(sizeof(SkinHeader) == 108);

// A picture as windowPresentPixels takes it; width 0: none. The pixels are
// VRAM's surface or the display's unpacked 24-bit copy, both kept until the
// next presentation.
struct GuiPresentation {
    const uint32_t* top;
    int32_t stride;
    uint32_t shownWidth, shownHeight;
    uint32_t width, height;
};

// The display window: a borderless, self-skinned top-level window with a
// drag area and three title-bar buttons (close, roll up, lock).
struct guiWindow {
    SkinHeader header;
    PlatformWindow* handle;
    uint8_t* skinBits; // rows of 3 x header.width bytes, bottom-up
    GuiRect closeBox;
    GuiRect rollBox;
    GuiRect lockBox;
    GuiRect captionBox;
    GuiRect* hot; // the button drawn highlighted
    bool locked;
    bool rolled;
    uint32_t style;
    int32_t x, y;
    int32_t width, height; // height not while rolled
    BitmapView skin;
    BitmapView client;
    int32_t renderedWidth, renderedHeight; // the size the skin was last built for
    int32_t requestWidth, requestHeight;   // the size last asked of the window system
    int32_t scale;                         // the client view shows the picture this many times larger
    bool fullscreen;                       // the picture fills the screen, the skin is not shown
    GuiPresentation last;                  // the picture presented last, shown again on repaints

    ~guiWindow();
};

extern guiWindow window;

// 0 on success, 1 when the window cannot be created (no display). width and
// height are the window's size for a picture shown 1:1; with "--scale N" the
// client view inside the same frame is N times larger, with "--fullscreen"
// the window starts in full screen.
int windowCreate(int32_t width, int32_t height, uint32_t style);
// Closes the window and releases the skin.
void windowDestroy();
// The window's title names the save-state slot F5 and F7 use.
void windowShowSlot(int slot);
// Shows VRAM area (x, y, width, height) of the surface in the client view.
void windowPresent(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
// Shows a picture of width x height pixels of which the shownWidth x
// shownHeight at its top left exist, as 32-bit surface pixels from top, rows
// stride bytes apart (signed), scaled as a whole picture of that size.
void windowPresentPixels(const uint32_t* top, int32_t stride, uint32_t shownWidth, uint32_t shownHeight,
    uint32_t width, uint32_t height);
void windowPump();
void windowResize(int32_t width, int32_t height);
void windowClientSize(int32_t* width, int32_t* height);
void windowRender(int32_t width, int32_t height);
void windowButton(const GuiRect& rect, bool highlighted);
// The smallest size the window may be given from outside.
void windowMinSize(int32_t* width, int32_t* height);
// True where pressing drags the window: the caption box, unless locked.
bool windowDragArea(int32_t x, int32_t y);
// A key pressed in the window (or the VRAM viewer): F2 the viewer, F3 the
// status line, F11 full screen, F12 a screenshot, P and Pause, Period.
void windowKeyPressed(int32_t key);
// The window's handling of one event.
void windowProc(const PlatformEvent& event);
// Full screen on or off: the picture keeps its aspect ratio with black bars
// around it; leaving full screen brings back the skin.
void windowSetFullscreen(bool on);
// Shows the last presented area again (after a repaint, while the machine
// stands still).
void windowRepresent();
