#pragma once

// Small file helpers: the check value of a file and its text form, a 64-bit
// length, the check that a path names a regular file, and the whole read of
// a file of bounded size.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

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

// The most a text file the user names or keeps in the run root (a key file, a
// settings file) may hold.
constexpr size_t FILE_TEXT_LIMIT = size_t { 1 } << 20;

// Reads a whole regular file of at most limit bytes into contents. It is
// opened as fileOpenRegular opens it, so a FIFO or a device is refused without
// waiting, and no more than limit + 1 bytes are ever read, so a file longer
// than limit (or growing past it while read) is refused without filling
// memory. On failure reason says why in plain words, contents is empty and the
// answer is false.
bool fileReadRegular(const char* path, size_t limit, std::string& contents, const char** reason);
// fileReadRegular with the text files' limit.
bool fileReadText(const char* path, std::string& text, const char** reason);
// Why fileReadText would refuse the path, in the same words; none when it would not.
const char* fileTextProblem(const char* path);
