// The file loader: classifies files by their signatures and places them into
// the memory that backs their emulated address.
#include "app/fileio.h"

#include <cstring>

#include "app/cpu-core.h"
#include "app/memmap.h"

constexpr const char* LOG_SOURCE = "src/app/fileio";

namespace {

constexpr uint32_t EXE_HEADER_SIZE = 2048;
constexpr uint32_t ROM_LIMIT = 0x80000;
constexpr uint32_t EXP1_START = 0x1F000000;
constexpr uint32_t BIOS_START = 0xBFC00000;

struct Signature {
    size_t offset;
    const char* text;
    FileKind kind;
};

const Signature signatures[] = {
    { 0, "PS-X EXE", FIO_EXE },
    { 4, "Licensed by Sony Computer Entertainment Inc.", FIO_PAR },
    { 0x108, "Sony Computer Entertainment Inc.", FIO_ROM },
};

uint32_t readWord(const uint8_t* bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

long fileLength(FILE* file)
{
    fseek(file, 0, SEEK_END);
    long length = ftell(file);
    fseek(file, 0, SEEK_SET);
    return length;
}

// Copies up to length bytes from the file's current position to the address,
// never past the end of the memory region that holds it. An unmapped address
// loads nothing, logs "unable to load <what>" and answers false.
bool copyIntoRegion(FILE* file, uint32_t address, uint32_t length, const char* loader, const char* what)
{
    uint8_t* target = mapPointer(address);
    if (!target) {
        LOG_PRINT(logPlugin, "app-fio-core:'%s' unable to load %s.", loader, what);
        return false;
    }
    uint32_t room = mapSpan(address);
    if (length > room) {
        LOG_PRINT(logPlugin, "app-fio-core:'%s' %u bytes do not fit at %08X: %u bytes loaded, the rest dropped.", loader,
                  length, address, room);
        length = room;
    }
    size_t copied = fread(target, 1, length, file);
    (void)copied;
    return true;
}

}

FileKind fioDetect(const char* path)
{
    if (!path) {
        LOG_PRINT(logPlugin, "invalid parameters");
        return FIO_BIN;
    }
    FILE* file = fopen(path, "rb");
    if (!file)
        return FIO_BIN;
    uint8_t head[512] = {};
    size_t length = fread(head, 1, sizeof head, file);
    fclose(file);
    FileKind kind = FIO_BIN;
    if (length == 0)
        return kind;
    for (const Signature& signature : signatures)
        if (memcmp(head + signature.offset, signature.text, strlen(signature.text)) == 0)
            kind = signature.kind;
    return kind;
}

int fioLoadBIN(FILE* file, uint32_t address)
{
    copyIntoRegion(file, address, static_cast<uint32_t>(fileLength(file)), "fioLoadBIN", "BIN");
    return 0;
}

int fioLoadPAR(FILE* file)
{
    copyIntoRegion(file, EXP1_START, static_cast<uint32_t>(fileLength(file)), "fioLoadPAR", "ROM");
    return 0;
}

// A BIOS image longer than its region loads its first 512 KB without a word.
int fioLoadROM(FILE* file)
{
    uint32_t length = static_cast<uint32_t>(fileLength(file));
    copyIntoRegion(file, BIOS_START, length < ROM_LIMIT ? length : ROM_LIMIT, "fioLoadROM", "BIOS");
    return 0;
}

int fioLoadEXE(FILE* file)
{
    uint8_t header[56] = {};
    size_t headerRead = fread(header, 1, sizeof header, file);
    (void)headerRead;
    uint32_t initialPc = readWord(header + 0x10);
    uint32_t initialGp = readWord(header + 0x14);
    uint32_t loadAddress = readWord(header + 0x18);
    uint32_t imageSize = readWord(header + 0x1C);
    uint32_t stackAddress = readWord(header + 0x30);

    long length = fileLength(file);
    uint32_t n = length > static_cast<long>(EXE_HEADER_SIZE) ? static_cast<uint32_t>(length - EXE_HEADER_SIZE) : 0;
    fseek(file, EXE_HEADER_SIZE, SEEK_SET);
    if (!copyIntoRegion(file, loadAddress, n, "fioLoadEXE", "PS-X EXE"))
        return 0;

    cpu->pc = initialPc;
    cpu->gpr[28] = initialGp;
    cpu->gpr[29] = stackAddress;
    cpu->gpr[30] = stackAddress;
    // ra stays as the boot left it: our boot ROM hands over with ra at its
    // kernel's program-return entry, so an entry point that returns ends the
    // program through the kernel.
    if (imageSize != n)
        LOG_PRINT(logPlugin, "EXE size mismatch %d <=> %d", imageSize, n);
    return 0;
}

int fioLoad(const char* path, uint32_t kind, uint32_t address)
{
    if (!path || kind > FIO_ROM) {
        LOG_PRINT(logPlugin, "invalid parameters");
        return 0;
    }
    FILE* file = fopen(path, "rb");
    if (!file) {
        LOG_PRINT(logPlugin, "unable to load '%s'", path);
        return 0;
    }
    switch (kind) {
    case FIO_EXE:
        fioLoadEXE(file);
        break;
    case FIO_BIN:
        fioLoadBIN(file, address);
        break;
    case FIO_PAR:
        fioLoadPAR(file);
        break;
    case FIO_ROM:
        fioLoadROM(file);
        break;
    }
    fclose(file);
    return 0;
}
