// The window's title and the status line, from the run's speed meter.
#include "gpu/gui/status.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/meter.h"
#include "app/pause.h"
#include "app/state.h"
#include "app/settings.h"

namespace {

// Turns the meter's figures and the pause state into two texts: the window's title, and a status
// line drawn with a small built-in font into a 32-bit pixel overlay. statusPump sends the title on
// when it has changed, while statusOverlay redraws the line on each call as long as statusToggle
// has it shown. Both work on one shared state object, which keeps the program's name, the last
// title sent and the pixels that the returned overlay points into.
struct Glyph {
    char c;
    // One byte a row from the top, with bit 0x10 as the leftmost column: 0x11 sets columns 0 and
    // 4.
    uint8_t rows[STATUS_GLYPH_HEIGHT];
};

// Only the characters the status line uses.
constexpr Glyph FONT[] = {
    { '0', { 0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E } },
    { '1', { 0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E } },
    { '2', { 0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F } },
    { '3', { 0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E } },
    { '4', { 0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02 } },
    { '5', { 0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E } },
    { '6', { 0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E } },
    { '7', { 0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08 } },
    { '8', { 0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E } },
    { '9', { 0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C } },
    { '.', { 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C } },
    { '%', { 0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03 } },
    { '/', { 0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10 } },
    { '-', { 0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00 } },
    { 'a', { 0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F } },
    { 'd', { 0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F } },
    { 'e', { 0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E } },
    { 'f', { 0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08 } },
    { 'i', { 0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E } },
    { 'm', { 0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11 } },
    { 'n', { 0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11 } },
    { 'p', { 0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10 } },
    { 'r', { 0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10 } },
    { 's', { 0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E } },
    { 't', { 0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06 } },
    { 'u', { 0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D } },
};

// Stands in for characters without a glyph, the space among them, so they still advance the text
// position.
constexpr uint8_t BLANK[STATUS_GLYPH_HEIGHT] = {};
constexpr int32_t MARGIN = 2;

struct StatusState {
    bool shown;
    std::string program;
    std::string title;
    std::vector<uint32_t> pixels;
    PlatformOverlay overlay;
};

StatusState state;

std::string baseName(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// A name given through statusSetProgram wins over the disc, and the disc over the BIOS; an empty
// name counts as none given.
std::string programName()
{
    if (!state.program.empty())
        return state.program;
    if (settings.cd)
        return baseName(settings.cd);
    return baseName(settings.bios ? settings.bios : "scph1001");
}

void drawText(const std::string& text, int32_t width)
{
    // Clears the previous text as well as fitting the buffer to the width.
    state.pixels.assign(static_cast<size_t>(width) * STATUS_LINE_HEIGHT, STATUS_BACKGROUND);
    int32_t x = MARGIN;
    for (char c : text) {
        // Text that does not fit ends at the last whole glyph.
        if (x + STATUS_GLYPH_WIDTH > width)
            break;
        const uint8_t* rows = statusGlyph(c);
        // The glyph starts one pixel row down (row + 1), leaving a background row above it.
        for (int32_t row = 0; row < STATUS_GLYPH_HEIGHT; row++)
            for (int32_t column = 0; column < STATUS_GLYPH_WIDTH; column++)
                if (rows[row] & (0x10 >> column))
                    state.pixels[static_cast<size_t>(row + 1) * width + x + column] = STATUS_INK;
        x += STATUS_GLYPH_WIDTH + 1;
    }
}

}

const uint8_t* statusGlyph(char c)
{
    for (const Glyph& glyph : FONT)
        if (glyph.c == c)
            return glyph.rows;
    return BLANK;
}

void statusSetProgram(const char* path) { state.program = baseName(path); }

std::string statusTitle()
{
    std::string title = "vantrel \u2014 " + programName() + " \u2014 ";
    char slot[32];
    // Fits even at the longest: 16 bytes of text with the dash as three in UTF-8, 11 for the
    // lowest int and the terminator make 28 of 32.
    snprintf(slot, sizeof slot, " \u2014 state slot %d", stateSlot());
    if (pausePaused())
        return title + "paused" + slot;
    const MeterFigures& figures = meterFigures();
    char rate[32];
    snprintf(rate, sizeof rate, "%.0f fps", figures.measured ? figures.fieldsPerSecond : 0.0);
    return title + rate + slot;
}

void statusPump(PlatformWindow* handle)
{
    if (!handle)
        return;
    // The figures change twice a second, the pause state when it is asked.
    std::string title = statusTitle();
    // Compared with the last title sent, so the window system is called on a change and not at
    // each pump.
    if (title == state.title)
        return;
    state.title = title;
    platformWindowSetTitle(handle, title.c_str());
}

void statusToggle() { state.shown = !state.shown; }

std::string statusText()
{
    const MeterFigures& figures = meterFigures();
    char text[128];
    // Dashes hold the places of the figures until the meter has measured some.
    if (!figures.measured)
        snprintf(text, sizeof text, "- fps  -%%  - instr/field  - prims/field");
    else
        snprintf(text, sizeof text, "%.1f fps  %.0f%%  %llu instr/field  %llu prims/field", figures.fieldsPerSecond,
            figures.speedPercent, static_cast<unsigned long long>(figures.instructionsPerField),
            static_cast<unsigned long long>(figures.primitivesPerField));
    std::string line = text;
    if (pausePaused())
        line += "  paused";
    return line;
}

const PlatformOverlay* statusOverlay(int32_t x, int32_t y, int32_t width)
{
    // A negative width must not reach drawText, where the cast to size_t would make it enormous.
    if (!state.shown || width <= 0)
        return nullptr;
    // Has to come before the overlay is filled in, since resizing the vector can move its data.
    // The overlay handed out earlier is overwritten too, so a caller should use it before asking
    // again.
    drawText(statusText(), width);
    state.overlay = { state.pixels.data(), width, STATUS_LINE_HEIGHT, x, y };
    return &state.overlay;
}
