#pragma once

// The save-state file: a header (magic, format version, the build's version,
// the boot ROM's check value, the sections' count and a checksum of the whole
// file), then named sections, each with its own length. This layer knows
// nothing of the machine: it writes the sections it is given and reads a file
// back only when every byte of it checks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t STATE_FORMAT_VERSION = 1;
constexpr int STATE_NAME_SIZE = 12;
constexpr int STATE_VERSION_SIZE = 16;
// No state of this machine comes near it; a larger file is not one of ours.
constexpr uint64_t STATE_MAX_BYTES = 64u << 20;

struct StateSection {
    std::string name;
    const uint8_t* data; // into the image it was read from, or the record to write
    uint32_t length;
};

struct StateImage {
    std::vector<uint8_t> bytes; // the whole file
    uint32_t biosCheck;
    std::vector<StateSection> sections;
};

// The version written into every state: the build's own.
const char* stateBuildVersion();

// 64-bit checksum in which any change of one byte, or of the length, changes the value.
uint64_t stateChecksum(const uint8_t* bytes, size_t size);

// The file the sections make, in memory.
std::vector<uint8_t> stateFileBytes(uint32_t biosCheck, const std::vector<StateSection>& sections);

// Writes the sections to the path, through a temporary file renamed into place
// so that a failed write leaves the old file. Answers "" or why it failed.
std::string stateFileWrite(const char* path, uint32_t biosCheck, const std::vector<StateSection>& sections);

// Checks a whole file held in memory: magic, format, build version, length,
// checksum and section layout. Answers "" with image.sections filled (pointing
// into bytes), or why the file is refused, in a few plain words.
std::string stateImageParse(StateImage& image);

// Reads the path (a regular file only: a directory or FIFO is refused without
// waiting) and parses it.
std::string stateFileRead(const char* path, StateImage& image);
