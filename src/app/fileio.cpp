// The file loader: classifies files by their signatures and places them into
// the memory that backs their emulated address.
#include "app/fileio.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstring>

#include "app/api.h"
#include "app/cpu-block.h"
#include "app/cpu-core.h"
#include "app/memmap.h"
#include "gen/file.h"

constexpr const char* LOG_SOURCE = "src/app/fileio";

namespace {

constexpr uint32_t EXE_HEADER_SIZE = 2048;
constexpr size_t EXE_HEADER_READ = 56;
constexpr size_t EXE_BSS = 0x28;
constexpr size_t EXE_STACK = 0x30;
constexpr uint32_t ROM_LIMIT = 0x80000;
constexpr uint32_t SCRATCHPAD_BYTES = 0x400;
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

// Why the last load failed, for the caller's own message.
char failure[160];

int fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

int fail(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(failure, sizeof failure, format, arguments);
    va_end(arguments);
    return -1;
}

uint32_t readWord(const uint8_t* bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

uint64_t fileLength(FILE* file)
{
    int64_t length = fileLength64(file);
    return length > 0 ? static_cast<uint64_t>(length) : 0;
}

// Copies up to length bytes from the file's current position to the address,
// never past the end of the memory region that holds it nor past room. An
// unmapped address loads nothing and logs "unable to load <what>"; a read
// that ends early is logged. 0 when the bytes that fit were read.
int copyIntoRegion(FILE* file, uint32_t address, uint64_t length, const char* loader, const char* what,
                   uint32_t room = UINT32_MAX)
{
    uint8_t* target = mapPointer(address);
    if (!target) {
        LOG_PRINT(logPlugin, "app-fio-core:'%s' unable to load %s.", loader, what);
        return fail("nothing is mapped at address %08X", address);
    }
    room = std::min(room, mapSpan(address));
    if (length > room) {
        LOG_PRINT(logPlugin, "app-fio-core:'%s' %" PRIu64 " bytes do not fit at %08X: %u bytes loaded, the rest dropped.",
                  loader, length, address, room);
        length = room;
    }
    size_t copied = fread(target, 1, length, file);
    cpuCodeWritten(address, static_cast<uint32_t>(copied));
    if (copied != length) {
        LOG_PRINT(logPlugin, "app-fio-core:'%s' read error: %zu of %" PRIu64 " bytes read.", loader, copied, length);
        return fail("read error: %zu of %" PRIu64 " bytes read", copied, length);
    }
    return 0;
}

// Zeroes a program's bss, as far as the memory that holds its start goes.
void clearRegion(uint32_t address, uint32_t length)
{
    uint8_t* target = mapPointer(address);
    uint32_t room = mapSpan(address);
    if (!target || length > room) {
        LOG_PRINT(logPlugin, "app-fio-core:'fioLoadEXE' bss of %u bytes at %08X outside memory: %u bytes cleared.", length,
                  address, target ? room : 0);
        length = target ? room : 0;
    }
    if (length == 0)
        return;
    memset(target, 0, length);
    cpuCodeWritten(address, length);
}

}

FileKind fioDetect(const char* path)
{
    if (!path) {
        LOG_PRINT(logPlugin, "invalid parameters");
        return FIO_BIN;
    }
    FILE* file = fileOpenRegular(path, nullptr);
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

// A raw image lies in RAM (any of its mirrors) or in the scratchpad, whose
// kilobyte is followed by the I/O registers' backing; the ROMs and the
// registers are the machine's own and are not loaded over.
int fioLoadBIN(FILE* file, uint32_t address)
{
    const uint8_t* target = mapPointer(address);
    if (!target)
        return copyIntoRegion(file, address, fileLength(file), "fioLoadBIN", "BIN");
    uint32_t offset = static_cast<uint32_t>(target - memBlock);
    uint32_t room = UINT32_MAX;
    if (offset >= MEM_IO_OFFSET && offset < MEM_IO_OFFSET + SCRATCHPAD_BYTES) {
        room = MEM_IO_OFFSET + SCRATCHPAD_BYTES - offset;
    } else if (offset < MEM_RAM_OFFSET || offset >= MEM_BIOS_OFFSET) {
        const char* region = offset >= MEM_IO_OFFSET ? "the I/O registers"
                             : offset >= MEM_BIOS_OFFSET ? "the BIOS ROM"
                                                         : "the expansion ROM";
        LOG_PRINT(logPlugin, "app-fio-core:'fioLoadBIN' %08X is in %s, not in RAM or the scratchpad: not loaded.",
                  address, region);
        return fail("a raw image must lie in RAM or the scratchpad; %08X is in %s", address, region);
    }
    return copyIntoRegion(file, address, fileLength(file), "fioLoadBIN", "BIN", room);
}

int fioLoadPAR(FILE* file) { return copyIntoRegion(file, EXP1_START, fileLength(file), "fioLoadPAR", "ROM"); }

// A BIOS image longer than its region loads its first 512 KB without a word.
int fioLoadROM(FILE* file)
{
    uint64_t length = fileLength(file);
    return copyIntoRegion(file, BIOS_START, length < ROM_LIMIT ? length : ROM_LIMIT, "fioLoadROM", "BIOS");
}

// A header cut short would start the program from zeroed fields, and a body
// shorter than the header's size from code that is not there: both are
// refused, and the CPU keeps its registers.
int fioLoadEXE(FILE* file)
{
    uint8_t header[EXE_HEADER_READ] = {};
    size_t headerRead = fread(header, 1, sizeof header, file);
    uint64_t length = fileLength(file);
    if (length < EXE_HEADER_SIZE || headerRead != sizeof header) {
        uint64_t had = std::min<uint64_t>(length, EXE_HEADER_SIZE);
        LOG_PRINT(logPlugin, "app-fio-core:'fioLoadEXE' PS-X EXE header cut short: %" PRIu64 " of %u bytes.", had,
                  EXE_HEADER_SIZE);
        return fail("the PS-X EXE header is cut short (%" PRIu64 " of %u bytes)", had, EXE_HEADER_SIZE);
    }
    uint32_t initialPc = readWord(header + 0x10);
    uint32_t initialGp = readWord(header + 0x14);
    uint32_t loadAddress = readWord(header + 0x18);
    uint32_t imageSize = readWord(header + 0x1C);
    uint32_t bssAddress = readWord(header + EXE_BSS);
    uint32_t bssSize = readWord(header + EXE_BSS + 4);
    uint32_t stackBase = readWord(header + EXE_STACK);
    uint32_t stackSize = readWord(header + EXE_STACK + 4);

    uint64_t n = length - EXE_HEADER_SIZE;
    if (n < imageSize) {
        LOG_PRINT(logPlugin, "EXE size mismatch %d <=> %" PRId64, imageSize, static_cast<int64_t>(n));
        LOG_PRINT(logPlugin, "app-fio-core:'fioLoadEXE' the body is cut short: %" PRIu64 " of %u bytes.", n,
                  imageSize);
        return fail("the PS-X EXE is cut short: its header names %u bytes, the file holds %" PRIu64, imageSize, n);
    }
    fseek(file, EXE_HEADER_SIZE, SEEK_SET);
    if (copyIntoRegion(file, loadAddress, n, "fioLoadEXE", "PS-X EXE") != 0)
        return -1;

    if (bssSize != 0)
        clearRegion(bssAddress, bssSize);
    cpu->pc = initialPc;
    cpu->gpr[28] = initialGp;
    // A header without a stack base (what the common open-source SDK
    // writes) keeps the stack the boot left, as the console's kernel does.
    if (stackBase != 0) {
        cpu->gpr[29] = stackBase + stackSize;
        cpu->gpr[30] = stackBase + stackSize;
    }
    // ra stays as the boot left it: our boot ROM hands over with ra at its
    // kernel's program-return entry, so an entry point that returns ends the
    // program through the kernel.
    if (imageSize != n)
        LOG_PRINT(logPlugin, "EXE size mismatch %d <=> %" PRId64, imageSize, static_cast<int64_t>(n));
    return 0;
}

int fioLoad(const char* path, uint32_t kind, uint32_t address)
{
    if (!path || kind > FIO_ROM) {
        LOG_PRINT(logPlugin, "invalid parameters");
        return fail("invalid parameters");
    }
    const char* reason = nullptr;
    FILE* file = fileOpenRegular(path, &reason);
    if (!file) {
        LOG_PRINT(logPlugin, "unable to load '%s'", path);
        LOG_PRINT(logPlugin, "'%s': %s", path, reason);
        return fail("%s", reason);
    }
    int result = 0;
    switch (kind) {
    case FIO_EXE:
        result = fioLoadEXE(file);
        break;
    case FIO_BIN:
        result = fioLoadBIN(file, address);
        break;
    case FIO_PAR:
        result = fioLoadPAR(file);
        break;
    case FIO_ROM:
        result = fioLoadROM(file);
        break;
    }
    fclose(file);
    return result;
}

const char* fioFailure() { return failure; }
