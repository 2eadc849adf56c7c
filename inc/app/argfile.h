#pragma once

// A file named on the launcher's command line: a path, optionally followed by
// "@" and a hexadecimal load address. The launcher checks each one before the
// machine starts; the plugin's genSYSload splits it the same way.

#include <cstddef>
#include <cstdint>

// The address a text without one passes on: nothing is mapped there.
constexpr uint32_t ARGFILE_NO_ADDRESS = 0xFFFFFFFF;
constexpr size_t ARGFILE_REASON_SIZE = 192;

struct ArgFile {
    size_t pathLength; // the path is the first pathLength bytes of the text
    bool hasAddress;
    uint32_t address;  // ARGFILE_NO_ADDRESS without one
};

// Splits at the last "@", and only when a valid address follows it: an
// optional "0x", one to eight hexadecimal digits and nothing else. Otherwise
// the whole text is the path.
ArgFile argfileParse(const char* text);

// Whether a value is a valid load address text as argfileParse takes it.
bool argfileAddress(const char* text, uint32_t* address);

// The check made before the machine starts: true when the file can be loaded;
// otherwise reason says why in plain words. A program file must be a PS-X EXE
// or carry an address; an image (the BIOS) need only be a readable,
// non-empty regular file.
bool argfileCheckProgram(const char* text, char* reason);
bool argfileCheckImage(const char* path, char* reason);
