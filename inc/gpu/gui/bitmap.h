#pragma once

#include <cstdint>

// Rectangles: left and top inclusive, right and bottom exclusive.
struct GuiRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

inline bool rectContains(const GuiRect& rect, int32_t x, int32_t y)
{
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

inline GuiRect rectGrow(const GuiRect& rect, int32_t by)
{
    return { rect.left - by, rect.top - by, rect.right + by, rect.bottom + by };
}

// A row-addressed view of a 24-bit bitmap (bytes blue, green, red).
struct BitmapView {
    uint8_t* bits;
    uint8_t** rows; // row 0 is the top row
    int32_t width;
    int32_t height;
    int32_t stride; // bytes from one memory row to the next; negative for bottom-up storage
    int32_t capacity; // rows the table holds
};

// The skin's eight grey levels, red, green, blue, alpha each.
constexpr int SKIN_COLOURS = 8;
extern const uint8_t skinPalette[SKIN_COLOURS][4];

// Points the view at bits; with a negative stride bits is the bottom row.
void viewSetup(BitmapView* view, uint8_t* bits, int32_t width, int32_t height, int32_t stride);
// The part rect of parent, sharing its pixels; empty when rect lies outside.
void viewSub(BitmapView* view, const BitmapView* parent, const GuiRect& rect);
void viewFree(BitmapView* view);

// The pixel at (x, y), or none outside the view.
uint8_t* viewPixel(const BitmapView* view, int32_t x, int32_t y);
// Fills the inclusive rectangle (x1, y1)-(x2, y2), clipped to the view.
void viewFill(BitmapView* view, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int colour);
// The one-pixel outline of rect: light on the top row and left column, then
// dark on the bottom row and right column (dark wins the two shared corners).
void viewRing(BitmapView* view, const GuiRect& rect, int light, int dark);
