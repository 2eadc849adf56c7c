#pragma once

// Expansion region 1 (0x1F000000-0x1F0FFFFF): logged access to the backing
// of the expansion ROM. The memory map calls these with the full address,
// already aligned.

#include <cstdint>

uint8_t pioRd08(uint32_t address);
uint16_t pioRd16(uint32_t address);
uint32_t pioRd32(uint32_t address);
void pioWr08(uint32_t address, uint8_t value);
void pioWr16(uint32_t address, uint16_t value);
void pioWr32(uint32_t address, uint32_t value);

// Expansion region 2 (0x1F802000-0x1F803FFF) where nothing answers (the
// debug console, POST and kernel ports have handlers of their own): a read
// gives 0xFF for every byte, a write is ignored; both are logged. I/O page
// offsets, as the register tables pass them.
uint32_t pioIdleRD08(uint32_t offset);
uint32_t pioIdleRD16(uint32_t offset);
uint32_t pioIdleRD32(uint32_t offset);
void pioIdleWR08(uint32_t offset, uint32_t value);
void pioIdleWR16(uint32_t offset, uint32_t value);
void pioIdleWR32(uint32_t offset, uint32_t value);
