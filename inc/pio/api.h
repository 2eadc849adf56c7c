#pragma once

#include <cstdint>

// Expansion region 1 (0x1F000000-0x1F0FFFFF): logged access to the backing
// of the expansion ROM. The memory map calls these with the full address,
// already aligned.
uint8_t pioRd08(uint32_t address);
uint16_t pioRd16(uint32_t address);
uint32_t pioRd32(uint32_t address);
void pioWr08(uint32_t address, uint8_t value);
void pioWr16(uint32_t address, uint16_t value);
void pioWr32(uint32_t address, uint32_t value);
