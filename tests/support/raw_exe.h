#pragma once

// Tiny guest programs written by the tests themselves: MIPS words placed in
// a PS-X EXE at a load address, and the few instructions they are made of.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr uint32_t RAW_EXE_ADDRESS = 0x80010000;

// lui/ori of a value into $t1, then sw $t1, offset($t0) (with $t0 = 0x1F800000).
inline void rawStoreIo(std::vector<uint32_t>& code, uint16_t offset, uint32_t value)
{
    code.push_back(0x3C090000 | (value >> 16));
    code.push_back(0x35290000 | (value & 0xFFFF));
    code.push_back(0xAD090000 | offset);
}

// The endless loop a program ends in.
inline void rawLoop(std::vector<uint32_t>& code)
{
    uint32_t loop = RAW_EXE_ADDRESS + static_cast<uint32_t>(code.size()) * 4;
    code.push_back(0x08000000 | ((loop >> 2) & 0x3FFFFFF)); // j loop
    code.push_back(0);
}

// A PS-X EXE: the 2 KB header, then the code at RAW_EXE_ADDRESS.
inline bool rawWriteExe(const std::string& path, const std::vector<uint32_t>& code)
{
    std::vector<uint8_t> file(0x800 + code.size() * 4, 0);
    auto put = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; i++)
            file[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    const char magic[] = "PS-X EXE";
    for (int i = 0; i < 8; i++)
        file[i] = static_cast<uint8_t>(magic[i]);
    put(0x10, RAW_EXE_ADDRESS);
    put(0x18, RAW_EXE_ADDRESS);
    put(0x1C, static_cast<uint32_t>(code.size() * 4));
    put(0x30, 0x801FFF00);
    for (size_t i = 0; i < code.size(); i++)
        put(0x800 + i * 4, code[i]);
    FILE* out = fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool ok = fwrite(file.data(), 1, file.size(), out) == file.size();
    return fclose(out) == 0 && ok;
}
