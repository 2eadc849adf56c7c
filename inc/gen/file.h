#pragma once

#include <cstdint>
#include <cstdio>

// CRC-32 of the file (high half) and the sum of its little-endian words (low half).
uint64_t fileCrc(const char* path);
// "%04X-%04X-%04X-%04X" of the value, in one static buffer.
const char* crcText(uint64_t value);

// Opens a file for binary reading only when it is a regular file. The type is
// checked before the file is opened and the open itself never waits, so a
// FIFO or a device node cannot hang the caller. On failure reason (when
// given) says why in plain words and the result is none.
FILE* fileOpenRegular(const char* path, const char** reason);
// Why the path cannot be read as a regular file, in the same words; none when it can.
const char* fileRegularProblem(const char* path);
// The length of an open file in bytes, 64-bit; -1 when it cannot be told.
int64_t fileLength64(FILE* file);
