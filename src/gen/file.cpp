#include "gen/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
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
