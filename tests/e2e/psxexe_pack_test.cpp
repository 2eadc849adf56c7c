/*
 * Builds small ELF files in memory, runs the psxexe-pack program on them as a child process and
 * checks the PS-X EXE it writes byte by byte. ElfBuilder turns segments and symbols into an ELF
 * image; the fixture writes that to a directory of its own, packs it and reads the result back.
 * Tests of bad input start from a valid image and damage single fields at their ELF offsets, so
 * they depend on the exact layout the builder produces. The last test skips the packer and checks
 * executables already present under the run root.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

// Adjacent string literals are joined at compile time, so RUN_ROOT has to expand to a literal.
const std::string PACKER = RUN_ROOT "/tools/psxexe-pack";

using Bytes = std::vector<uint8_t>;

// Stores the low 16 bits with the low byte first, so 0x1234 becomes 34 12. Neither this nor put32
// grows the vector: the caller must have sized it beforehand.
void put16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const Bytes& b, size_t at)
{
    // The top byte is widened to unsigned before the shift, since a uint8_t promotes to int and a
    // value such as the 0x80 of 0x80010000 would reach the sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// One program header with its bytes. Type 1 is the loadable kind; the tests use other types for
// segments the packer has to pass over.
struct Segment {
    uint32_t type;
    uint32_t address;
    Bytes contents;
    uint32_t extraMemory;  // memory size beyond the file contents (.bss)
};

// A little-endian ELF32 MIPS executable: header, program headers, segment
// contents, then (when a symbol is given) a symbol table with its strings
// and a section header table.
struct ElfBuilder {
    uint32_t entry = 0x80010000;
    std::vector<Segment> segments;
    std::vector<std::pair<std::string, uint32_t>> symbols;

    // Lays the file out front to back. With one 64-byte segment the contents start at 52 + 32 = 84
    // and the file ends at 148; the tests that cut or damage the image count on these positions.
    Bytes build() const
    {
        const size_t phoff = 52;
        Bytes elf(phoff + 32 * segments.size(), 0);
        // After the magic come class 1 (32-bit), data 1 (little-endian) and version 1, at offsets
        // 4 to 6.
        const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
        std::memcpy(elf.data(), ident, sizeof ident);
        put16(elf, 16, 2);  // executable
        put16(elf, 18, 8);  // MIPS
        put32(elf, 20, 1);
        put32(elf, 24, entry);
        put32(elf, 28, phoff);
        put16(elf, 40, 52);
        put16(elf, 42, 32);
        put16(elf, 44, static_cast<uint32_t>(segments.size()));
        for (size_t i = 0; i < segments.size(); i++) {
            const Segment& s = segments[i];
            size_t at = phoff + 32 * i;
            put32(elf, at, s.type);
            // The current size is the offset at which the contents will land, so it must be stored
            // before the insert below.
            put32(elf, at + 4, static_cast<uint32_t>(elf.size()));
            put32(elf, at + 8, s.address);
            put32(elf, at + 12, s.address);
            put32(elf, at + 16, static_cast<uint32_t>(s.contents.size()));
            put32(elf, at + 20, static_cast<uint32_t>(s.contents.size()) + s.extraMemory);
            elf.insert(elf.end(), s.contents.begin(), s.contents.end());
        }
        if (!symbols.empty())
            appendSymbols(elf);
        return elf;
    }

    // Must run after the segments are in place, because it appends to the file and records offsets
    // from its current size. Without symbols it isn't called, and the header's section fields stay
    // zero.
    void appendSymbols(Bytes& elf) const
    {
        // The leading zero byte makes offset 0 the empty name. For "main" and "_gp" the names
        // start at 1 and 6 and the table is 10 bytes long.
        Bytes strings(1, 0);
        Bytes table(16, 0);  // symbol 0 is the null symbol
        for (const auto& [name, value] : symbols) {
            size_t at = table.size();
            table.resize(at + 16, 0);
            put32(table, at, static_cast<uint32_t>(strings.size()));
            put32(table, at + 4, value);
            strings.insert(strings.end(), name.begin(), name.end());
            strings.push_back(0);
        }
        uint32_t tableOffset = static_cast<uint32_t>(elf.size());
        elf.insert(elf.end(), table.begin(), table.end());
        uint32_t stringsOffset = static_cast<uint32_t>(elf.size());
        elf.insert(elf.end(), strings.begin(), strings.end());
        // Names have arbitrary lengths, so padding brings the section headers to a 4-byte
        // boundary.
        while (elf.size() % 4)
            elf.push_back(0);
        uint32_t shoff = static_cast<uint32_t>(elf.size());
        elf.resize(shoff + 3 * 40, 0);  // null, .symtab, .strtab
        size_t symtab = shoff + 40, strtab = shoff + 80;
        put32(elf, symtab + 4, 2);
        put32(elf, symtab + 16, tableOffset);
        put32(elf, symtab + 20, static_cast<uint32_t>(table.size()));
        // The link field holds the section index of the string table, 2, counting the null section
        // as 0.
        put32(elf, symtab + 24, 2);
        put32(elf, symtab + 36, 16);
        put32(elf, strtab + 4, 3);
        put32(elf, strtab + 16, stringsOffset);
        put32(elf, strtab + 20, static_cast<uint32_t>(strings.size()));
        // The section table's position is known only now, so the ELF header is completed last.
        put32(elf, 32, shoff);
        put16(elf, 46, 40);
        put16(elf, 48, 3);
    }
};

// Gives reproducible bytes that reveal misplaced contents: the step 7 is odd, so values repeat
// only after 256 bytes. Seed 1 starts 1, 8, 15.
Bytes pattern(size_t size, uint8_t seed)
{
    Bytes b(size);
    for (size_t i = 0; i < size; i++)
        b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

// A file that can't be opened reads as an empty vector, which the callers' size checks then
// expose.
Bytes readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct PsxExePackTest : ::testing::Test {
    fs::path dir;

    void SetUp() override
    {
        dir = fs::path(TEST_BINARY_DIR) / "psxexe_pack" /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clearing the directory keeps an out.exe from an earlier run from passing as this run's
        // output, or from upsetting the checks that none exists.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    fs::path write(const std::string& name, const Bytes& data)
    {
        fs::path path = dir / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
        return path;
    }

    // Runs the packer; answers its exit status (-1 when it did not end).
    int pack(const std::string& options, const fs::path& input, const fs::path& output)
    {
        std::vector<std::string> arguments = words(options);
        arguments.push_back(input.string());
        arguments.push_back(output.string());
        ChildProcess packer;
        ChildProcess::Options streams;
        streams.out = "";
        streams.err = (dir / "stderr").string();
        // The tests expect 0 or 1, so -1 keeps a packer that failed to start from being taken for
        // one that refused its input.
        if (!packer.start(PACKER, arguments, streams) || !packer.wait())
            return -1;
        return packer.exitStatus();
    }

    Bytes packOk(const ElfBuilder& elf, const std::string& options = "")
    {
        fs::path out = dir / "out.exe";
        // EXPECT is needed here because ASSERT can't be used in a function that returns a value.
        EXPECT_EQ(pack(options, write("in.elf", elf.build()), out), 0);
        return readAll(out);
    }
};

TEST_F(PsxExePackTest, HeaderFieldsAndImageLayout)
{
    ElfBuilder elf;
    elf.entry = 0x80010010;
    Bytes text = pattern(0x123, 1), data = pattern(0x40, 99);
    elf.segments = {{1, 0x80010000, text, 0}, {1, 0x80010200, data, 0x500}};
    // "main" comes before "_gp", so taking the first symbol's value would give the wrong gp.
    elf.symbols = {{"main", 0x80010020}, {"_gp", 0x80018230}};
    Bytes exe = packOk(elf);

    // The contents span 0x240 bytes, from 0x80010000 to 0x80010240. They are padded to one
    // 2048-byte sector behind a header of the same size.
    ASSERT_EQ(exe.size(), 2048u + 2048u);
    EXPECT_EQ(std::string(exe.begin(), exe.begin() + 8), "PS-X EXE");
    EXPECT_EQ(get32(exe, 0x08), 0u);
    EXPECT_EQ(get32(exe, 0x10), 0x80010010u);
    EXPECT_EQ(get32(exe, 0x14), 0x80018230u);
    EXPECT_EQ(get32(exe, 0x18), 0x80010000u);
    EXPECT_EQ(get32(exe, 0x1C), 2048u);
    EXPECT_EQ(get32(exe, 0x30), 0x801FFFF0u);
    EXPECT_EQ(get32(exe, 0x34), 0u);
    for (size_t i = 0x38; i < 2048; i++)
        ASSERT_EQ(exe[i], 0) << "header byte " << i;

    // Starting from zeros also checks the gap between the end of text at 0x123 and data at 0x200.
    Bytes expected(2048, 0);
    std::copy(text.begin(), text.end(), expected.begin());
    std::copy(data.begin(), data.end(), expected.begin() + 0x200);
    EXPECT_EQ(Bytes(exe.begin() + 2048, exe.end()), expected);
}

TEST_F(PsxExePackTest, SegmentsInAnyOrderAndEmptyOnesIgnored)
{
    ElfBuilder elf;
    Bytes low = pattern(16, 5), high = pattern(16, 50);
    // A non-loadable segment and a memory-only one must not widen the image.
    elf.segments = {{1, 0x80020010, high, 0}, {4, 0x80000000, pattern(8, 0), 0},
                    {1, 0x80090000, {}, 0x1000}, {1, 0x80020000, low, 0}};
    Bytes exe = packOk(elf);
    ASSERT_EQ(exe.size(), 4096u);
    // The two segments with contents meet at 0x80020010 and make a 32-byte image. Counting the
    // type 4 segment would pull the base down to 0x80000000.
    EXPECT_EQ(get32(exe, 0x18), 0x80020000u);
    EXPECT_EQ(Bytes(exe.begin() + 2048, exe.begin() + 2064), low);
    EXPECT_EQ(Bytes(exe.begin() + 2064, exe.begin() + 2080), high);
}

TEST_F(PsxExePackTest, PaddingToWholeSectors)
{
    // The sizes sit on both sides of a sector boundary: exactly 2048 gets no extra sector, while
    // 2049 takes a second one.
    const std::pair<size_t, uint32_t> cases[] = {{1, 2048}, {2047, 2048}, {2048, 2048}, {2049, 4096}, {6000, 6144}};
    for (const auto& [contents, padded] : cases) {
        ElfBuilder elf;
        elf.segments = {{1, 0x80010000, pattern(contents, 3), 0}};
        Bytes exe = packOk(elf);
        EXPECT_EQ(get32(exe, 0x1C), padded) << contents;
        EXPECT_EQ(exe.size(), 2048 + padded) << contents;
        EXPECT_TRUE(std::all_of(exe.begin() + 2048 + contents, exe.end(), [](uint8_t b) { return b == 0; }));
    }
}

TEST_F(PsxExePackTest, GpDefaultsToZeroAndStackIsAnOption)
{
    ElfBuilder elf;
    elf.segments = {{1, 0x80010000, pattern(64, 9), 0}};
    // Near misses on both sides: a prefix or suffix match would take one of these values instead
    // of leaving gp at 0.
    elf.symbols = {{"_gpx", 0x11111111}, {"x_gp", 0x22222222}};
    EXPECT_EQ(get32(packOk(elf), 0x14), 0u);
    EXPECT_EQ(get32(packOk(elf, "--stack 0x801FFF00"), 0x30), 0x801FFF00u);
    EXPECT_EQ(get32(packOk(elf, "--stack 0"), 0x30), 0u);

    // A name cut off by the end of its string table is not `_gp`.
    elf.symbols = {{"_gp", 0x80018000}};
    Bytes unterminated = elf.build();
    // Position of the string table's size field: section table offset, plus 80 for the third
    // header, plus 20 within it. Lowering the size from 5 to 4 leaves the final zero byte of "_gp"
    // outside the table, and packing must still succeed.
    size_t stringsSize = get32(unterminated, 32) + 80 + 20;
    put32(unterminated, stringsSize, get32(unterminated, stringsSize) - 1);
    fs::path out = dir / "out.exe";
    ASSERT_EQ(pack("", write("in.elf", unterminated), out), 0);
    EXPECT_EQ(get32(readAll(out), 0x14), 0u);
}

TEST_F(PsxExePackTest, BadInputsFailWithoutOutput)
{
    ElfBuilder good;
    good.segments = {{1, 0x80010000, pattern(64, 1), 0}};
    Bytes valid = good.build();
    // Changes one byte in a fresh copy, so the cases don't affect each other. One byte is enough
    // for the 16-bit type and machine fields, as their high bytes are zero.
    auto with = [&](size_t at, uint8_t value) {
        Bytes b = valid;
        b[at] = value;
        return b;
    };
    Bytes outside = valid;
    put32(outside, 52 + 4, 0x10000);  // segment offset beyond the end of the file
    ElfBuilder noLoad;
    noLoad.segments = {{6, 0x80010000, pattern(64, 1), 0}};
    ElfBuilder huge;
    // Each segment is small, but together they span 0x200010 bytes, just over the console's 2 MiB
    // of RAM.
    huge.segments = {{1, 0x80000000, pattern(16, 1), 0}, {1, 0x80200000, pattern(16, 1), 0}};
    ElfBuilder withSymbols = good;
    withSymbols.symbols = {{"_gp", 0x80018000}};
    Bytes symbolsOutside = withSymbols.build();
    put32(symbolsOutside, get32(symbolsOutside, 32) + 40 + 16, 0x10000);  // .symtab offset beyond the end

    const std::pair<const char*, Bytes> cases[] = {
        {"empty", {}},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"truncated", Bytes(valid.begin(), valid.begin() + 40)},
        {"bad magic", with(1, 'X')},
        {"64-bit", with(4, 2)},
        {"big-endian", with(5, 2)},
        {"relocatable", with(16, 1)},
        {"x86", with(18, 3)},
        {"program headers cut", Bytes(valid.begin(), valid.begin() + 60)},
        {"segment outside file", outside},
        {"no loadable segment", noLoad.build()},
        {"larger than RAM", huge.build()},
        {"symbol table outside file", symbolsOutside},
    };
    for (const auto& [name, data] : cases) {
        fs::path out = dir / "out.exe";
        EXPECT_EQ(pack("", write("bad.elf", data), out), 1) << name;
        EXPECT_FALSE(fs::exists(out)) << name;
    }
}

TEST_F(PsxExePackTest, BadCommandLinesFail)
{
    ElfBuilder elf;
    elf.segments = {{1, 0x80010000, pattern(64, 1), 0}};
    fs::path in = write("in.elf", elf.build());
    fs::path out = dir / "out.exe";
    EXPECT_EQ(pack("", dir / "missing.elf", out), 1);
    EXPECT_EQ(pack("--stack 80zz", in, out), 1);
    // One more than the largest 32-bit value, so it must be refused rather than wrap to 0.
    EXPECT_EQ(pack("--stack 0x100000000", in, out), 1);
    EXPECT_EQ(pack("extra", in, out), 1);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(pack("", in, dir / "no-such-dir" / "out.exe"), 1);
}

// The guest programs the build packs: their headers must describe their files.
TEST(GuestPrograms, PackedHeadersDescribeTheirImages)
{
    struct Program {
        const char* name;
        uint32_t base;
        uint32_t stack;
    };
    const Program programs[] = {
        {"sort_crc", 0x80010000, 0x801FFFF0},
        {"rom_calls", 0x80010000, 0x801FFFF0},
        {"default", 0x80010000, 0x801FFFF0},
        {"sort_crc_high", 0x80080000, 0x801F0000},  // LOAD_ADDRESS and STACK options
    };
    for (const auto& [name, expectedBase, stack] : programs) {
        Bytes exe = readAll(fs::path(RUN_ROOT) / "guest" / (std::string(name) + ".exe"));
        // A header and at least one sector of image. Stopping here also keeps the reads below
        // inside the vector.
        ASSERT_GE(exe.size(), 4096u) << name;
        EXPECT_EQ(std::string(exe.begin(), exe.begin() + 8), "PS-X EXE") << name;
        uint32_t pc = get32(exe, 0x10), base = get32(exe, 0x18), size = get32(exe, 0x1C);
        EXPECT_EQ(base, expectedBase) << name;
        EXPECT_EQ(size, exe.size() - 2048) << name;
        EXPECT_EQ(size % 2048, 0u) << name;
        EXPECT_GE(pc, base) << name;
        // The entry point must lie within the loaded image, whose end is exclusive.
        EXPECT_LT(pc, base + size) << name;
        EXPECT_EQ(get32(exe, 0x30), stack) << name;
    }
}

}  // namespace
