#pragma once

#include <cstdint>

// CRC-32 of the file (high half) and the sum of its little-endian words (low half).
uint64_t fileCrc(const char* path);
// "%04X-%04X-%04X-%04X" of the value, in one static buffer.
const char* crcText(uint64_t value);
