/* Stores and loads through the three windows onto the I/O page reaching the
   same registers; the results are in io_windows.h. */
#include "ps1.h"
#include "io_windows.h"

#define XY(x, y) (((uint32_t)(y) << 16) | (uint32_t)(x))

/* Keeps the low 14 bits as the offset, so GPU_GP0 (0x1F801810) becomes 0x9F801810 for window 1;
   the modulo lets callers pass w + 1 or w + 2. */
static uint32_t reg(int window, uint32_t address) { return ioWindowsBase[window % 3] | (address & 0x3FFFu); }

int main(void)
{
    struct IoWindowsResult* result = (struct IoWindowsResult*)IO_WINDOWS_RESULT;
    result->magic = 0;
    for (int w = 0; w < 3; w++) {
        ps1Write32(reg(w, GPU_GP1), 0x10000007u);
        result->gpuVersion[w] = ps1Read32(reg(w, GPU_GP0));
        result->gpuStat[w] = ps1Read32(reg(w, GPU_GP1));

        ps1Write32(reg(w, GPU_GP0), 0x02000000u | IO_WINDOWS_FILL_COLOUR(w));
        ps1Write32(reg(w, GPU_GP0), XY(IO_WINDOWS_FILL_X(w), IO_WINDOWS_FILL_Y));
        ps1Write32(reg(w, GPU_GP0), XY(16, 16));

        ps1Write16(reg(w, TIMER_MODE(0)), 0);
        /* The target differs on each pass, so a value left by the previous window cannot pass for
           this one's. */
        ps1Write32(reg(w, TIMER_TARGET(0)), 0x100u + (uint32_t)w);
        result->timerTarget[w] = ps1Read32(reg(w, TIMER_TARGET(0)));
        uint16_t before = ps1Read16(reg(w, TIMER_VALUE(0)));
        /* The volatile counter keeps the compiler from removing the empty loop, which gives the
           timer time to move. */
        for (volatile int delay = 0; delay < 200; delay++)
            ;
        result->timerMoved[w] = ps1Read16(reg(w, TIMER_VALUE(0))) != before;

        /* Writes 2, 4, then 8; for w = 2 the reads wrap to windows 0 and 1. */
        ps1Write32(reg(w, I_MASK), (uint32_t)(w + 1) << 1);
        result->irqMask[w] = ps1Read32(reg(w + 1, I_MASK));
        result->irqMask16[w] = ps1Read16(reg(w + 2, I_MASK));
    }
    ps1Write32(I_MASK, 0);
    result->magic = IO_WINDOWS_MAGIC;
    return 0;
}
