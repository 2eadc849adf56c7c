// 24-bit bitmap views and the skin's painting primitives.
#include "gpu/gui/bitmap.h"

#include <algorithm>

#include "gen/memory.h"

// Gives top-down access to 24-bit pixels owned elsewhere, whichever way their rows lie in memory,
// and paints palette colours into them. viewSetup fills a table of row pointers, viewSub derives a
// clipped view over the parent's pixels, and the painting functions reach memory through
// viewPixel, which turns away points outside the view. A view owns just its row table, so its rows
// and capacity must be valid or zero before the first viewSetup.
constexpr const char* LOG_SOURCE = "src/gpu/gui/bitmap";

const uint8_t skinPalette[SKIN_COLOURS][4] = {
    { 160, 160, 160, 255 },
    { 170, 170, 170, 255 },
    { 150, 150, 150, 255 },
    { 192, 192, 192, 255 },
    { 128, 128, 128, 255 },
    { 224, 224, 224, 255 },
    { 96, 96, 96, 255 },
    { 40, 40, 40, 255 },
};

namespace {

// The old pointers are not carried over, because viewSetup rewrites each row in use right after
// this.
void growRows(BitmapView* view, int32_t height)
{
    if (height <= view->capacity)
        return;
    if (view->rows) {
        LOG_DEL(view->rows);
        memFree(view->rows);
    }
    view->rows = static_cast<uint8_t**>(memAlloc(sizeof(uint8_t*) * height));
    LOG_NEW(view->rows);
    view->capacity = height;
}

void paint(BitmapView* view, int32_t x, int32_t y, int colour)
{
    uint8_t* pixel = viewPixel(view, x, y);
    if (!pixel)
        return;
    // Pixels are stored blue, green, red, while the palette lists red first.
    pixel[0] = skinPalette[colour][2];
    pixel[1] = skinPalette[colour][1];
    pixel[2] = skinPalette[colour][0];
}

void row(BitmapView* view, int32_t x1, int32_t x2, int32_t y, int colour)
{
    for (int32_t x = x1; x < x2; x++)
        paint(view, x, y, colour);
}

void column(BitmapView* view, int32_t x, int32_t y1, int32_t y2, int colour)
{
    for (int32_t y = y1; y < y2; y++)
        paint(view, x, y, colour);
}

}

void viewSetup(BitmapView* view, uint8_t* bits, int32_t width, int32_t height, int32_t stride)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    growRows(view, height);
    view->bits = bits;
    view->width = width;
    view->height = height;
    view->stride = stride;
    // With a negative stride, bits is the bottom row: at height 3 and stride -12 the top row is
    // bits + 24, and row 2 comes back to bits.
    uint8_t* top = stride < 0 ? bits - static_cast<intptr_t>(height - 1) * stride : bits;
    for (int32_t y = 0; y < height; y++)
        view->rows[y] = top + static_cast<intptr_t>(y) * stride;
}

void viewSub(BitmapView* view, const BitmapView* parent, const GuiRect& rect)
{
    int32_t left = std::clamp(rect.left, 0, parent->width);
    int32_t top = std::clamp(rect.top, 0, parent->height);
    // The lower bound is left, not 0, so an inverted rectangle gives width 0 rather than a
    // negative one.
    int32_t right = std::clamp(rect.right, left, parent->width);
    int32_t bottom = std::clamp(rect.bottom, top, parent->height);
    if (right == left || bottom == top) {
        viewSetup(view, nullptr, right - left, 0, parent->stride);
        return;
    }
    // Bottom-up storage: the sub-view starts at its bottom memory row.
    int32_t first = parent->stride < 0 ? bottom - 1 : top;
    viewSetup(view, parent->rows[first] + left * 3, right - left, bottom - top, parent->stride);
}

void viewFree(BitmapView* view)
{
    if (view->rows) {
        LOG_DEL(view->rows);
        memFree(view->rows);
    }
    *view = BitmapView {};
}

uint8_t* viewPixel(const BitmapView* view, int32_t x, int32_t y)
{
    if (!view->bits || x < 0 || y < 0 || x >= view->width || y >= view->height)
        return nullptr;
    return view->rows[y] + x * 3;
}

void viewFill(BitmapView* view, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int colour)
{
    // x2 and y2 are inclusive, hence the + 1 for row, which stops before its end.
    for (int32_t y = std::max(y1, 0); y <= std::min(y2, view->height - 1); y++)
        row(view, std::max(x1, 0), std::min(x2 + 1, view->width), y, colour);
}

void viewRing(BitmapView* view, const GuiRect& rect, int light, int dark)
{
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    row(view, rect.left, rect.right, rect.top, light);
    column(view, rect.left, rect.top, rect.bottom, light);
    // Drawn after the light edges, so the dark colour takes the top right and bottom left corners.
    row(view, rect.left, rect.right, rect.bottom - 1, dark);
    column(view, rect.right - 1, rect.top, rect.bottom, dark);
}
