#include "gen/file.h"

#include <array>
#include <cstdio>

namespace {

std::array<uint32_t, 256> makeCrcTable()
{
    std::array<uint32_t, 256> table {};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

const std::array<uint32_t, 256> crcTable = makeCrcTable();

char crcBuffer[20] = "0000-0000-0000-0000";

}

uint64_t fileCrc(const char* path)
{
    FILE* file = fopen(path, "rb");
    if (!file)
        return 0xDEADADDEDEADADDEull;
    fseek(file, 0, SEEK_END);
    long length = ftell(file);
    fseek(file, 0, SEEK_SET);
    uint32_t crc = 0xFFFFFFFFu;
    uint32_t sum = 0;
    for (long offset = 0; offset < length; offset += 4) {
        uint32_t word = 0;
        for (int i = 0; i < 4; i++) {
            // Past the end fgetc yields EOF, whose low byte 0xFF pads the word.
            uint32_t b = static_cast<uint32_t>(fgetc(file)) & 0xFF;
            crc = crcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
            word |= b << (8 * i);
        }
        sum += word;
    }
    fclose(file);
    return (static_cast<uint64_t>(~crc) << 32) | sum;
}

const char* crcText(uint64_t value)
{
    uint32_t high = static_cast<uint32_t>(value >> 32);
    uint32_t low = static_cast<uint32_t>(value);
    snprintf(crcBuffer, sizeof crcBuffer, "%04X-%04X-%04X-%04X", high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF);
    return crcBuffer;
}
