// The GPU's per-field entry points: gpuDisplay presents the displayed VRAM
// area at the start of the visible field, gpuVsync marks vertical blank.
#include "gpu/display.h"

#include <png.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "app/cpu-core.h"
#include "app/settings.h"
#include "app/stop.h"
#include "gen/memory.h"
#include "gen/path.h"
#include "gen/timer.h"
#include "gpu/api.h"
#include "gpu/gui/window.h"

constexpr const char* LOG_SOURCE = "src/gpu/display";

namespace {

constexpr int32_t WINDOW_WIDTH = 328;
constexpr int32_t WINDOW_HEIGHT = 263;
constexpr uint32_t STAT_DOUBLE_HEIGHT = 1u << 19;

struct DisplayState {
    uint64_t vsyncCycles; // cycles at the previous vertical sync
    uint32_t vsyncCount;
    uint32_t fields;      // fields displayed since displayStartRun
    DisplayArea shown;
};

DisplayState display;

// Writes rows top-down as 8-bit RGB; false when the file or libpng fails.
bool pngWrite(const char* path, const DisplayArea& area, uint8_t* row)
{
    FILE* file = fopen(path, "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, area.width, area.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
            PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (uint32_t y = 0; y < area.height; y++) {
            const uint32_t* pixels = surfacePixel(area.x, area.y + y);
            for (uint32_t x = 0; x < area.width; x++) {
                row[x * 3] = static_cast<uint8_t>(pixels[x] >> 16);
                row[x * 3 + 1] = static_cast<uint8_t>(pixels[x] >> 8);
                row[x * 3 + 2] = static_cast<uint8_t>(pixels[x]);
            }
            png_write_row(png, row);
        }
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    fclose(file);
    return written;
}

}

int displayCreateWindow()
{
    if (settings.headless)
        return 1;
    return windowCreate(WINDOW_WIDTH, WINDOW_HEIGHT, WINDOW_STYLE_FOOTER);
}

void displayStartRun() { display.fields = 0; }

DisplayArea displayLastArea() { return display.shown; }

uint32_t displayFieldCount() { return display.fields; }

void gpuDisplay()
{
    uint64_t start = timerTicks();
    uint32_t mode = (gpu->gpuStat >> 16) & 7;
    uint32_t width = gpuDisplayWidth[mode];
    uint32_t divider = gpuClockDivider[mode];
    uint32_t visible = gpu->dispX2 / divider - gpu->dispX1 / divider;
    uint32_t top = gpu->dispY1;
    uint32_t bottom = gpu->dispY2;
    if (gpu->gpuStat & STAT_DOUBLE_HEIGHT) {
        top *= 2;
        bottom *= 2;
    }
    uint32_t lines = bottom - top;
    LOG_PRINT(logGPU, "#disp(%d, %d)-(%d, %d)", static_cast<int>(gpu->dispX), static_cast<int>(gpu->dispY),
        static_cast<int>(visible), static_cast<int>(lines));
    display.shown = { gpu->dispX, gpu->dispY, std::min(width, visible), lines };
    windowPresent(display.shown.x, display.shown.y, display.shown.width, display.shown.height);
    windowPump();
    gpu->ticks += timerTicks() - start;
    display.fields++;
    if (settings.frames != 0 && display.fields >= settings.frames)
        machineStop(STOP_FRAMES);
}

void gpuVsync()
{
    uint32_t delta = static_cast<uint32_t>(cpu->cycles - display.vsyncCycles);
    display.vsyncCycles = cpu->cycles;
    display.vsyncCount++;
    gpu->gpuStat ^= GPU_STAT_ODD;
    if (gpu->gpuStat & GPU_STAT_DISABLED)
        return;
    uint64_t start = timerTicks();
    LOG_PRINT(logGPU, "#vsync: (IC:%d:%d)", static_cast<int>(delta), static_cast<int>(display.vsyncCount));
    gpu->ticks += timerTicks() - start;
}

int displayWriteScreenshot()
{
    if (!settings.screenshot)
        return 0;
    return displayWritePicture(settings.screenshot);
}

int displayWriteShot()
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
    return 1;
}

int displayWritePicture(const char* path)
{
    DisplayArea area = display.shown;
    // The picture is what VRAM holds of the area; a part beyond its edge is
    // not part of it.
    if (area.x < VRAM_WIDTH && area.y < VRAM_HEIGHT) {
        area.width = std::min(area.width, VRAM_WIDTH - area.x);
        area.height = std::min(area.height, VRAM_HEIGHT - area.y);
    } else {
        area.width = area.height = 0;
    }
    if (area.width == 0 || area.height == 0) {
        fprintf(stderr, "screenshot: no picture has been displayed, '%s' not written\n", path);
        LOG_PRINT(logGPU, "screenshot: no picture to write to '%s'", path);
        return 1;
    }
    auto* row = static_cast<uint8_t*>(memAlloc(area.width * 3));
    LOG_NEW(row);
    bool written = pngWrite(path, area, row);
    LOG_DEL(row);
    memFree(row);
    LOG_PRINT(logGPU, "screenshot: %ux%u from (%u, %u) %s '%s'", area.width, area.height, area.x, area.y,
        written ? "written to" : "could not be written to", path);
    if (!written)
        fprintf(stderr, "screenshot: cannot write '%s'\n", path);
    return written ? 0 : 1;
}
