#pragma once

// The machine root: one record that holds every module's record, the
// schedulers and the memory map's backing, so that the whole emulated
// machine is one place to save and restore. The module pointers (cpu, gpu,
// spu, ...) point into it; host-side state (the window, the sound device,
// the log channels, open files) stays outside or in fields a restore keeps.

#include <cstdint>

#include "app/cpu-core.h"
#include "app/memmap.h"
#include "cdu/api.h"
#include "cdu/iso.h"
#include "cdu/xa.h"
#include "dma/api.h"
#include "gen/sched.h"
#include "gpu/api.h"
#include "gte/api.h"
#include "mdec/api.h"
#include "sio/api.h"
#include "sio/pad.h"
#include "sio/port2.h"
#include "spu/api.h"
#include "sys/counters.h"
#include "tty/api.h"

struct ps1Machine {
    ps1CPU cpu;
    Scheduler cpuSched;
    ps1RTC rtc;
    Scheduler rtcSched;
    ps1DMA dma;
    ps1MDEC mdec;
    ps1GPU gpu;
    ps1GTE gte;
    ps1CDU cdu;
    ps1CDUiso iso;
    ps1XA xa;
    ps1SIO sio;
    ps1PAD pads[PAD_SLOTS];
    ps1SIO2 sio2;
    ps1SPU spu;
    ps1TTY tty;
    // RAM, BIOS, expansion region 1 and the I/O page: memBlock.
    uint8_t memory[MEM_BLOCK_SIZE];
};

// The one machine. Made on first use, so that a module created on its own
// (as the tests do) finds its record; released by machineTerm.
ps1Machine* machineRoot();

// First in the creation order and last in the destruction order.
int machineInit();
int machineTerm();
