// The display window's skin: the bitmap windowRender paints, pixel for pixel
// against a picture built here from the layout tables, and the button logic
// of the window's event handling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/gui/window.h"

namespace {

// Grey levels of the palette indices.
constexpr int G0 = 160, G1 = 170, G2 = 150, G3 = 192, G4 = 128, G5 = 224, G6 = 96, G7 = 40;

// The expected image, painted top-down with one grey value per pixel. The paint order matters,
// because later calls overwrite earlier ones, just as the tests stack title, body and buttons.
struct Picture {
    int width;
    int height;
    std::vector<int> grey;

    Picture(int w, int h) : width(w), height(h), grey(w * h, 0) { }

    void set(int x, int y, int g)
    {
        // Pixels outside the picture are dropped, so shapes may reach past its edge.
        if (x >= 0 && y >= 0 && x < width && y < height)
            grey[y * width + x] = g;
    }

    // Both corners are included here, while ring and button take r and b as one past the last
    // pixel.
    void fill(int x1, int y1, int x2, int y2, int g)
    {
        for (int y = y1; y <= y2; y++)
            for (int x = x1; x <= x2; x++)
                set(x, y, g);
    }

    // Light top row and left column first, then dark bottom row and right column.
    void ring(int l, int t, int r, int b, int light, int dark)
    {
        for (int x = l; x < r; x++)
            set(x, t, light);
        for (int y = t; y < b; y++)
            set(l, y, light);
        // The dark pass comes second, so it also takes the two corners both passes touch, top
        // right and bottom left.
        for (int x = l; x < r; x++)
            set(x, b - 1, dark);
        for (int y = t; y < b; y++)
            set(r - 1, y, dark);
    }

    void button(int l, int t, int r, int b, bool highlighted)
    {
        if (!highlighted) {
            ring(l, t, r, b, G3, G4);
            ring(l + 1, t + 1, r - 1, b - 1, G1, G2);
            return;
        }
        ring(l, t, r, b, G4, G4);
        // The inner rings move only their left and top edges. They share the right column and
        // bottom row with the first ring, so G2 replaces its G4 there, except at the top right and
        // bottom left ends.
        ring(l + 1, t + 1, r, b, G3, G2);
        ring(l + 2, t + 2, r, b, G1, G2);
    }

    void title(int w)
    {
        fill(1, 1, w - 2, 15, G0);
        // This frame uses the full picture height, so title also paints the side and bottom edges
        // around the body. bodyWithFooter starts at column 1 and leaves them alone.
        ring(0, 0, w, height, G5, G6);
        ring(1, 1, w - 1, 16, G3, G4);
        ring(15, 3, w - 26, 14, G2, G1);
        // Left, top, right and bottom of the close, roll and lock boxes. At width 328 the close
        // box spans columns 315 to 323 and the roll box 304 to 312.
        const int boxes[3][4] = { { w - 13, 4, w - 4, 13 }, { w - 24, 4, w - 15, 13 }, { 4, 4, 13, 13 } };
        for (const auto& box : boxes) {
            ring(box[0] - 1, box[1] - 1, box[2] + 1, box[3] + 1, G2, G1);
            button(box[0], box[1], box[2], box[3], false);
        }
    }

