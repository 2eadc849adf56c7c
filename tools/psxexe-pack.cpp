// psxexe-pack: turns a linked little-endian MIPS ELF into a PS-X EXE.
//
//   psxexe-pack [--stack ADDRESS] INPUT.elf OUTPUT.exe
//
// The image is every PT_LOAD segment's file contents laid out from the lowest
// segment address, gaps zero-filled, padded to a multiple of 2048 bytes. The
// header's initial pc is the ELF entry, its gp the symbol `_gp` when the ELF
// has one. Memory-only parts of the segments (.bss) are not stored: the
// program's start-up code clears them. The output is written only when the
// whole input was read and checked.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Converts in one pass over an input held fully in memory. The identity check comes first, because
// the later steps read header fields without checking bounds again; then the loadable segments are
// collected, merged into one image and joined with the gp value, and the finished bytes are
// written in one go. Errors at any step end the process through fail, so the steps return only
// usable results.
constexpr uint32_t HEADER_SIZE = 2048;
constexpr uint32_t DEFAULT_STACK = 0x801FFFF0;
constexpr uint32_t MAX_IMAGE = 0x200000;  // the console's RAM

constexpr uint16_t ELF_TYPE_EXEC = 2;
constexpr uint16_t ELF_MACHINE_MIPS = 8;
constexpr uint32_t PT_LOAD = 1;
constexpr uint32_t SHT_SYMTAB = 2;
// The two header sizes are lower bounds. Tables are walked with the entry size the file states,
// which may be larger.
constexpr uint32_t PHDR_SIZE = 32;
constexpr uint32_t SHDR_SIZE = 40;
constexpr uint32_t SYM_SIZE = 16;

// Holds a reference, so the vector must outlive it. The readers do no bounds check; callers prove
// the range with has first.
struct Bytes {
    const std::vector<uint8_t>& data;

    // Subtracting instead of adding avoids overflow. With 100 bytes of data, offset 96 and size 8
    // fails because only 4 bytes remain.
    bool has(uint64_t offset, uint64_t size) const { return offset <= data.size() && size <= data.size() - offset; }
    uint16_t u16(uint64_t offset) const { return static_cast<uint16_t>(data[offset] | data[offset + 1] << 8); }
    uint32_t u32(uint64_t offset) const
    {
        // Each byte is widened before shifting, since a shift by 24 could otherwise reach the sign
        // bit of int.
        return static_cast<uint32_t>(data[offset]) | static_cast<uint32_t>(data[offset + 1]) << 8 |
               static_cast<uint32_t>(data[offset + 2]) << 16 | static_cast<uint32_t>(data[offset + 3]) << 24;
    }
};

struct Segment {
    uint32_t address;
    uint32_t offset;
    uint32_t size;
};

struct Program {
    uint32_t entry = 0;
    uint32_t gp = 0;
    uint32_t base = 0;
    std::vector<uint8_t> image;
};

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "psxexe-pack: %s\n", message.c_str());
    std::exit(1);
}

std::vector<uint8_t> readFile(const char* path)
{
    FILE* file = std::fopen(path, "rb");
    if (!file)
        fail(std::string("cannot open '") + path + "': " + std::strerror(errno));
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        data.insert(data.end(), chunk, chunk + got);
    // fread returns 0 both at the end and on an error, so the stream is asked before it is closed.
    bool bad = std::ferror(file);
    std::fclose(file);
    if (bad)
        fail(std::string("cannot read '") + path + "'");
    return data;
}

void checkIdent(const Bytes& elf)
{
    static const uint8_t magic[4] = {0x7F, 'E', 'L', 'F'};
    // 52 bytes is the whole 32-bit ELF header, which covers each fixed header offset read later,
    // up to the section count at 48.
    if (!elf.has(0, 52) || std::memcmp(elf.data.data(), magic, 4) != 0)
        fail("input is not an ELF file");
    if (elf.data[4] != 1 || elf.data[5] != 1)
        fail("input is not a 32-bit little-endian ELF");
    if (elf.u16(16) != ELF_TYPE_EXEC)
        fail("input is not a linked executable");
    if (elf.u16(18) != ELF_MACHINE_MIPS)
        fail("input is not a MIPS ELF");
}

std::vector<Segment> loadSegments(const Bytes& elf)
{
    uint32_t phoff = elf.u32(28);
    uint32_t entsize = elf.u16(42);
    uint32_t count = elf.u16(44);
    // The product is taken in 64 bits so that it cannot wrap. After this check each entry can be
    // read without another one.
    if (count == 0 || entsize < PHDR_SIZE || !elf.has(phoff, static_cast<uint64_t>(entsize) * count))
        fail("program header table is missing or truncated");
    std::vector<Segment> segments;
    for (uint32_t i = 0; i < count; i++) {
        uint64_t at = phoff + static_cast<uint64_t>(i) * entsize;
        uint32_t filesz = elf.u32(at + 16);
        // A segment without file contents is skipped, so it neither stretches the image nor moves
        // its base.
        if (elf.u32(at) != PT_LOAD || filesz == 0)
            continue;
        Segment segment {elf.u32(at + 8), elf.u32(at + 4), filesz};
        if (!elf.has(segment.offset, segment.size))
            fail("a loadable segment lies outside the file");
        segments.push_back(segment);
    }
    // layout relies on at least one segment; without one its low and high bounds would stay at
    // their starting values.
    if (segments.empty())
        fail("input has no loadable contents");
    return segments;
}

