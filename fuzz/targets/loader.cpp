// The file loader: any file of any kind, at any address. Where the bytes fit
// they must arrive unchanged; nothing may be written outside the region.
#include <vector>

#include "app/cpu-core.h"
#include "app/fileio.h"
#include "app/memmap.h"
#include "fuzz_machine.h"

namespace {

constexpr uint32_t EXE_HEADER_SIZE = 2048;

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
// over the bytes that fit in the address's region.
void expectLoaded(const std::vector<uint8_t>& file, size_t offset, uint32_t address)
{
    const uint8_t* target = mapPointer(address);
    if (!target || offset >= file.size())
        return;
    size_t count = file.size() - offset;
    if (count > mapSpan(address))
        count = mapSpan(address);
    FUZZ_CHECK(memcmp(target, file.data() + offset, count) == 0, "%zu bytes at %08X differ from the file", count,
               address);
}

}

FUZZ_TARGET(loader)
{
    FuzzInput input(data, size);
    LoaderCase c = caseOf(input);
    FuzzMachine machine;
    std::string path = fuzzWriteFile("fuzz-load.bin", c.file.data(), c.file.size());
    fioLoad(path.c_str(), c.kind, c.address);
    switch (c.kind) {
    case FIO_BIN:
        expectLoaded(c.file, 0, c.address);
        break;
    case FIO_EXE:
        if (c.file.size() > EXE_HEADER_SIZE)
            expectLoaded(c.file, EXE_HEADER_SIZE, word(c.file, 0x18));
        break;
    case FIO_PAR:
        expectLoaded(c.file, 0, 0x1F000000);
        break;
    default:
        break;
    }
}
