// The file loader: any file of any kind, at any address. Where the bytes fit
// they must arrive unchanged; nothing may be written outside the region. A
// raw image goes only into RAM or the scratchpad, and a PS-X EXE shorter than
// its header or than the size its header names loads nothing.
#include <algorithm>
#include <vector>

#include "app/cpu-core.h"
#include "app/fileio.h"
#include "app/memmap.h"
#include "fuzz_machine.h"

namespace {

constexpr uint32_t EXE_HEADER_SIZE = 2048;
constexpr uint32_t SCRATCHPAD_BYTES = 0x400;

// The first bytes choose the kind and the address; an EXE gets its
// signature so that the header fields are what the input varies.
struct LoaderCase {
    uint32_t kind;
    uint32_t address;
    std::vector<uint8_t> file;
};

LoaderCase caseOf(FuzzInput& input)
{
    LoaderCase c;
    c.kind = input.u8() % 4;
    c.address = input.u32();
    size_t length = 0;
    const uint8_t* body = input.rest(&length);
    c.file.assign(body, body + length);
    if (c.kind == FIO_EXE) {
        static const char signature[] = "PS-X EXE";
        if (c.file.size() < sizeof signature - 1)
            c.file.resize(sizeof signature - 1);
        memcpy(c.file.data(), signature, sizeof signature - 1);
    }
    return c;
}

uint32_t word(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t value = 0;
    if (at + 4 <= bytes.size())
        memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Compares what the loader placed at address with the file from offset on,
// over the bytes that fit in the address's region (and in room).
void expectLoaded(const std::vector<uint8_t>& file, size_t offset, uint32_t address, uint32_t room = UINT32_MAX)
{
    const uint8_t* target = mapPointer(address);
    if (!target || offset >= file.size())
        return;
    size_t count = std::min<size_t>({ file.size() - offset, mapSpan(address), room });
    FUZZ_CHECK(memcmp(target, file.data() + offset, count) == 0, "%zu bytes at %08X differ from the file", count,
               address);
}

// The room a raw image has at the address: to the end of RAM or of the
// scratchpad; none anywhere else.
uint32_t rawRoom(uint32_t address)
{
    const uint8_t* target = mapPointer(address);
    if (!target)
        return 0;
    uint32_t offset = static_cast<uint32_t>(target - memBlock);
    if (offset >= MEM_RAM_OFFSET && offset < MEM_BIOS_OFFSET)
        return mapSpan(address);
    if (offset >= MEM_IO_OFFSET && offset < MEM_IO_OFFSET + SCRATCHPAD_BYTES)
        return MEM_IO_OFFSET + SCRATCHPAD_BYTES - offset;
    return 0;
}

// The bytes of the address's region from the address on, to tell that a
// refused load wrote nothing there.
std::vector<uint8_t> regionBytes(uint32_t address)
{
    const uint8_t* target = mapPointer(address);
    return target ? std::vector<uint8_t>(target, target + mapSpan(address)) : std::vector<uint8_t>();
}

bool exeComplete(const std::vector<uint8_t>& file)
{
    return file.size() >= EXE_HEADER_SIZE && file.size() - EXE_HEADER_SIZE >= word(file, 0x1C);
}

}

FUZZ_TARGET(loader)
{
    FuzzInput input(data, size);
    LoaderCase c = caseOf(input);
    FuzzMachine machine;
    std::string path = fuzzWriteFile("fuzz-load.bin", c.file.data(), c.file.size());
    uint32_t target = c.kind == FIO_EXE ? word(c.file, 0x18) : c.address;
    bool refused = (c.kind == FIO_BIN && rawRoom(target) == 0) || (c.kind == FIO_EXE && !exeComplete(c.file));
    std::vector<uint8_t> before = refused ? regionBytes(target) : std::vector<uint8_t>();
    int result = fioLoad(path.c_str(), c.kind, c.address);
    if (refused) {
        FUZZ_CHECK(result != 0, "a load that must be refused was accepted");
        FUZZ_CHECK(regionBytes(target) == before, "a refused load wrote at %08X", target);
        return;
    }
    switch (c.kind) {
    case FIO_BIN:
        expectLoaded(c.file, 0, c.address, rawRoom(c.address));
        break;
    case FIO_EXE:
        expectLoaded(c.file, EXE_HEADER_SIZE, target);
        break;
    case FIO_PAR:
        expectLoaded(c.file, 0, 0x1F000000);
        break;
    default:
        break;
    }
}
