/*
 * Drives the emulated machine's memory map through loads and stores of 8, 16 and 32 bits and
 * compares the outcome with memBlock, with the page tables mapGT, mapRD and mapWR, and with two
 * logs. An address that has no entry in the tables may still be answered by a device register, be
 * ignored with a log line, raise a bus error or stop the machine, and the tests pin down which.
 * Accesses that may not return normally run inside stopOf or raisedOf, which turn the result into
 * a value to compare. The memory-map log carries the current pc in front of an access, so tests
 * set cpu->pc before they look for such a line.
 */
#include <functional>
#include <regex>
#include <vector>

#include "cpu_fixture.h"

namespace {

using MemmapTest = MachineTest;

TEST_F(MemmapTest, RamSeenThroughAllTwelveMirrors)
{
    wr32(0x00000100, 0x12345678);
    // Three segments times four copies of the 2 MB RAM make twelve addresses, the last being
    // 0xA0000000 + 3 * 0x200000 + 0x100 = 0xA0600100.
    for (uint32_t segment : { 0x00000000u, 0x80000000u, 0xA0000000u })
        for (uint32_t copy = 0; copy < 4; copy++) {
            uint32_t address = segment + copy * 0x200000 + 0x100;
            EXPECT_EQ(rd32(address), 0x12345678u) << std::hex << address;
            // Equal host pointers prove that the mirrors share one storage; equal values alone
            // could also come from separate copies kept in step.
            EXPECT_EQ(mapPointer(address), memBlock + MEM_RAM_OFFSET + 0x100) << std::hex << address;
        }
    // Last byte of the fourth copy: 0x7FFFFF - 3 * 0x200000 = 0x1FFFFF, so the store must show up
    // at the end of the first copy.
    wr08(0xA07FFFFF, 0x5A);
    EXPECT_EQ(rd08(0x001FFFFF), 0x5A);
}

TEST_F(MemmapTest, LittleEndianWidths)
{
    // The lowest address holds the low byte D4 and offset 3 holds A1, so the halfword at offset 2
    // is A1B2. A halfword store at offset 0 then replaces D4 and C3 and leaves the upper half
    // alone.
    wr32(0x80001000, 0xA1B2C3D4);
    EXPECT_EQ(rd08(0x80001000), 0xD4);
    EXPECT_EQ(rd08(0x80001003), 0xA1);
    EXPECT_EQ(rd16(0x80001002), 0xA1B2);
    wr16(0x80001000, 0xBEEF);
    EXPECT_EQ(rd32(0x80001000), 0xA1B2BEEFu);
}

TEST_F(MemmapTest, PageTablesHoldTheirRegions)
{
    // The expected entries of one page in the three tables. The tables differ on purpose: a page
    // may be known to mapGT yet be null in mapRD and mapWR, as at 0x1F000000, and the ROM at
    // 0xBFC00000 has no entry in mapWR, so no direct store can reach it.
    struct Case {
        uint32_t address;
        uint8_t* gt;
        uint8_t* rd;
        uint8_t* wr;
    } cases[] = {
        { 0x00180000, memBlock + MEM_RAM_OFFSET + 0x180000, memBlock + MEM_RAM_OFFSET + 0x180000,
          memBlock + MEM_RAM_OFFSET + 0x180000 },
        { 0x1F000000, memBlock + MEM_EXP1_OFFSET, nullptr, nullptr },
        { 0x1F800000, memBlock + MEM_IO_OFFSET, nullptr, nullptr },
        { 0xBFC00000, memBlock + MEM_BIOS_OFFSET, memBlock + MEM_BIOS_OFFSET, nullptr },
        { 0x1FC00000, nullptr, nullptr, nullptr },
        { 0x9FC00000, nullptr, nullptr, nullptr },
        { 0x00800000, nullptr, nullptr, nullptr },
        { 0x9F800000, nullptr, nullptr, nullptr },
        { 0x1F080000, nullptr, nullptr, nullptr },
    };
    // One entry covers 512 KB, hence the shift by 19: 0x00180000 is entry 3, and 0x1F000000 and
    // 0x1F080000 are the neighbours 0x3E0 and 0x3E1.
    for (const Case& c : cases) {
        EXPECT_EQ(mapGT[c.address >> 19], c.gt) << std::hex << c.address;
        EXPECT_EQ(mapRD[c.address >> 19], c.rd) << std::hex << c.address;
        EXPECT_EQ(mapWR[c.address >> 19], c.wr) << std::hex << c.address;
    }
}

TEST_F(MemmapTest, PointerAndSpanStayInsideThePage)
{
    EXPECT_EQ(mapPointer(0xBFC00010), memBlock + MEM_BIOS_OFFSET + 0x10);
    EXPECT_EQ(mapPointer(0x00800000), nullptr);
    EXPECT_EQ(mapSpan(0x00800000), 0u);
    // A RAM span crosses page borders but ends with its 2 MB copy, because the next mirror starts
    // again at the front of the same storage. From 0x801FFFFC that leaves 4 bytes, and the last
    // copy at 0x80600000 still gives the full 2 MB.
    EXPECT_EQ(mapSpan(0x80000000), 0x200000u);
    EXPECT_EQ(mapSpan(0x80600000), 0x200000u);
    EXPECT_EQ(mapSpan(0xBFC00010), MAP_PAGE_SIZE - 0x10);
    EXPECT_EQ(mapSpan(0x801FFFFC), 4u);
    // This page is null in mapRD and still has a span: one byte remains before 0x1F080000, where
    // nothing is mapped and the span is 0.
    EXPECT_EQ(mapSpan(0x1F07FFFF), 1u);
    EXPECT_EQ(mapSpan(0x1F080000), 0u);
}

// The ROM takes no stores: each is ignored and logged, never a bus error,
// through all three windows; a flood of the same store is one line and a
// count.
TEST_F(MemmapTest, BiosStoresAreIgnoredAndLogged)
{
    put(0xBFC00000, { 0x3C080013 });
    EXPECT_EQ(rd32(0xBFC00000), 0x3C080013u);
    // The expected lines begin with this pc.
    cpu->pc = 0xBFC00010;
    struct Case {
        std::function<void()> store;
        const char* line;
    } cases[] = {
        { [] { wr32(0xBFC00000, 0xCAFEF00D); }, "BFC00010:  wr32(BFC00000) : CAFEF00D (BIOS ROM: ignored)" },
        { [] { wr16(0x9FC00002, 0xBEEF); }, "BFC00010:  wr16(9FC00002) : BEEF (BIOS ROM: ignored)" },
        { [] { wr08(0x1FC7FFFF, 0x12); }, "BFC00010:  wr08(1FC7FFFF) : 12 (BIOS ROM: ignored)" },
    };
    for (const Case& c : cases) {
        // A result of 0 means that the store came back without stopping the machine.
        EXPECT_EQ(stopOf(c.store), 0u) << c.line;
        EXPECT_TRUE(contains(memmapLog(), c.line)) << c.line;
    }
    // Still the word placed by put, although the first store aimed at this very address and the
    // second at its upper half.
    EXPECT_EQ(peek(0xBFC00000), 0x3C080013u);
    // The value differs from the earlier CAFEF00D store, so this run begins with a new line: one
    // line written, 99 repeats counted.
    for (int i = 0; i < 100; i++)
        wr32(0xBFC00000, 0x11111111);
    // The log is closed before it is read, so that the run of repeats has ended and its count is
    // in the text.
    logClose(logMemmap);
    std::string log = memmapLog();
    // The same position from the front and from the back means that the line has no second copy.
    EXPECT_EQ(log.find("wr32(BFC00000) : 11111111"), log.rfind("wr32(BFC00000) : 11111111"));
    EXPECT_TRUE(contains(log, "(99 more times)")) << log;
    // Past the ROM's 512 KB it is a bus error as before.
    EXPECT_EQ(raisedOf([] { wr32(0xBFC80000, 1); }), static_cast<int>(EXC_BUS_DATA));
}

// Expansion region 2 where nothing answers reads 0xFF per byte and ignores
// writes; its ports keep their handlers.
TEST_F(MemmapTest, ExpansionTwoReadsAnOpenBus)
{
    // Narrow loads are widened to uint32_t, so a byte must arrive as 0xFF and a halfword as
    // 0xFFFF, without sign extension.
    struct Case {
        std::function<uint32_t()> read;
        uint32_t value;
    } cases[] = {
        { [] { return uint32_t { rd08(0x1F802000) }; }, 0xFF },
        { [] { return uint32_t { rd08(0xBF802042) }; }, 0xFF },
        { [] { return uint32_t { rd16(0x1F802030) }; }, 0xFFFF },
        { [] { return rd32(0x9F803FFC); }, 0xFFFFFFFF },
        { [] { return rd32(0x1F802080); }, 0xFFFFFFFF }, // the kernel port takes writes only
    };
    for (const Case& c : cases) {
        // Starts at 0, which none of the cases expects, so a load that never delivers a value
        // cannot pass.
        uint32_t value = 0;
        EXPECT_EQ(stopOf([&] { value = c.read(); }), 0u);
        EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(stopOf([] { wr32(0x1F802010, 0x12345678); }), 0u);
    EXPECT_EQ(stopOf([] { wr16(0x1F803000, 0x1234); }), 0u);
    EXPECT_EQ(stopOf([] { wr08(0x1F802070, 0x12); }), 0u);
    EXPECT_EQ(rd32(0x1F802010), 0xFFFFFFFFu) << "the write left nothing";
    EXPECT_TRUE(contains(memmapLog(), "wr32(1F802010) : 12345678 (expansion 2: nothing answers, ignored)"));
    EXPECT_TRUE(contains(memmapLog(), "rd08(1F802000) : FF (expansion 2: nothing answers)"));
    EXPECT_EQ(rd08(0x1F802021) & 0x04, 0x04u) << "the debug console's status stays";
}

// The memory-control registers and RAM_SIZE keep what is written at every
// width.
TEST_F(MemmapTest, MemoryControlStoresAtEveryWidth)
{
    // Nine registers, 0x1000 to 0x1020. The address is part of the value, so registers that shared
    // storage would be noticed. For 0x1F801004 the word is 0x1F931004; the halfword store makes it
    // 0xABCD1004, and the byte store turns the low half into 0x5A04 while the top byte stays 0xAB.
    for (uint32_t address = 0x1F801000; address <= 0x1F801020; address += 4) {
        wr32(address, 0x00130000 | address);
        EXPECT_EQ(rd32(address), 0x00130000 | address) << std::hex << address;
        wr16(address + 2, 0xABCD);
        EXPECT_EQ(rd32(address), 0xABCD0000 | (address & 0xFFFF)) << std::hex << address;
        wr08(address + 1, 0x5A);
        EXPECT_EQ(rd16(address), 0x5A00 | (address & 0xFF)) << std::hex << address;
        EXPECT_EQ(rd08(address + 3), 0xAB) << std::hex << address;
    }
    wr16(0x1F801060, 0x0B88);
    EXPECT_EQ(rd32(0x1F801060), 0x00000B88u);
    // Replaces the upper byte of 0x0B88 and gives 0x0888.
    wr08(0x1F801061, 0x08);
    EXPECT_EQ(rd16(0x1F801060), 0x0888);
}

TEST_F(MemmapTest, BusErrorsLogTheirLineAndRaise)
{
    // Loads from the ROM raise at 0x1FC00000 and 0x9FC00000, although stores there are merely
    // ignored. The format of a store line depends on the width: 8 and 16 bits put the value inside
    // the brackets, 32 bits put it after a colon.
    struct Case {
        std::function<void()> access;
        const char* line;
    } cases[] = {
        { [] { rd08(0x9FC00000); }, "80010000:  rd08(9FC00000)" },
        { [] { rd16(0x1FC00000); }, "80010000:  rd16(1FC00000)" },
        { [] { rd32(0x00800000); }, "80010000:  rd32(00800000)" },
        { [] { wr08(0xBF800010, 0x7F); }, "80010000:  wr08(BF800010, 7F)" },
        { [] { rd32(0x9F800000); }, "80010000:  rd32(9F800000)" },
        { [] { rd16(0x9F800C00); }, "80010000:  rd16(9F800C00)" },
        { [] { wr16(0xFFFE0130, 0x1234); }, "80010000:  wr16(FFFE0130, 1234)" },
        { [] { wr32(0xDF801070, 0xDEADBEEF); }, "80010000:  wr32(DF801070) : DEADBEEF" },
        { [] { wr32(0x3F801070, 0xDEADBEEF); }, "80010000:  wr32(3F801070) : DEADBEEF" },
        { [] { rd32(0xFFFE0130); }, "80010000:  rd32(FFFE0130)" },
    };
    // Set once for all cases, so a raised exception must not leave a changed pc behind for the
    // next one.
    cpu->pc = 0x80010000;
    for (const Case& c : cases) {
        EXPECT_EQ(raisedOf(c.access), static_cast<int>(EXC_BUS_DATA)) << c.line;
        EXPECT_TRUE(contains(memmapLog(), c.line)) << c.line;
    }
}

TEST_F(MemmapTest, CacheControlWordWriteIsIgnored)
{
    // At this address a word store passes, while a word load and a halfword store raise a bus
    // error.
    EXPECT_EQ(stopOf([] { wr32(0xFFFE0130, 0x0001E988); }), 0u);
}

TEST_F(MemmapTest, MisalignedAccessRaisesWithoutLogLine)
{
    // Kept for comparison: alignment is judged before the address is looked at. The store to
    // 0xBFC00002 therefore adds no line about the ignored ROM, and the load from 0x1F801071 never
    // reaches a register handler.
    std::string before = memmapLog();
    struct Case {
        std::function<void()> access;
        ExceptionCode code;
    } accesses[] = {
        { [] { rd16(0x80000001); }, EXC_ADDRESS_LOAD },
        { [] { rd32(0x80000002); }, EXC_ADDRESS_LOAD },
        { [] { wr16(0x80000003, 1); }, EXC_ADDRESS_STORE },
        { [] { wr32(0x80000001, 1); }, EXC_ADDRESS_STORE },
        { [] { rd32(0x1F801071); }, EXC_ADDRESS_LOAD },
        { [] { wr32(0xBFC00002, 1); }, EXC_ADDRESS_STORE },
    };
    for (auto& c : accesses)
        EXPECT_EQ(raisedOf(c.access), static_cast<int>(c.code));
    EXPECT_EQ(memmapLog(), before);
    EXPECT_EQ(pluginLog().find("null("), std::string::npos);
}

TEST_F(MemmapTest, UninstalledRegisterWidthIsFatal)
{
    // A register that exists may lack a handler for one width. That stops the machine with
    // STOP_ERROR instead of raising an exception, and the line names the low 16 bits of the
    // address.
    struct Case {
        std::function<void()> access;
        const char* line;
    } cases[] = {
        { [] { rd08(0x1F801070); }, "null(1070)" },
        { [] { rd16(0x1F801026); }, "null(1026)" },
        { [] { wr16(0x1F801E00, 0); }, "null(1E00)" },
        { [] { rd32(0x1F801024); }, "null(1024)" },
        { [] { wr08(0x1F801810, 0); }, "null(1810)" },
        { [] { rd08(0x1F80102C); }, "null(102C)" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stopOf(c.access), STOP_ERROR) << c.line;
        EXPECT_TRUE(contains(pluginLog(), c.line)) << c.line;
    }
}

TEST_F(MemmapTest, PlainStorageRegistersLogAndKeepTheirValue)
{
    wr32(0x1F801060, 0x00000B88);
    EXPECT_EQ(rd32(0x1F801060), 0x00000B88u);
    wr32(0x1F801020, 0x0031125F);
    EXPECT_EQ(rd16(0x1F801020), 0x125F);
    wr08(0x1F802041, 0x0F);
    *(memBlock + MEM_IO_OFFSET + 0x1E04) = 0x34;
    // The byte was planted straight into memBlock, so the load proves that this register reads
    // plain storage.
    EXPECT_EQ(rd16(0x1F801E04), 0x34);
    std::string log = pluginLog();
    for (const char* line : { "wr32(1060) : 00000B88", "rd32(1060) = 00000B88", "wr32(1020) : 0031125F",
                              "rd16(1020) = 125F", "wr08(2041) : 0F", "rd16(1E04) = 0034" })
        EXPECT_TRUE(contains(log, line)) << line;
}

TEST_F(MemmapTest, ScratchpadIsSilentAtEveryWidth)
{
    wr08(0x1F800010, 0xAB);
    wr16(0x1F800012, 0xCDEF);
    wr32(0x1F8003FC, 0x01020304);
    // Bytes AB, 00, EF, CD from the lowest address up: the byte at offset 0x11 was never written
    // and reads 0.
    EXPECT_EQ(rd32(0x1F800010), 0xCDEF00ABu);
    EXPECT_EQ(rd08(0x1F8003FF), 0x01);
    EXPECT_EQ(rd16(0x1F8003FC), 0x0304);
    std::string log = pluginLog();
    EXPECT_EQ(log.find("wr0"), std::string::npos);
    EXPECT_EQ(log.find("rd"), std::string::npos);
    // The scratchpad ends at offset 0x3FF; one byte further the load finds no handler.
    EXPECT_EQ(stopOf([] { rd08(0x1F800400); }), STOP_ERROR);
}

TEST_F(MemmapTest, InterruptRegistersReachTheController)
{
    cpu->istat = 0x0C;
    cpu->imask = 0;
    wr32(0x1F801074, 0x04);
    EXPECT_EQ(cpu->imask, 0x04u);
    // Writing all ones leaves 0x0C & 0x04 = 0x04, so the mask takes part in the result and has to
    // be stored first.
    wr32(0x1F801070, 0xFFFFFFFF);
    EXPECT_EQ(cpu->istat, 0x04u);
    EXPECT_EQ(rd16(0x1F801070), 0x04);
    EXPECT_EQ(rd32(0x1F801074), 0x04u);
}

// KUSEG, KSEG0 and KSEG1 reach the same device registers and expansion
// region 2; the log lines of the devices name the register offset, the same
// through every window.
TEST_F(MemmapTest, IoRegistersAnswerThroughAllThreeWindows)
{
    for (uint32_t base : { 0x1F800000u, 0x9F800000u, 0xBF800000u }) {
        // The windows share one controller, so its state is put back before each round; otherwise
        // the second round would start from the result of the first.
        cpu->imask = 0;
        cpu->istat = 0x0C;
        wr32(base + 0x1074, 0x04);
        EXPECT_EQ(cpu->imask, 0x04u) << std::hex << base;
        wr16(base + 0x1070, 0xFFFF);
        EXPECT_EQ(cpu->istat, 0x04u) << std::hex << base;
        EXPECT_EQ(rd32(base + 0x1070), 0x04u) << std::hex << base;
        // The base itself is the value, so a word left by the previous window could not pass for
        // this one.
        wr32(base + 0x1060, base);
        EXPECT_EQ(rd32(base + 0x1060), base) << std::hex << base;
        wr08(base + 0x2041, base >> 28);
        EXPECT_EQ(*(memBlock + MEM_IO_OFFSET + 0x2041), base >> 28) << std::hex << base;
        EXPECT_EQ(stopOf([base] { rd08(base + 0x1070); }), STOP_ERROR) << std::hex << base;
    }
    std::string log = pluginLog();
    for (const char* line : { "wr32(1060) : 1F800000", "wr32(1060) : 9F800000", "wr32(1060) : BF800000",
                              "wr08(2041) : 01", "wr08(2041) : 09", "wr08(2041) : 0B" })
        EXPECT_TRUE(contains(log, line)) << line;
    size_t nulls = 0;
    for (size_t at = log.find("null(1070)"); at != std::string::npos; at = log.find("null(1070)", at + 1))
        nulls++;
    // One line from the byte load of each window.
    EXPECT_EQ(nulls, 3u);
    EXPECT_EQ(memmapLog().find("rd08("), std::string::npos) << "the windows are no bus errors";
}

TEST_F(MemmapTest, MapInitLogsItsTablesInOrder)
{
    std::string log = memmapLog();
    // Group 1 catches a table's name and group 2 a mapped address, so the log shrinks to one
    // sequence in which order counts.
    std::regex line(R"(Generating LUT\[(\w+)\]|mapping ([0-9A-F]{8}) -> \[)");
    std::vector<std::string> seen;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        seen.push_back((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());

    // Sixteen pages of 0x80000 bytes are the four 2 MB copies of one segment; from 0x80000000 the
    // last is 0x80780000.
    auto ramWindow = [](std::vector<std::string>& out, uint32_t base) {
        char text[16];
        for (uint32_t k = 0; k < 16; k++) {
            snprintf(text, sizeof text, "%08X", base + k * 0x80000);
            out.push_back(text);
        }
    };
    std::vector<std::string> expected;
    for (const char* table : { "mapGT", "mapRD", "mapWR" }) {
        std::string name = table;
        expected.push_back(name);
        ramWindow(expected, 0x00000000);
        if (name == "mapGT") {
            expected.push_back("1F000000");
            expected.push_back("1F800000");
        }
        ramWindow(expected, 0x80000000);
        ramWindow(expected, 0xA0000000);
        if (name != "mapWR")
            expected.push_back("BFC00000");
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(MemmapTest, TermEmptiesTheTables)
{
    mapTerm();
    EXPECT_EQ(mapPointer(0x80000000), nullptr);
    EXPECT_EQ(mapRD[0], nullptr);
    EXPECT_EQ(mapWR[0], nullptr);
    // Builds the tables again, which shows that mapInit works after mapTerm and leaves the fixture
    // a mapped machine.
    mapInit();
    EXPECT_NE(mapPointer(0x80000000), nullptr);
}

}
