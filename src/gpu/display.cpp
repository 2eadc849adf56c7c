// The GPU's per-field entry points: gpuDisplay presents the displayed VRAM
// area at the start of the visible field, gpuVsync marks vertical blank.
#include "gpu/display.h"

#include <png.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/cpu-core.h"
#include "app/meter.h"
#include "app/settings.h"
#include "app/stop.h"
#include "gen/memory.h"
#include "gen/path.h"
#include "gen/timer.h"
#include "gpu/api.h"
#include "gpu/gui/vram.h"
#include "gpu/gui/window.h"
#include "gpu/raster/accurate.h"

constexpr const char* LOG_SOURCE = "src/gpu/display";

namespace {

// Display timing by the status word's display timing field: dot clock
// divider and the width in pixels it gives.
constexpr uint32_t gpuClockDivider[8] = { 10, 7, 8, 4, 5, 4, 4, 4 };
constexpr uint32_t gpuDisplayWidth[8] = { 256, 384, 320, 640, 512, 640, 640, 640 };

constexpr int32_t WINDOW_WIDTH = 328;
constexpr int32_t WINDOW_HEIGHT = 263;
// Lines a field of each video standard shows, however long the range.
constexpr uint32_t NTSC_FIELD_LINES = 240;
constexpr uint32_t PAL_FIELD_LINES = 288;

// The displayed area as 32-bit surface pixels: width x height of them from
// top, rows stride pixels apart (negative when rows go down in memory).
struct DisplayPicture {
    const uint32_t* top;
    ptrdiff_t stride;
    uint32_t width;
    uint32_t height;
};

// 24-bit pictures unpacked for the window and the screenshot.
uint32_t unpacked[VRAM_HEIGHT][VRAM_WIDTH];

// Lines presented: the vertical range, no more than a field of the video
// standard shows, twice over in the interlaced 480-line modes.
uint32_t displayLines()
{
    uint32_t perField = gpu->dispY2 > gpu->dispY1 ? gpu->dispY2 - gpu->dispY1 : 0;
    perField = std::min(perField, GPU_STAT_PAL.in(gpu->gpuStat) ? PAL_FIELD_LINES : NTSC_FIELD_LINES);
    bool interlaced480 = GPU_STAT_DOUBLE_HEIGHT.in(gpu->gpuStat) && GPU_STAT_INTERLACE.in(gpu->gpuStat);
    return interlaced480 ? 2 * perField : perField;
}

// A VRAM halfword as the display reads it: the 16 bits that the surface
// pixel holds, its mask bit from the flag byte.
uint32_t displayHalfword(const uint32_t* row, uint32_t column)
{
    uint32_t s = row[column];
    return surfaceToVram(s) | ((s >> 16) & 0x8000);
}

// Pixels of a 24-bit picture starting at column x that lie inside VRAM.
uint32_t packedWidthInside(uint32_t x, uint32_t width)
{
    return std::min<uint32_t>(width, (VRAM_WIDTH - x) * 2 / 3);
}

// A 24-bit picture packs three bytes a pixel (red, green, blue) across the
// halfwords of each row from the display start, low byte first.
void unpackRow(const uint32_t* row, uint32_t x, uint32_t width, uint32_t* out)
{
    auto byte = [&](uint32_t k) { return (displayHalfword(row, x + k / 2) >> ((k & 1) * 8)) & 0xFF; };
    for (uint32_t i = 0; i < width; i++)
        out[i] = byte(3 * i) << 16 | byte(3 * i + 1) << 8 | byte(3 * i + 2);
}

// What of the area VRAM holds, as pixels: the surface itself in 15-bit
// mode, the unpacked rows in 24-bit mode; a part beyond VRAM's edge is not
// part of the picture.
DisplayPicture displayPicture(const DisplayArea& area)
{
    if (area.x >= VRAM_WIDTH || area.y >= VRAM_HEIGHT)
        return { nullptr, 0, 0, 0 };
    uint32_t height = std::min(area.height, VRAM_HEIGHT - area.y);
    if (!area.packed24)
        return { surfacePixel(area.x, area.y), -VRAM_WIDTH, std::min(area.width, VRAM_WIDTH - area.x), height };
    uint32_t width = packedWidthInside(area.x, area.width);
    for (uint32_t y = 0; y < height; y++)
        unpackRow(surfaceRow(area.y + y), area.x, width, unpacked[y]);
    return { unpacked[0], VRAM_WIDTH, width, height };
}

// Rows top-down as 8-bit RGB; 0 when written, else the error number of what
// failed: the file's open, libpng, or the flush and close of what was
// written (EIO when nothing set one).
int pngWrite(const char* path, const DisplayPicture& picture, uint8_t* row)
{
    FILE* file = fopen(path, "wb");
    if (!file)
        return errno;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
            PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (uint32_t y = 0; y < picture.height; y++) {
            const uint32_t* pixels = picture.top + static_cast<ptrdiff_t>(y) * picture.stride;
            for (uint32_t x = 0; x < picture.width; x++) {
                row[x * 3] = static_cast<uint8_t>(pixels[x] >> 16);
                row[x * 3 + 1] = static_cast<uint8_t>(pixels[x] >> 8);
                row[x * 3 + 2] = static_cast<uint8_t>(pixels[x]);
            }
            png_write_row(png, row);
        }
        png_write_end(png, nullptr);
        written = true;
    }
    int error = written ? 0 : (errno != 0 ? errno : EIO);
    png_destroy_write_struct(&png, &info);
    // Most of a small file is still in stdio's buffer here: only the flush
    // and the close tell whether it reached the file.
    if (fflush(file) != 0 && error == 0)
        error = errno;
    if (fclose(file) != 0 && error == 0)
        error = errno;
    return error;
}


