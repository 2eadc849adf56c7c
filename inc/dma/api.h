#pragma once

// The DMA controller's record (channels 2, 3, 4 and 6, control, interrupt)
// and its register handlers.

#include <cstdint>

#include "gen/log.h"

struct ps1DMAchannel {
    uint32_t baseAddr;
    uint32_t blckCtrl;
    uint32_t chanCtrl;
};

// Channels gpu (2), cdu (3), spu (4), otc (6), then control and interrupt:
// fourteen words in register order.
struct ps1DMA {
    ps1DMAchannel channel[4];
    uint32_t control;
    uint32_t interrupt;
};

extern ps1DMA* dma;
extern LogChannel logDMA;

int dmaInit();
int dmaTerm();

// 32-bit handlers of 0x1F8010A0-0x1F8010F4; the register follows from the offset.
uint32_t ps1DMArd32(uint32_t offset);
void ps1DMAwr32(uint32_t offset, uint32_t value);
