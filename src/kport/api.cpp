// The kernel port: the program's end and the exceptions nobody handles, as
// the boot ROM's kernel reports them, turned into stops of the run.
#include "kport/api.h"

#include <cstring>

#include "app/api.h"
#include "app/cpu-block.h"
#include "app/cpu-core.h"
#include "app/memmap.h"
#include "app/stop.h"

constexpr const char* LOG_SOURCE = "src/kport/api";

namespace {

constexpr uint32_t K0 = 26;

uint32_t word(const uint8_t* at)
{
    uint32_t value;
    memcpy(&value, at, sizeof value);
    return value;
}

}

void kportExitWR32(uint32_t, uint32_t value)
{
    LOG_PRINT(logPlugin, "program ended with value %d", static_cast<int32_t>(value));
    machineExit(value);
}

// Value 0: the fault happened while the kernel was handling an exception,
// and the CPU's own CAUSE and EPC describe it. A block that is not all in
// memory is reported from the CPU's state too.
void kportFaultWR32(uint32_t, uint32_t value)
{
    // The stop moves pc to the faulting instruction; a block running this
    // store settles its instruction count from the store's own pc first.
    blockStopped();
    const uint8_t* block = value ? mapPointer(value) : nullptr;
    if (!block || mapSpan(value) < TCB_SIZE) {
        if (value)
            LOG_PRINT(logPlugin, "kernel fault report at %08X outside memory", value);
        cpu->pc = cpu->cp0[CP0_EPC];
        cpuStopUnhandled();
    }
    for (uint32_t r = 1; r < 32; r++) {
        if (r != K0)
            cpu->gpr[r] = word(block + TCB_REGISTERS + 4 * r);
    }
    cpu->hi = word(block + TCB_HI);
    cpu->lo = word(block + TCB_LO);
    cpu->cp0[CP0_EPC] = word(block + TCB_EPC);
    cpu->cp0[CP0_CAUSE] = word(block + TCB_CAUSE);
    cpu->pc = cpu->cp0[CP0_EPC];
    cpuStopUnhandled();
}
