#include "gen/file.h"

#include <array>
#include <cstdio>
#include <cstring>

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

constexpr size_t CRC_BLOCK_SIZE = 64 * 1024;

char crcBuffer[20] = "0000-0000-0000-0000";

}

// The file is read in blocks; the CRC and the word sum run over the bytes of
// each block, a word carried over between blocks.
uint64_t fileCrc(const char* path)
{
    FILE* file = fopen(path, "rb");
    if (!file)
        return 0xDEADADDEDEADADDEull;
    fseek(file, 0, SEEK_END);
    long length = ftell(file);
    fseek(file, 0, SEEK_SET);
    // A length that is not a multiple of 4 is padded with 0xFF bytes.
    long padded = (length + 3) & ~3L;
    uint32_t crc = 0xFFFFFFFFu;
    uint32_t sum = 0;
    uint32_t word = 0;
    static uint8_t block[CRC_BLOCK_SIZE];
    for (long offset = 0; offset < padded;) {
        size_t got = fread(block, 1, sizeof block, file);
        if (got < sizeof block) {
            long wanted = padded - offset;
            size_t fill = static_cast<size_t>(wanted < static_cast<long>(sizeof block) ? wanted : sizeof block);
            if (fill > got)
                memset(block + got, 0xFF, fill - got);
            got = fill;
        }
        for (size_t i = 0; i < got; i++, offset++) {
            uint32_t b = block[i];
            crc = crcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
            word |= b << (8 * (offset & 3));
            if ((offset & 3) == 3) {
                sum += word;
                word = 0;
            }
        }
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