// Columns of the display range at the display mode's dot clock.
uint32_t displayVisible()
{
    uint32_t divider = gpuClockDivider[GPU_STAT_DISPLAY_TIMING.get(gpu->gpuStat)];
    return gpu->dispX2 / divider - gpu->dispX1 / divider;
}

// The display area of this field, logged and handed to the window; its time
// counts as the GPU's.
void presentField()
{
    TickScope timed(gpu->ticks);
    accurateSurfaceSync();
    uint32_t width = gpuDisplayWidth[GPU_STAT_DISPLAY_TIMING.get(gpu->gpuStat)];
    uint32_t visible = displayVisible();
    uint32_t lines = displayLines();
    LOG_PRINT(logGPU, "#disp(%d, %d)-(%d, %d)", static_cast<int>(gpu->dispX), static_cast<int>(gpu->dispY),
        static_cast<int>(visible), static_cast<int>(lines));
    gpu->display.shown = { gpu->dispX, gpu->dispY, std::min(width, visible), lines, GPU_STAT_DEPTH24.in(gpu->gpuStat) };
    const DisplayArea& shown = gpu->display.shown;
    if (shown.packed24) {
        // Unpacked only for a window to show it in.
        DisplayPicture picture = window.handle ? displayPicture(shown) : DisplayPicture { nullptr, 0, 0, 0 };
        windowPresentPixels(picture.top, static_cast<int32_t>(picture.stride * sizeof(uint32_t)), picture.width,
            picture.height, shown.width, shown.height);
    } else {
        windowPresent(shown.x, shown.y, shown.width, shown.height);
    }
    windowPump();
}

// Before any field was displayed: a black picture of the display area's
// size as the registers set it, or 320x240 when they give none, so that a
// screenshot asked for is never missing.
bool writeBlackPicture(const char* path)
{
    static const uint32_t black[VRAM_WIDTH] = {};
    uint32_t width = std::min(gpuDisplayWidth[GPU_STAT_DISPLAY_TIMING.get(gpu->gpuStat)], displayVisible());
    uint32_t height = displayLines();
    if (width == 0 || height == 0) {
        width = 320;
        height = 240;
    }
    DisplayPicture picture { black, 0, width, height };
    auto* row = static_cast<uint8_t*>(memAlloc(width * 3));
    LOG_NEW(row);
    int error = pngWrite(path, picture, row);
    bool written = error == 0;
    LOG_DEL(row);
    memFree(row);
    LOG_PRINT(logGPU, "screenshot: no field displayed, black %ux%u %s '%s'", width, height,
        written ? "written to" : "could not be written to", path);
    if (written)
        fprintf(stderr, "screenshot: no field has been displayed, a black %ux%u picture written to '%s'\n", width,
            height, path);
    else
        fprintf(stderr, "screenshot: cannot write '%s': %s\n", path, strerror(error));
    return written;
}
}

