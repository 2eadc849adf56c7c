#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Small guest programs for tests as the bytes of a PS-X EXE (the 2 KB header,
// then the code at its load address) or of a raw image.
inline std::string rawImage(const std::vector<uint32_t>& code)
{
    std::string bytes(code.size() * 4, '\0');
    for (size_t i = 0; i < code.size(); i++)
        for (int k = 0; k < 4; k++)
            bytes[i * 4 + k] = static_cast<char>(code[i] >> (8 * k));
    return bytes;
}

inline std::string psxExe(const std::vector<uint32_t>& code, uint32_t address = 0x80010000,
                          uint32_t stack = 0x801FFF00)
{
    std::string bytes(2048, '\0');
    auto put = [&](size_t at, uint32_t value) {
        for (int k = 0; k < 4; k++)
            bytes[at + k] = static_cast<char>(value >> (8 * k));
    };
    memcpy(bytes.data(), "PS-X EXE", 8);
    put(0x10, address);
    put(0x18, address);
    put(0x1C, static_cast<uint32_t>(code.size() * 4));
    put(0x30, stack);
    return bytes + rawImage(code);
}
