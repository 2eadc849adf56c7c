/*
 * Checks 8, 16 and 32-bit accesses to the window at 0x1F000000, both by the value they give and by
 * the line they leave in the memory map log. A test stores bytes straight into the backing block
 * or writes them through the window, sets cpu->pc when it checks the address that starts a log
 * line, makes the access and then searches the log text.
 */
#include "cpu_fixture.h"
#include "pio/api.h"

namespace {

using PioTest = MachineTest;

void romBytes(uint32_t offset, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes)
        memBlock[MEM_EXP1_OFFSET + offset++] = b;
}

// Offset 0x60000 reads 1 although the image holds 0x77 there; the next byte still gives its stored
// 0x88.
TEST_F(PioTest, PresenceByteAnswersOneWhateverTheRomHolds)
{
    romBytes(0x60000, { 0x77, 0x88 });
    cpu->pc = 0xBFC00440;
    EXPECT_EQ(pioRd08(0x1F060000), 1);
    EXPECT_EQ(pioRd08(0x1F060001), 0x88);
    std::string log = memmapLog();
    EXPECT_TRUE(contains(log, "BFC00440:  rd08(1F060000) : 01"));
    EXPECT_TRUE(contains(log, "BFC00440:  rd08(1F060001) : 88"));
    EXPECT_TRUE(contains(log, "[src/pio/api]"));
}

TEST_F(PioTest, ReadsAreLittleEndianFromTheRomImage)
{
    romBytes(0x84, { 0x4C, 0x69, 0x63, 0x65 });
    cpu->pc = 0x80001000;
    EXPECT_EQ(pioRd16(0x1F000084), 0x694C);
    EXPECT_EQ(pioRd32(0x1F000084), 0x6563694Cu);
    EXPECT_TRUE(contains(memmapLog(), "80001000:  rd16(1F000084) : 694C"));
    EXPECT_TRUE(contains(memmapLog(), "80001000:  rd32(1F000084) : 6563694C"));
}

TEST_F(PioTest, WritesChangeTheImageAndAreLogged)
{
    cpu->pc = 0x80001000;
    pioWr32(0x1F000100, 0x11223344);
    pioWr16(0x1F000104, 0x5566);
    pioWr08(0x1F000106, 0x77);
    EXPECT_EQ(pioRd32(0x1F000100), 0x11223344u);
    // The halfword 0x5566 and the byte 0x77 after it make 0x775566; the top byte is not written
    // here and must still be zero.
    EXPECT_EQ(pioRd32(0x1F000104), 0x00775566u);
    std::string log = memmapLog();
    for (const char* line : { "80001000:  wr32(1F000100) : 11223344", "80001000:  wr16(1F000104) : 5566",
                              "80001000:  wr08(1F000106) : 77" })
        EXPECT_TRUE(contains(log, line)) << line;
}

TEST_F(PioTest, MemoryMapRoutesTheWholeWindowHere)
{
    romBytes(0x10, { 0xAA });
    EXPECT_EQ(rd08(0x1F000010), 0xAA);
    wr32(0x1F000020, 0xFEEDFACE);
    EXPECT_EQ(rd32(0x1F000020), 0xFEEDFACEu);
    // Offset 0xFFFFE lies past the 0x80000 bytes of backing, so all ones here shows the upper half
    // is routed too.
    EXPECT_EQ(rd16(0x1F0FFFFE), 0xFFFF);
    EXPECT_TRUE(contains(memmapLog(), "rd16(1F0FFFFE) : FFFF"));
}

// Above the 512 KB of backing nothing is mapped: reads answer all ones,
// writes go nowhere, and the access is still logged.
TEST_F(PioTest, UnbackedUpperHalfReadsAllOnesAndDropsWrites)
{
    cpu->pc = 0x80002000;
    pioWr32(0x1F080000, 0x12345678);
    pioWr16(0x1F0FFFFE, 0x1234);
    pioWr08(0x1F0C0000, 0x12);
    EXPECT_EQ(pioRd08(0x1F080000), 0xFF);
    EXPECT_EQ(pioRd16(0x1F0FFFFE), 0xFFFF);
    EXPECT_EQ(pioRd32(0x1F080000), 0xFFFFFFFFu);
    std::string log = memmapLog();
    EXPECT_TRUE(contains(log, "80002000:  wr32(1F080000) : 12345678"));
    EXPECT_TRUE(contains(log, "80002000:  rd32(1F080000) : FFFFFFFF"));
}

}