int displayCreateWindow()
{
    if (settings.headless)
        return 1;
    return windowCreate(WINDOW_WIDTH, WINDOW_HEIGHT, WINDOW_STYLE_FOOTER);
}

void displayStartRun()
{
    gpu->display.fields = 0;
    vramNoteReset();
}

DisplayArea displayLastArea() { return gpu->display.shown; }

uint32_t displayFieldCount() { return gpu->display.fields; }

void gpuDisplay()
{
    presentField();
    gpu->display.fields++;
    meterField();
    if (settings.frames != 0 && gpu->display.fields >= settings.frames)
        machineStop(STOP_FRAMES);
}

void gpuVsync()
{
    uint32_t delta = static_cast<uint32_t>(cpu->cycles - gpu->display.vsyncCycles);
    gpu->display.vsyncCycles = cpu->cycles;
    gpu->display.vsyncCount++;
    gpu->gpuStat ^= GPU_STAT_ODD.mask();
    if (GPU_STAT_DISABLED.in(gpu->gpuStat))
        return;
    TickScope timed(gpu->ticks);
    LOG_PRINT(logGPU, "#vsync: (IC:%d:%d)", static_cast<int>(delta), static_cast<int>(gpu->display.vsyncCount));
}

bool displayWriteScreenshot()
{
    if (!settings.screenshot)
        return true;
    return displayWritePicture(settings.screenshot);
}

bool displayWriteShot()
{
    char name[32];
    for (int number = 1; number <= 9999; number++) {
        snprintf(name, sizeof name, "shot-%04d.png", number);
        const char* path = pathJoin(workdir, name);
        if (access(path, F_OK) != 0) {
            char chosen[PATH_JOIN_SIZE];
            snprintf(chosen, sizeof chosen, "%s", path);
            return displayWritePicture(chosen);
        }
    }
    fprintf(stderr, "screenshot: shot-0001.png to shot-9999.png all exist, none written\n");
    return false;
}

bool displayWritePng(const char* path, const uint32_t* top, ptrdiff_t stride, uint32_t width, uint32_t height)
{
    auto* row = static_cast<uint8_t*>(memAlloc(width * 3));
    LOG_NEW(row);
    int error = pngWrite(path, DisplayPicture { top, stride, width, height }, row);
    LOG_DEL(row);
    memFree(row);
    // The reason of a failure stays in errno for the caller's message.
    errno = error;
    return error == 0;
}

bool displayWritePicture(const char* path)
{
    accurateSurfaceSync();
    if (gpu->display.fields == 0)
        return writeBlackPicture(path);
    DisplayPicture picture = displayPicture(gpu->display.shown);
    if (picture.width == 0 || picture.height == 0) {
        fprintf(stderr, "screenshot: no picture has been displayed, '%s' not written\n", path);
        LOG_PRINT(logGPU, "screenshot: no picture to write to '%s'", path);
        return false;
    }
    auto* row = static_cast<uint8_t*>(memAlloc(picture.width * 3));
    LOG_NEW(row);
    errno = 0;
    int error = pngWrite(path, picture, row);
    bool written = error == 0;
    LOG_DEL(row);
    memFree(row);
    LOG_PRINT(logGPU, "screenshot: %ux%u from (%u, %u) %s '%s'", picture.width, picture.height, gpu->display.shown.x,
        gpu->display.shown.y, written ? "written to" : "could not be written to", path);
    if (written)
        fprintf(stderr, "screenshot: written to '%s'\n", path);
    else
        fprintf(stderr, "screenshot: cannot write '%s': %s\n", path, strerror(error));
    return written;
}
