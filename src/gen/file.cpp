// Small file helpers: the check value of a file and its text form, a 64-bit
// length, the check that a path names a regular file, and the whole read of
// a file of bounded size.
#include "gen/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The reflected CRC-32 table of 0xEDB88320, and seven more for slicing by
// eight bytes: tables[k][b] is the CRC of byte b followed by k zero bytes.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

CrcTables makeCrcTables()
{
    CrcTables tables {};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; n++)
        for (int k = 1; k < 8; k++)
            tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
    return tables;
}

const CrcTables crcTables = makeCrcTables();
const std::array<uint32_t, 256>& crcTable = crcTables[0];

// The CRC over whole eight-byte groups, eight table lookups per group.
uint32_t crcEight(uint32_t crc, const uint8_t* bytes, size_t groups)
{
    for (size_t i = 0; i < groups; i++, bytes += 8) {
        uint32_t low = crc ^ (uint32_t { bytes[0] } | uint32_t { bytes[1] } << 8 | uint32_t { bytes[2] } << 16 |
                              uint32_t { bytes[3] } << 24);
        crc = crcTables[7][low & 0xFF] ^ crcTables[6][(low >> 8) & 0xFF] ^ crcTables[5][(low >> 16) & 0xFF] ^
              crcTables[4][low >> 24] ^ crcTables[3][bytes[4]] ^ crcTables[2][bytes[5]] ^ crcTables[1][bytes[6]] ^
              crcTables[0][bytes[7]];
    }
    return crc;
}

constexpr size_t CRC_BLOCK_SIZE = 64 * 1024;

char crcBuffer[20] = "0000-0000-0000-0000";

}

// The file is read in blocks; the CRC and the word sum run over each block.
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
    static uint8_t block[CRC_BLOCK_SIZE];
    for (long offset = 0; offset < padded;) {
        long left = padded - offset;
        size_t want = left < static_cast<long>(sizeof block) ? static_cast<size_t>(left) : sizeof block;
        size_t got = fread(block, 1, want, file);
        // Bytes past the end read as 0xFF, so the block is whole words.
        if (got < want)
            memset(block + got, 0xFF, want - got);
        got = want;
        size_t groups = got / 8;
        crc = crcEight(crc, block, groups);
        for (size_t i = groups * 8; i < got; i++)
            crc = crcTable[(crc ^ block[i]) & 0xFF] ^ (crc >> 8);
        for (size_t i = 0; i < got; i += 4)
            sum += uint32_t { block[i] } | uint32_t { block[i + 1] } << 8 | uint32_t { block[i + 2] } << 16 |
                   uint32_t { block[i + 3] } << 24;
        offset += static_cast<long>(got);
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

namespace {

const char* typeReason(mode_t mode)
{
    if (S_ISDIR(mode))
        return "it is a directory";
    if (S_ISFIFO(mode))
        return "it is a pipe, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "it is a device, not a regular file";
    if (S_ISSOCK(mode))
        return "it is a socket, not a regular file";
    return "it is not a regular file";
}

FILE* refuse(const char** reason, const char* text)
{
    if (reason)
        *reason = text;
    return nullptr;
}

}

const char* fileRegularProblem(const char* path)
{
    struct stat info {};
    if (stat(path, &info) != 0)
        return strerror(errno);
    return S_ISREG(info.st_mode) ? nullptr : typeReason(info.st_mode);
}

FILE* fileOpenRegular(const char* path, const char** reason)
{
    struct stat info {};
    if (stat(path, &info) != 0)
        return refuse(reason, strerror(errno));
    if (!S_ISREG(info.st_mode))
        return refuse(reason, typeReason(info.st_mode));
    // The file may have been replaced since the check: open without waiting
    // and check again what was opened.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse(reason, strerror(errno));
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return refuse(reason, typeReason(info.st_mode));
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        return refuse(reason, strerror(errno));
    }
    return file;
}

int64_t fileLength64(FILE* file)
{
    struct stat info {};
    if (fstat(fileno(file), &info) != 0)
        return -1;
    return static_cast<int64_t>(info.st_size);
}

namespace {

char tooLarge[64];

const char* tooLargeReason(size_t limit)
{
    if (limit % FILE_TEXT_LIMIT == 0)
        snprintf(tooLarge, sizeof tooLarge, "it is larger than %zu MiB", limit / FILE_TEXT_LIMIT);
    else
        snprintf(tooLarge, sizeof tooLarge, "it is larger than %zu bytes", limit);
    return tooLarge;
}

}

bool fileReadRegular(const char* path, size_t limit, std::string& contents, const char** reason)
{
    contents.clear();
    FILE* file = fileOpenRegular(path, reason);
    if (!file)
        return false;
    int64_t length = fileLength64(file);
    bool fits = length >= 0 && static_cast<uint64_t>(length) <= limit;
    if (fits) {
        contents.resize(static_cast<size_t>(length));
        size_t got = fread(contents.data(), 1, contents.size(), file);
        contents.resize(got);
        // Whatever has been added since the length was taken, up to one byte
        // past the limit.
        char more[4096];
        while (!ferror(file) && contents.size() <= limit) {
            size_t want = std::min(sizeof more, limit + 1 - contents.size());
            size_t extra = fread(more, 1, want, file);
            if (extra == 0)
                break;
            contents.append(more, extra);
        }
        fits = contents.size() <= limit;
    }
    bool failed = ferror(file) != 0;
    fclose(file);
    if (!fits || failed) {
        contents.clear();
        if (reason)
            *reason = failed ? "it cannot be read" : tooLargeReason(limit);
        return false;
    }
    return true;
}

bool fileReadText(const char* path, std::string& text, const char** reason)
{
    return fileReadRegular(path, FILE_TEXT_LIMIT, text, reason);
}

const char* fileTextProblem(const char* path)
{
    const char* reason = nullptr;
    FILE* file = fileOpenRegular(path, &reason);
    if (!file)
        return reason;
    int64_t length = fileLength64(file);
    fclose(file);
    if (length < 0)
        return "it cannot be read";
    return static_cast<uint64_t>(length) > FILE_TEXT_LIMIT ? tooLargeReason(FILE_TEXT_LIMIT) : nullptr;
}