Program layout(const Bytes& elf, const std::vector<Segment>& segments)
{
    uint64_t low = UINT64_MAX, high = 0;
    for (const Segment& segment : segments) {
        low = std::min<uint64_t>(low, segment.address);
        // The end is computed in 64 bits, because address plus size may pass the 32-bit limit.
        high = std::max<uint64_t>(high, static_cast<uint64_t>(segment.address) + segment.size);
    }
    // Checked before the allocation, so widely scattered segments cannot request a huge image.
    if (high - low > MAX_IMAGE)
        fail("image is larger than the console's 2 MB of RAM");
    Program program;
    program.base = static_cast<uint32_t>(low);
    program.entry = elf.u32(24);
    // Rounds up to whole 2048-byte blocks: a span of 2049 gives 4096 / 2048 = 2 blocks, while 2048
    // stays at one.
    uint64_t padded = (high - low + HEADER_SIZE - 1) / HEADER_SIZE * HEADER_SIZE;
    program.image.assign(padded, 0);
    // Segments are copied in table order, so where two overlap the later one wins.
    for (const Segment& segment : segments)
        std::memcpy(program.image.data() + (segment.address - low), elf.data.data() + segment.offset, segment.size);
    return program;
}

// Value of the symbol `name` in the first symbol table, or 0 when absent.
uint32_t findSymbol(const Bytes& elf, const char* name)
{
    uint32_t shoff = elf.u32(32);
    uint32_t entsize = elf.u16(46);
    uint32_t count = elf.u16(48);
    // An unusable section table counts as a missing symbol and not as an error, since the image
    // itself does not depend on it.
    if (shoff == 0 || count == 0 || entsize < SHDR_SIZE || !elf.has(shoff, static_cast<uint64_t>(entsize) * count))
        return 0;
    size_t length = std::strlen(name);
    for (uint32_t i = 0; i < count; i++) {
        uint64_t section = shoff + static_cast<uint64_t>(i) * entsize;
        uint32_t link = elf.u32(section + 24);
        if (elf.u32(section + 4) != SHT_SYMTAB || link >= count)
            continue;
        uint32_t symbols = elf.u32(section + 16), symbolsSize = elf.u32(section + 20);
        // The link field of a symbol table is the section index of the string table that holds its
        // names.
        uint64_t strtab = shoff + static_cast<uint64_t>(link) * entsize;
        uint32_t strings = elf.u32(strtab + 16), stringsSize = elf.u32(strtab + 20);
        if (!elf.has(symbols, symbolsSize) || !elf.has(strings, stringsSize))
            fail("symbol table lies outside the file");
        for (uint32_t at = 0; at + SYM_SIZE <= symbolsSize; at += SYM_SIZE) {
            uint32_t nameOffset = elf.u32(symbols + at);
            // Leaves room for the name and its terminator. Comparing length + 1 bytes includes
            // that terminator, so "_gp" does not match a longer name such as "_gp_disp".
            if (nameOffset + length < stringsSize &&
                std::memcmp(elf.data.data() + strings + nameOffset, name, length + 1) == 0)
                return elf.u32(symbols + at + 4);
        }
        return 0;
    }
    return 0;
}

void put32(std::vector<uint8_t>& out, size_t offset, uint32_t value)
{
    // Lowest byte first on any host: 0x801FFFF0 is stored as F0 FF 1F 80.
    for (int i = 0; i < 4; i++)
        out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<uint8_t> buildExe(const Program& program, uint32_t stack)
{
    // Header bytes not set below stay zero.
    std::vector<uint8_t> out(HEADER_SIZE, 0);
    std::memcpy(out.data(), "PS-X EXE", 8);
    put32(out, 0x10, program.entry);
    put32(out, 0x14, program.gp);
    put32(out, 0x18, program.base);
    put32(out, 0x1C, static_cast<uint32_t>(program.image.size()));
    put32(out, 0x30, stack);
    put32(out, 0x34, 0);
    out.insert(out.end(), program.image.begin(), program.image.end());
    return out;
}

void writeFile(const char* path, const std::vector<uint8_t>& data)
{
    FILE* file = std::fopen(path, "wb");
    if (!file)
        fail(std::string("cannot create '") + path + "': " + std::strerror(errno));
    bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    // fclose stands first so that it runs even after a failed write. Its result counts too,
    // because buffered data may only reach the disk at that point.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        // A partly written file is removed so that it cannot be taken for a finished one.
        std::remove(path);
        fail(std::string("cannot write '") + path + "'");
    }
}

uint32_t parseAddress(const char* text)
{
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it, so an older error would otherwise be
    // mistaken for a bad address.
    errno = 0;
    // Base 0 accepts decimal, 0x for hexadecimal and a leading 0 for octal.
    unsigned long value = std::strtoul(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value > UINT32_MAX)
        fail(std::string("bad address '") + text + "'");
    return static_cast<uint32_t>(value);
}

[[noreturn]] void usage()
{
    fail("usage: psxexe-pack [--stack ADDRESS] INPUT.elf OUTPUT.exe");
}

}  // namespace

int main(int argc, char** argv)
{
    uint32_t stack = DEFAULT_STACK;
    std::vector<const char*> files;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--stack") == 0) {
            // The option consumes the next argument, and as the last word on the line it has none.
            // If it is repeated, the last address applies.
            if (++i == argc)
                usage();
            stack = parseAddress(argv[i]);
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() != 2)
        usage();

    std::vector<uint8_t> data = readFile(files[0]);
    Bytes elf {data};
    checkIdent(elf);
    Program program = layout(elf, loadSegments(elf));
    program.gp = findSymbol(elf, "_gp");
    writeFile(files[1], buildExe(program, stack));
    return 0;
}
