// The display surface: filled with its start-up grey once the machine is
// created; at the end the display window goes with it. Named, like its log
// "gpu-drawdib.log", after another platform's device-independent bitmaps;
// here the surface is the GPU record's 32-bit bitmap, shown through SDL2.
#include "gpu/gui/dib.h"

#include "app/settings.h"
#include "gen/memory.h"
#include "gpu/api.h"
#include "gpu/gui/window.h"

LogChannel logDrawDib;

namespace {

constexpr uint32_t SURFACE_START = 0x3F3F3F3F;

}

int dibInit()
{
    logOpen(logDrawDib, "ps1/gpu-drawdib.log");
    memFill(gpu->surface, sizeof gpu->surface, SURFACE_START);
    // The console's rules draw from the 16-bit form: both forms start as
    // the same grey.
    if (settings.accurate) {
        uint16_t start = surfaceToVram(SURFACE_START);
        for (int y = 0; y < VRAM_HEIGHT; y++)
            for (int x = 0; x < VRAM_WIDTH; x++) {
                gpu->vram[y][x] = start;
                gpu->surface[y][x] = vramToSurface(start);
            }
    }
    return 0;
}

// The window is closed here rather than when the plugin is unloaded, so that
// its memory is back before the memory report.
int dibTerm()
{
    windowDestroy();
    return 0;
}
