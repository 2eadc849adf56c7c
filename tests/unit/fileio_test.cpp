/*
 * Exercises loading images into the emulated machine: telling a file's kind from its signature,
 * placing executable, raw, BIOS and expansion images, and refusing what cannot be read or placed.
 * Tests write small files below the fixture's root, call fioDetect, fioLoad or genSYSload, then
 * look at the shared cpu registers, the bytes in memBlock or behind mapPointer, and the plugin
 * log. Refusals are also checked through fioFailure, which gives the reason of the latest failure.
 * The address parser is tested alone, without a machine.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/argfile.h"
#include "app/fileio.h"
#include "support/child_process.h"
#include "support/machine.h"

namespace {

// Stores the value least significant byte first: 0x80010000 becomes 00 00 01 80. The string must
// already reach offset + 4, as nothing here grows it.
void putWord(std::string& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// Appends the image to a 2048-byte header that is zero wherever no field is set. sizeField is not
// derived from the image, so a test can make the two disagree, such as 8 in the header with 9
// bytes behind it.
std::string exeFile(uint32_t pc, uint32_t gp, uint32_t load, uint32_t sizeField, uint32_t stack, const std::string& image)
{
    std::string bytes(2048, '\0');
    memcpy(bytes.data(), "PS-X EXE", 8);
    putWord(bytes, 0x10, pc);
    putWord(bytes, 0x14, gp);
    putWord(bytes, 0x18, load);
    putWord(bytes, 0x1C, sizeField);
    putWord(bytes, 0x30, stack);
    return bytes + image;
}

std::string hex8(uint32_t value)
{
    char text[9];
    snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Reads through the emulated address map. The address must be mapped, since the pointer is used
// unchecked, and the expected words assume a little-endian host: 01 02 03 04 reads as 0x04030201.
uint32_t ramWord(uint32_t address)
{
    uint32_t value;
    memcpy(&value, mapPointer(address), 4);
    return value;
}

struct FileioTest : ::testing::Test {
    MachineFixture machine;
    // A test may pass c_str() of the returned temporary straight to a call, as the string lives
    // until that full expression ends.
    std::string file(const std::string& name, const std::string& bytes)
    {
        machine.root.write(name, bytes);
        return (machine.root.path / name).string();
    }
};

TEST_F(FileioTest, DetectBySignature)
{
    // Carries the EXE signature at 0 as well as the ROM text at 0x108, so this case fixes the
    // precedence: the ROM text decides.
    std::string rom(0x200, 'x');
    memcpy(rom.data(), "PS-X EXE", 8);
    memcpy(rom.data() + 0x108, "Sony Computer Entertainment Inc.", 32);
    std::string par(64, '\0');
    memcpy(par.data() + 4, "Licensed by Sony Computer Entertainment Inc.", 44);
    struct Case {
        std::string bytes;
        FileKind kind;
    } cases[] = {
        { "", FIO_BIN },
        { "PS-X", FIO_BIN },
        { "PS-X EXE", FIO_EXE },
        { rom, FIO_ROM },
        { par, FIO_PAR },
        { std::string(600, '\x55'), FIO_BIN },
    };
    int i = 0;
    // The message prints i after the increment, so a failure labelled 3 belongs to file f2.
    for (const Case& c : cases)
        EXPECT_EQ(fioDetect(file("f" + std::to_string(i++), c.bytes).c_str()), c.kind) << i;
    EXPECT_EQ(fioDetect((machine.root.path / "missing").c_str()), FIO_BIN);
    EXPECT_EQ(fioDetect(nullptr), FIO_BIN);
    EXPECT_NE(machine.pluginLog().find("invalid parameters"), std::string::npos);
}

TEST_F(FileioTest, ExeSetsRegistersAndImage)
{
    std::string image = "\x11\x22\x33\x44\x55\x66\x77\x88";
    std::string path = file("a.exe", exeFile(0x80010000, 0x8001F000, 0x80010000, 8, 0x801FFF00, image));
    cpu->gpr[31] = 0xBFC01234; // where the boot handed over
    // The address argument has no effect for this kind: the image goes where the header's load
    // field says.
    fioLoad(path.c_str(), FIO_EXE, 0xFFFFFFFF);
    EXPECT_EQ(cpu->pc, 0x80010000u);
    EXPECT_EQ(cpu->gpr[28], 0x8001F000u);
    EXPECT_EQ(cpu->gpr[29], 0x801FFF00u);
    EXPECT_EQ(cpu->gpr[30], 0x801FFF00u);
    EXPECT_EQ(cpu->gpr[31], 0xBFC01234u) << "the program returns to the boot ROM";
    EXPECT_EQ(ramWord(0x80010000), 0x44332211u);
    // The same RAM through its mirror without the 0x80000000 base; offset 4 holds the second word,
    // 55 66 77 88.
    EXPECT_EQ(ramWord(0x00010004), 0x88776655u);
    EXPECT_EQ(machine.pluginLog().find("mismatch"), std::string::npos);
}

TEST_F(FileioTest, ExeSizeMismatchIsLoggedAndLoaded)
{
    // The header names 8 bytes and 9 follow. A surplus is only logged and the load goes on,
    // whereas a body shorter than the header's size is refused.
    std::string path = file("b.exe", exeFile(0x80010000, 0, 0x80010000, 8, 0, "123456789"));
    cpu->gpr[29] = cpu->gpr[30] = 0x801FFF00;
    fioLoad(path.c_str(), FIO_EXE, 0);
    EXPECT_NE(machine.pluginLog().find("EXE size mismatch 8 <=> 9"), std::string::npos);
    EXPECT_EQ(cpu->gpr[29], 0x801FFF00u) << "no stack base: the stack stays";
    EXPECT_EQ(cpu->gpr[30], 0x801FFF00u);
    EXPECT_EQ(ramWord(0x80010000), 0x34333231u);
}

TEST_F(FileioTest, SecondExeRegistersWin)
{
    fioLoad(file("1.exe", exeFile(0x80010000, 1, 0x80010000, 8, 0x100, "AAAABBBB")).c_str(), FIO_EXE, 0);
    // Loads only 4 bytes over the second word of the first image, so memory ends up mixed, AAAA
    // then CCCC, while the registers come from the later header.
    fioLoad(file("2.exe", exeFile(0x80020000, 2, 0x80010004, 4, 0x200, "CCCC")).c_str(), FIO_EXE, 0);
    EXPECT_EQ(cpu->pc, 0x80020000u);
    EXPECT_EQ(cpu->gpr[28], 2u);
    EXPECT_EQ(ramWord(0x80010000), 0x41414141u);
    EXPECT_EQ(ramWord(0x80010004), 0x43434343u);
}

TEST_F(FileioTest, UnmappedExeIsRefused)
{
    // The pc field names RAM but the load address does not. The refusal must leave pc alone, or
    // the CPU would start at 0x80010000 with no program there.
    fioLoad(file("c.exe", exeFile(0x80010000, 0, 0x1FC00000, 4, 0, "DDDD")).c_str(), FIO_EXE, 0);
    EXPECT_NE(machine.pluginLog().find("app-fio-core:'fioLoadEXE' unable to load PS-X EXE."), std::string::npos);
    EXPECT_EQ(cpu->pc, 0xBFC00000u);
}

TEST_F(FileioTest, ExeNearEndOfRamIsCutToTheRegion)
{
    // RAM is 2 MiB, so from 0x801FF000 only 0x1000 of the 0x3000 bytes fit and 0x2000 are dropped.
    std::string image(0x3000, '\x5A');
    fioLoad(file("d.exe", exeFile(0x801FF000, 0, 0x801FF000, 0x3000, 0, image)).c_str(), FIO_EXE, 0);
    EXPECT_EQ(ramWord(0x801FFFFC), 0x5A5A5A5Au);
    // RAM start (a mirror of the end) must stay untouched.
    EXPECT_EQ(ramWord(0x80000000), 0u);
    EXPECT_NE(machine.pluginLog().find("do not fit at 801FF000"), std::string::npos) << machine.pluginLog();
    // A copy running past its region could land elsewhere in memBlock, so the BIOS region must
    // still be zero.
    EXPECT_EQ(memBlock[MEM_BIOS_OFFSET], 0);
}

TEST_F(FileioTest, RawFilePlacementThroughLoadExport)
{
    std::string path = file("raw.bin", "\x01\x02\x03\x04");
    struct Case {
        std::string suffix;
        uint32_t address;
    } cases[] = { { "@80030000", 0x80030000 }, { "@0x80030010", 0x80030010 }, { "@80030020", 0x80030020 },
                  { "@8003003c", 0x8003003C } };
    for (const Case& c : cases) {
        // A fresh copy per case, because genSYSload ends the text at the @ in the caller's buffer.
        // The std::string keeps its old size, so the comparison goes through c_str().
        std::string text = path + c.suffix;
        genSYSload(text.data());
        EXPECT_STREQ(text.c_str(), path.c_str()) << "the @ is cut in place";
        EXPECT_EQ(ramWord(c.address), 0x04030201u) << c.suffix;
    }
    std::string bare = path;
    genSYSload(bare.data());
    EXPECT_NE(machine.pluginLog().find("app-fio-core:'fioLoadBIN' unable to load BIN."), std::string::npos);
}

TEST_F(FileioTest, RawFileLargerThanRoomLeftIsCut)
{
    std::string path = file("big.bin", std::string(0x2000, '\x77'));
    fioLoad(path.c_str(), FIO_BIN, 0x801FF000);
    EXPECT_EQ(ramWord(0x801FFFFC), 0x77777777u);
    EXPECT_EQ(ramWord(0x80000000), 0u);
    EXPECT_NE(machine.pluginLog().find("'fioLoadBIN' 8192 bytes do not fit"), std::string::npos);
}

TEST_F(FileioTest, BiosImageLoadsAtMostItsRegion)
{
    std::string longRom(0x80000 + 16, '\x42');
    fioLoad(file("long.rom", longRom).c_str(), FIO_ROM, 0);
    EXPECT_EQ(memBlock[MEM_BIOS_OFFSET + 0x7FFFF], 0x42);
    EXPECT_EQ(memBlock[MEM_BIOS_OFFSET + 0x80000], 0) << "the next region stays untouched";

    fioLoad(file("short.rom", "\x99\x99").c_str(), FIO_ROM, 0);
    EXPECT_EQ(memBlock[MEM_BIOS_OFFSET + 0], 0x99);
    // The short image replaces only its own two bytes; the third is still the long image's, so
    // loading does not clear the region first.
    EXPECT_EQ(memBlock[MEM_BIOS_OFFSET + 2], 0x42);
}

TEST_F(FileioTest, ExpansionRomIsCutToItsRegion)
{
    // The address has no effect for this kind: the image fills the expansion region whatever is
    // passed.
    fioLoad(file("big.par", std::string(0x80000 + 64, '\x33')).c_str(), FIO_PAR, 0x12345678);
    EXPECT_EQ(memBlock[MEM_EXP1_OFFSET + 0x7FFFF], 0x33);
    EXPECT_EQ(memBlock[MEM_RAM_OFFSET], 0) << "RAM follows the expansion region and stays untouched";
}

TEST_F(FileioTest, LoadFailuresAreLogged)
{
    fioLoad((machine.root.path / "nothing.exe").c_str(), FIO_EXE, 0);
    fioLoad("x", 7, 0);
    std::string log = machine.pluginLog();
    EXPECT_NE(log.find("unable to load '" + (machine.root.path / "nothing.exe").string() + "'"), std::string::npos);
    EXPECT_NE(log.find("invalid parameters"), std::string::npos);
}

// Files that are not what the loader can read: each is refused with a log
// entry and a reason, nothing is read, the CPU keeps its registers.
TEST_F(FileioTest, FilesThatCannotBeReadAreRefused)
{
    std::filesystem::create_directory(machine.root.path / "adir");
    struct Case {
        const char* name;
        std::string path;
        uint32_t kind;
        std::string reason;
        std::string logged;
    } cases[] = {
        { "directory as raw image (F4)", (machine.root.path / "adir").string(), FIO_BIN, "it is a directory",
          "it is a directory" },
        { "directory as PS-X EXE", (machine.root.path / "adir").string(), FIO_EXE, "it is a directory",
          "it is a directory" },
        { "header of 8 bytes (F9)", file("short.exe", "PS-X EXE"), FIO_EXE,
          "the PS-X EXE header is cut short (8 of 2048 bytes)",
          "app-fio-core:'fioLoadEXE' PS-X EXE header cut short: 8 of 2048 bytes." },
        { "header of 55 bytes (F9)", file("short55.exe", "PS-X EXE" + std::string(47, '\x10')), FIO_EXE,
          "the PS-X EXE header is cut short (55 of 2048 bytes)",
          "app-fio-core:'fioLoadEXE' PS-X EXE header cut short: 55 of 2048 bytes." },
        { "header of 2047 bytes", file("short2047.exe", exeFile(0x80010000, 0, 0x80010000, 0, 0, "").substr(0, 2047)),
          FIO_EXE, "the PS-X EXE header is cut short (2047 of 2048 bytes)",
          "app-fio-core:'fioLoadEXE' PS-X EXE header cut short: 2047 of 2048 bytes." },
        { "body shorter than the header's size",
          file("shortbody.exe", exeFile(0x80010000, 0, 0x80010000, 0x1000, 0, "ABCD")), FIO_EXE,
          "the PS-X EXE is cut short: its header names 4096 bytes, the file holds 4", "EXE size mismatch 4096 <=> 4" },
        { "missing", (machine.root.path / "missing.bin").string(), FIO_BIN, "No such file or directory",
          "unable to load '" + (machine.root.path / "missing.bin").string() + "'" },
    };
    for (const Case& c : cases) {
        // Marker values, set anew for each case, so that a register written before the refusal
        // shows up.
        cpu->pc = 0x12345678;
        cpu->gpr[29] = 0x0BADF00D;
        EXPECT_EQ(fioLoad(c.path.c_str(), c.kind, 0x80010000), -1) << c.name;
        EXPECT_EQ(fioFailure(), c.reason) << c.name;
        EXPECT_EQ(cpu->pc, 0x12345678u) << c.name;
        EXPECT_EQ(cpu->gpr[29], 0x0BADF00Du) << c.name;
        EXPECT_NE(machine.pluginLog().find(c.logged), std::string::npos) << c.name << "\n" << machine.pluginLog();
    }
    EXPECT_EQ(fioDetect((machine.root.path / "adir").c_str()), FIO_BIN);
    EXPECT_EQ(machine.pluginLog().find("do not fit"), std::string::npos) << "no byte count for what was not read";
    EXPECT_EQ(machine.pluginLog().find("loaded"), std::string::npos);
}

// A raw image lies in RAM or the scratchpad. Elsewhere (the BIOS ROM, the
// I/O registers' backing, the expansion ROM) it is refused with the reason
// and nothing is written; in the scratchpad it is cut at its kilobyte.
TEST_F(FileioTest, RawImagesOnlyGoIntoRamOrTheScratchpad)
{
    std::string path = file("raw.bin", std::string(0x800, '\x6B'));
    struct Case {
        uint32_t address;
        uint32_t offset; // where the address lies in memBlock
        const char* region;
    } refused[] = {
        { 0xBFC00000, MEM_BIOS_OFFSET, "the BIOS ROM" },
        { 0xBFC7FF00, MEM_BIOS_OFFSET + 0x7FF00, "the BIOS ROM" },
        { 0x1F801000, MEM_IO_OFFSET + 0x1000, "the I/O registers" },
        { 0x1F800400, MEM_IO_OFFSET + 0x400, "the I/O registers" },
        { 0x1F000000, MEM_EXP1_OFFSET, "the expansion ROM" },
    };
    for (const Case& c : refused) {
        // Compared with a snapshot rather than with zero, so the check does not depend on what the
        // region held. From offset 0x7FF00, 0x100 bytes reach exactly to the end of the
        // 0x80000-byte BIOS region.
        std::string before(reinterpret_cast<const char*>(memBlock + c.offset), 0x100);
        EXPECT_EQ(fioLoad(path.c_str(), FIO_BIN, c.address), -1) << std::hex << c.address;
        EXPECT_EQ(fioFailure(), "a raw image must lie in RAM or the scratchpad; " + hex8(c.address) + " is in " +
                                    c.region)
            << std::hex << c.address;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(memBlock + c.offset), 0x100), before)
            << std::hex << c.address;
    }
    EXPECT_NE(machine.pluginLog().find("'fioLoadBIN' BFC00000 is in the BIOS ROM, not in RAM or the scratchpad"),
              std::string::npos);

    // A cut load still counts as a success: 1024 of the 2048 bytes go in and the answer is 0.
    EXPECT_EQ(fioLoad(path.c_str(), FIO_BIN, 0x1F800000), 0);
    EXPECT_EQ(memBlock[MEM_IO_OFFSET + 0x3FF], 0x6B);
    EXPECT_EQ(memBlock[MEM_IO_OFFSET + 0x400], 0) << "the I/O backing after the scratchpad stays untouched";
    EXPECT_NE(machine.pluginLog().find("'fioLoadBIN' 2048 bytes do not fit at 1F800000: 1024 bytes loaded"),
              std::string::npos);
    // RAM is reached from base 0, 0x80000000 and 0xA0000000, and also at 0x00600000, beyond the
    // first 2 MiB. The second load ends at 0x801007FF and the third starts right behind it, so
    // neither can pass on the other's bytes.
    for (uint32_t address : { 0x00000100u, 0x80100000u, 0xA0100800u, 0x00600000u }) {
        EXPECT_EQ(fioLoad(path.c_str(), FIO_BIN, address), 0) << std::hex << address;
        EXPECT_EQ(ramWord(address), 0x6B6B6B6Bu) << std::hex << address;
    }
}

// F3: a raw file of 4 GiB + 100 bytes (sparse) fills the room it has and says
// how much it had.
TEST_F(FileioTest, FileOfFourGigabytesAndMoreIsCutWithItsFullLength)
{
    std::string path = file("huge.bin", "ABCD");
    // Growing the file this way writes no data. The length becomes 4294967396; held in 32 bits it
    // would be 100 and seem to fit.
    ASSERT_EQ(truncate(path.c_str(), (1ll << 32) + 100), 0);
    EXPECT_EQ(fioLoad(path.c_str(), FIO_BIN, 0x80010000), 0);
    EXPECT_EQ(ramWord(0x80010000), 0x44434241u);
    // 2031616 is 0x200000 - 0x10000, the RAM left from 0x80010000 on.
    EXPECT_NE(machine.pluginLog().find("'fioLoadBIN' 4294967396 bytes do not fit at 80010000: 2031616 bytes loaded, "
                                       "the rest dropped."),
              std::string::npos)
        << machine.pluginLog();
}

// F5: a FIFO is neither detected nor loaded, and neither waits for a writer.
// Run in a forked copy with an alarm, so that a wait fails the test instead
// of hanging it.
TEST_F(FileioTest, FifoIsRefusedWithoutWaiting)
{
    std::string path = (machine.root.path / "fifo").string();
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    ChildProcess child;
    // The checks are joined by &&, so the first that fails ends the chain with status 1. The raw
    // load comes last, and it is its reason that fioFailure gives.
    ASSERT_TRUE(child.forkRun([&] {
        // Opening a FIFO for reading normally blocks until a writer appears. SIGALRM would then
        // end the child, seen as 128 + 14 = 142, and 60 seconds is below the parent's 90 so that
        // this status arrives first.
        alarm(60);
        bool refused = fioDetect(path.c_str()) == FIO_BIN && fioLoad(path.c_str(), FIO_EXE, 0) == -1 &&
                       fioLoad(path.c_str(), FIO_BIN, 0x80010000) == -1;
        return refused && strcmp(fioFailure(), "it is a pipe, not a regular file") == 0 ? 0 : 1;
    }));
    ASSERT_TRUE(child.wait(90));
    EXPECT_EQ(child.exitStatus(), 0) << "1: not refused; 142: it waited";
}

// F7: the address is taken after the last "@", and only when one to eight
// hexadecimal digits (after an optional "0x") follow it.
TEST(ArgFileParse, AddressTexts)
{
    // The nine digits of 180010000 would turn into 0x80010000 if cut to 32 bits, so they must not
    // count as an address. An address of 0 is valid, which is why hasAddress is checked apart from
    // the value.
    struct Case {
        const char* text;
        const char* path;
        bool hasAddress;
        uint32_t address;
    } cases[] = {
        { "p.bin@80010000", "p.bin", true, 0x80010000 },
        { "p.bin@0x8001000a", "p.bin", true, 0x8001000A },
        { "p.bin@0X1f000000", "p.bin", true, 0x1F000000 },
        { "p.bin@0", "p.bin", true, 0 },
        { "a@b@80010000", "a@b", true, 0x80010000 },
        { "p.bin@100000000", "p.bin@100000000", false, ARGFILE_NO_ADDRESS },
        { "p.bin@180010000", "p.bin@180010000", false, ARGFILE_NO_ADDRESS },
        { "p.bin@-80010000", "p.bin@-80010000", false, ARGFILE_NO_ADDRESS },
        { "p.bin@80010000junk", "p.bin@80010000junk", false, ARGFILE_NO_ADDRESS },
        { "p.bin@ 80010000", "p.bin@ 80010000", false, ARGFILE_NO_ADDRESS },
        { "/tmp/a@80010000/prog.exe", "/tmp/a@80010000/prog.exe", false, ARGFILE_NO_ADDRESS },
        { "p.bin@", "p.bin@", false, ARGFILE_NO_ADDRESS },
        { "p.bin@0x", "p.bin@0x", false, ARGFILE_NO_ADDRESS },
        { "p.bin", "p.bin", false, ARGFILE_NO_ADDRESS },
    };
    for (const Case& c : cases) {
        ArgFile file = argfileParse(c.text);
        EXPECT_EQ(std::string(c.text, file.pathLength), c.path) << c.text;
        EXPECT_EQ(file.hasAddress, c.hasAddress) << c.text;
        EXPECT_EQ(file.address, c.address) << c.text;
    }
}

TEST_F(FileioTest, AtSignInADirectoryNameIsPartOfThePath)
{
    std::filesystem::create_directory(machine.root.path / "a@80010000");
    // The last @ is followed by digits and then a slash, so no address is taken. The value
    // 0x80012340 stands only in the header, which shows that pc came from there and not from the
    // directory name.
    std::string path = file("a@80010000/prog.exe", exeFile(0x80012340, 0, 0x80010000, 4, 0x801FFF00, "WXYZ"));
    std::string text = path;
    EXPECT_EQ(genSYSload(text.data()), 0);
    EXPECT_EQ(text, path) << "not cut";
    EXPECT_EQ(cpu->pc, 0x80012340u);
    EXPECT_EQ(ramWord(0x80010000), 0x5A595857u);
}

TEST_F(FileioTest, FailedLoadThroughTheExportAnswersOne)
{
    std::string text = (machine.root.path / "missing.exe").string();
    // The export answers 1 for a failure where fioLoad answers -1.
    EXPECT_EQ(genSYSload(text.data()), 1);
    std::string raw = file("raw.bin", "1234") + "@60000000";
    EXPECT_EQ(genSYSload(raw.data()), 1) << "nothing is mapped there";
    EXPECT_STREQ(fioFailure(), "nothing is mapped at address 60000000");
}

}