    void bodyWithFooter(int w, int h)
    {
        fill(1, h - 14, w - 2, h - 2, G0);
        ring(1, h - 14, w - 1, h - 1, G3, G4);
        ring(3, h - 12, w - 3, h - 3, G2, G1);
        int b = h - 14;
        ring(1, 16, w - 1, b, G3, G4);
        ring(2, 17, w - 2, b - 1, G0, G0);
        ring(3, 18, w - 3, b - 2, G2, G1);
        // The client view loses 8 columns and 36 rows to the frame: 328 by 276 gives columns 4 to
        // 323 and rows 19 to 258, which is 320 by 240.
        fill(4, 19, w - 5, b - 4, G7);
    }
};

// The skin bitmap is bottom-up with rows padded to a multiple of 4 pixels.
int skinGrey(int x, int y, std::string* problem)
{
    // The header holds the padded width, so a 101 pixel picture has rows of 104 * 3 = 312 bytes.
    int stride = window.header.width * 3;
    const uint8_t* pixel = window.skinBits + (window.header.height - 1 - y) * stride + x * 3;
    // The string is only written on failure, so the caller passes a fresh one for each pixel.
    if (pixel[0] != pixel[1] || pixel[1] != pixel[2])
        *problem = "not grey";
    return pixel[0];
}

void expectSkin(const Picture& expected)
{
    // Both sizes are checked before any pixel is read, since skinGrey computes its offsets from
    // the header. A failed ASSERT leaves only this helper, and the calling test carries on.
    ASSERT_EQ(window.header.height, expected.height);
    ASSERT_EQ(window.header.width, (expected.width + 3) & ~3);
    int mismatches = 0;
    for (int y = 0; y < expected.height; y++) {
        for (int x = 0; x < expected.width; x++) {
            std::string problem;
            int grey = skinGrey(x, y, &problem);
            // The counter sits last in the condition, so it advances only on a mismatch. The first
            // ten are reported one by one and the rest only show in the final count. Padding
            // columns are not compared.
            if ((grey != expected.grey[y * expected.width + x] || !problem.empty()) && mismatches++ < 10)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << grey << " " << problem << ", expected "
                              << expected.grey[y * expected.width + x];
        }
    }
    EXPECT_EQ(mismatches, 0);
}

class WindowSkinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The window is a global shared by all tests in the process, so each test drops what the
        // previous one left and renders again from known fields.
        windowDestroy();
        window.style = WINDOW_STYLE_FOOTER;
        window.rolled = false;
        window.locked = false;
        window.width = 328;
        window.height = 276;
        windowRender(328, 276);
    }

    void TearDown() override
    {
        window.rolled = false;
        window.locked = false;
        windowDestroy();
    }
};

TEST_F(WindowSkinTest, CreatedSizeMatchesTheLayout)
{
    Picture expected(328, 276);
    expected.title(328);
    expected.bodyWithFooter(328, 276);
    expectSkin(expected);
    int32_t w = 0, h = 0;
    windowClientSize(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
}

TEST_F(WindowSkinTest, LandmarkPixels)
{
    struct Landmark {
        int x, y, grey;
        const char* what;
    };
    const Landmark landmarks[] = {
        { 0, 0, G5, "outer ring, top left" },
        { 327, 275, G6, "outer ring, bottom right" },
        { 327, 0, G6, "outer ring: dark wins the top right corner" },
        { 4, 19, G7, "client view, top left" },
        { 323, 258, G7, "client view, bottom right" },
        { 324, 100, G1, "inner body ring, right column" },
        { 100, 8, G0, "title colour inside the caption well" },
        { 319, 8, G0, "inside of the close button" },
        { 315, 4, G3, "close button, outer ring top" },
        { 316, 5, G1, "close button, inner ring top" },
        { 100, 270, G0, "footer fill" },
    };
    for (const Landmark& mark : landmarks) {
        std::string problem;
        EXPECT_EQ(skinGrey(mark.x, mark.y, &problem), mark.grey) << mark.what;
    }
}

TEST_F(WindowSkinTest, OddWidthIsPaddedAndPaintedToItsOwnEdge)
{
    window.width = 101;
    windowRender(101, 80);
    Picture expected(101, 80);
    expected.title(101);
    expected.bodyWithFooter(101, 80);
    expectSkin(expected);
    int32_t w = 0, h = 0;
    windowClientSize(&w, &h);
    // 101 - 8 columns and 80 - 36 rows.
    EXPECT_EQ(w, 93);
    EXPECT_EQ(h, 44);
}

TEST_F(WindowSkinTest, RolledWindowIsTitleOnly)
{
    window.rolled = true;
    windowRender(328, 17);
    // With 17 rows, the bottom edge of the outer frame falls on row 16, directly below the
    // caption.
    Picture expected(328, 17);
    expected.title(328);
    expectSkin(expected);
    int32_t w = 0, h = 0;
    windowClientSize(&w, &h);
    EXPECT_EQ(w, 320) << "the client view keeps its size while rolled";
    EXPECT_EQ(h, 240);
}

TEST_F(WindowSkinTest, HighlightedButtonLooksPressed)
{
    windowButton(window.closeBox, true);
    Picture expected(328, 276);
    expected.title(328);
    expected.bodyWithFooter(328, 276);
    // Painted over the normal button, as in the window. The pressed look does not touch all of
    // column 322 and row 11, so parts of the normal inner ring remain visible.
    expected.button(315, 4, 324, 13, true);
    expectSkin(expected);
}

TEST_F(WindowSkinTest, PressAndReleaseOutsideOnlyRemovesTheHighlight)
{
    windowProc({ PLATFORM_EVENT_BUTTON_DOWN, 318, 8, true });
    EXPECT_EQ(window.hot, &window.closeBox);
    // Leaving the box with the button still held clears the hot button, so the release that
    // follows has nothing to trigger.
    windowProc({ PLATFORM_EVENT_MOUSE_MOVE, 200, 100, true });
    EXPECT_EQ(window.hot, nullptr);
    windowProc({ PLATFORM_EVENT_BUTTON_UP, 200, 100, false });
    EXPECT_EQ(window.renderedHeight, 276) << "the window stays open";
    // Redrawn normal: the two outer rings again; the inside is never painted
    // by a button, so the pressed look's innermost ring stays there.
    Picture expected(328, 276);
    expected.title(328);
    expected.bodyWithFooter(328, 276);
    expected.button(315, 4, 324, 13, true);
    // Both looks are needed: column 317 and row 6 keep G1 from the pressed ring where a fresh
    // button would show G0.
    expected.button(315, 4, 324, 13, false);
    expectSkin(expected);
}

TEST_F(WindowSkinTest, MovingWithoutButtonHighlightsNothing)
{
    windowProc({ PLATFORM_EVENT_MOUSE_MOVE, 318, 8, false });
    EXPECT_EQ(window.hot, nullptr);
    windowProc({ PLATFORM_EVENT_MOUSE_MOVE, 308, 8, true });
    EXPECT_EQ(window.hot, &window.rollBox) << "dragging with the button held onto a button highlights it";
}

TEST_F(WindowSkinTest, LockStopsCaptionDrag)
{
    EXPECT_TRUE(windowDragArea(100, 8));
    EXPECT_FALSE(windowDragArea(100, 20));
    EXPECT_FALSE(windowDragArea(8, 8)) << "the lock button is no drag area";
    // The lock acts on a full press and release inside its box. The same pair further down unlocks
    // it again.
    windowProc({ PLATFORM_EVENT_BUTTON_DOWN, 8, 8, true });
    windowProc({ PLATFORM_EVENT_BUTTON_UP, 8, 8, false });
    EXPECT_TRUE(window.locked);
    EXPECT_FALSE(windowDragArea(100, 8));
    windowProc({ PLATFORM_EVENT_BUTTON_DOWN, 100, 8, true });
    // A press on the caption must not select a button, even while locking keeps it from being a
    // drag area.
    EXPECT_EQ(window.hot, nullptr);
    windowProc({ PLATFORM_EVENT_BUTTON_UP, 100, 8, false });
    windowProc({ PLATFORM_EVENT_BUTTON_DOWN, 8, 8, true });
    windowProc({ PLATFORM_EVENT_BUTTON_UP, 8, 8, false });
    EXPECT_FALSE(window.locked);
}

TEST_F(WindowSkinTest, MoveIsKept)
{
    windowProc({ PLATFORM_EVENT_MOVE, -20, 300, false });
    EXPECT_EQ(window.x, -20);
    EXPECT_EQ(window.y, 300);
}

TEST_F(WindowSkinTest, MinimumSize)
{
    int32_t w = 0, h = 0;
    windowMinSize(&w, &h);
    // At width 43 the caption well shrinks to columns 15 and 16, and at height 36 the client view
    // has no rows left.
    EXPECT_EQ(w, 43);
    EXPECT_EQ(h, 36);
    window.style = 0;
    windowMinSize(&w, &h);
    // Without the footer the 13 rows from h - 14 to h - 2 are saved, 36 - 13 = 23.
    EXPECT_EQ(h, 23);
}

using WindowSkinDeathTest = WindowSkinTest;

TEST_F(WindowSkinDeathTest, CloseBoxEndsTheProcessWithZero)
{
    // EXPECT_EXIT runs its statement in a child process, so the window here survives and the
    // second check starts from the same state.
    EXPECT_EXIT(
        {
            windowProc({ PLATFORM_EVENT_BUTTON_DOWN, 318, 8, true });
            windowProc({ PLATFORM_EVENT_BUTTON_UP, 318, 8, false });
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(windowProc({ PLATFORM_EVENT_CLOSE, 0, 0, false }), ::testing::ExitedWithCode(0), "");
}

}
