// The kernel's disc code on the host: ISO 9660 look-up over discs made with
// tools/mkdisc and damaged copies of them, SYSTEM.CNF lines and PS-X EXE
// headers. The guest sources are pure C and compile here unchanged.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "support/iso_image.h"

// stdint.h is included above, so the guest headers' own include adds nothing here.
namespace guest_boot {
#include "../guest/rom/disc-boot.c"
}
namespace guest_iso {
#include "../guest/rom/iso9660.c"
}

namespace {

namespace fs = std::filesystem;
using namespace guest_boot;
using namespace guest_iso;
using namespace isoImage;

// Holds the disc under test in memory and feeds it to the kernel's ISO code through a
// sector-reading callback. Each look-up replaces image and resets readCount, then mounts the
// volume and resolves one path, so tests can check both the answer and how many sectors it cost.
// The SYSTEM.CNF and PS-X EXE tests need no disc: they hand bytes straight to the parsers.
std::string image;
int readCount;

// Stands in for the drive: 0 means that a whole sector was copied, -1 that the image ends before
// the sector does. With an image of 10 sectors, asking for sector 16 needs 17 and fails.
int readImage(uint32_t lba, uint8_t* buffer)
{
    // Counted before the range check, so failed reads add to the total as well.
    readCount++;
    if (static_cast<uint64_t>(lba + 1) * ISO_SECTOR > image.size())
        return -1;
    memcpy(buffer, image.data() + static_cast<size_t>(lba) * ISO_SECTOR, ISO_SECTOR);
    return 0;
}

// A disc made from a small tree, once for all tests.
const std::string& madeDisc()
{
    // An empty string marks the disc as not built yet. The bytes are kept here after the MadeDisc
    // object is gone, and callers get a const reference, so a test that damages the disc has to
    // work on its own copy.
    static std::string disc;
    if (disc.empty()) {
        MadeDisc made({ { "PSX.EXE", std::string(4096, 'P') },
                        { "SYSTEM.CNF", "BOOT = cdrom:\\PSX.EXE;1\r\n" },
                        { "README", "no extension" },
                        { "DATA/FILE.BIN", std::string(5000, 'F') },
                        { "DATA/SUB/DEEP.TXT", "deep" } });
        disc = made.iso();
    }
    return disc;
}

struct Found {
    int result;
    IsoEntry entry;
};

// Mounts the disc and looks up one path, sharing a single sector buffer between both steps. An
// error from either step ends up in result, and entry has a meaning only when that is ISO_OK.
Found lookup(const std::string& disc, const char* path)
{
    image = disc;
    readCount = 0;
    uint8_t buffer[ISO_SECTOR];
    IsoVolume volume;
    Found found { isoMount(&volume, readImage, buffer), {} };
    if (found.result == ISO_OK)
        found.result = isoLookup(&volume, readImage, buffer, path, &found.entry);
    return found;
}

// Either slash separates names, doubled separators count as one, case does not matter, and ";1" or
// a trailing dot may be present or absent. Another version number, a file used as a directory, and
// a path without any name are all not found. The sizes are the lengths of the contents given in
// madeDisc, such as 12 for "no extension".
TEST(KernelIso9660, NamesAsTheKernelTakesThem)
{
    const std::string& disc = madeDisc();
    struct Case {
        const char* path;
        int result;
        uint32_t size;
    } cases[] = {
        { "\\PSX.EXE;1", ISO_OK, 4096 },
        { "psx.exe", ISO_OK, 4096 },
        { "/data/file.bin", ISO_OK, 5000 },
        { "\\DATA\\\\FILE.BIN;1", ISO_OK, 5000 },
        { "\\DATA/SUB\\deep.txt;1", ISO_OK, 4 },
        { "\\README", ISO_OK, 12 },
        { "\\README.;1", ISO_OK, 12 },
        { "\\DATA\\FILE.BIN;2", ISO_NOT_FOUND, 0 },
        { "\\FILE.BIN", ISO_NOT_FOUND, 0 },
        { "\\NOPE.EXE", ISO_NOT_FOUND, 0 },
        { "\\PSX.EXE\\X", ISO_NOT_FOUND, 0 },
        { "\\", ISO_NOT_FOUND, 0 },
        { "", ISO_NOT_FOUND, 0 },
        { "\\ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.EXE", ISO_NAME_TOO_LONG, 0 },
    };
    for (const Case& c : cases) {
        Found found = lookup(disc, c.path);
        EXPECT_EQ(found.result, c.result) << c.path;
        if (c.result == ISO_OK) {
            EXPECT_EQ(found.entry.size, c.size) << c.path;
        }
    }
    Found directory = lookup(disc, "\\DATA");
    EXPECT_EQ(directory.result, ISO_OK);
    EXPECT_TRUE(directory.entry.directory);
    // 40 times 5 characters gives a path of 200. Every name in it is short, so it is the path as a
    // whole that is refused, and as too long rather than as not found, although DATA holds no
    // DATA.
    std::string longPath;
    for (int i = 0; i < 40; i++)
        longPath += "\\DATA";
    EXPECT_EQ(lookup(disc, longPath.c_str()).result, ISO_NAME_TOO_LONG);
}

// Each row damages a fresh copy of the disc, then looks up a path whose search has to meet the
// damage. That is why some rows damage the record of PSX.EXE but ask for SYSTEM.CNF, which is
// listed after it.
TEST(KernelIso9660, DamagedDiscsAreRefused)
{
    const std::string& made = madeDisc();
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* path;
        int result;
    } cases[] = {
        { "no volume descriptor", [&](std::string& d) { d[pvdOffset + 1] = 'X'; }, "\\PSX.EXE", ISO_NOT_ISO },
        { "image shorter than sector 16", [](std::string& d) { d.resize(10 * ISO_SECTOR); }, "\\PSX.EXE",
          ISO_READ_ERROR },
        { "root extent past the volume", [&](std::string& d) { put32(d, pvdRootRecord + 2, 0x7FFFFFF0); }, "\\PSX.EXE",
          ISO_DAMAGED },
        { "root of zero-length records", [&](std::string& d) {
              size_t root = rootOffset(d);
              // A record length of 0 would move the scan forward by nothing. It has to count as
              // the end of the records, which makes the directory empty and the answer a plain
              // "not found".
              memset(d.data() + root, 0, ISO_SECTOR);
          },
          "\\PSX.EXE", ISO_NOT_FOUND },
        { "record shorter than its fields", [&](std::string& d) { d[rootRecord(d, "PSX.EXE")] = 20; }, "\\SYSTEM.CNF",
          ISO_DAMAGED },
        { "record running past its sector", [&](std::string& d) {
              // Records of 255 bytes after the last one, the final one crossing the sector's end.
              size_t root = rootOffset(d);
              size_t at = rootRecord(d, "SYSTEM.CNF");
              // The first byte of a record is its length. The cast keeps a length above 127 from
              // turning negative where char is signed.
              at += static_cast<uint8_t>(d[at]);
              for (; at < root + ISO_SECTOR; at += 255) {
                  d[at] = '\xFF';
                  // A name of one byte fits its record and differs from the name sought, so the
                  // scan goes on to the last record and only that one's length is at fault.
                  d[at + 32] = 1;
                  d[at + 33] = 'X';
              }
          },
          "\\NOPE", ISO_DAMAGED },
        { "name longer than its record", [&](std::string& d) { d[rootRecord(d, "PSX.EXE") + 32] = 120; },
          "\\SYSTEM.CNF", ISO_DAMAGED },
        { "file extent past the volume", [&](std::string& d) { put32(d, rootRecord(d, "PSX.EXE") + 10, 0x7FFFFFFF); },
          "\\PSX.EXE", ISO_DAMAGED },
        { "directory of huge size", [&](std::string& d) {
              // Taken at its word, this size would mean reading about two million sectors of 2048
              // bytes.
              put32(d, rootRecord(d, "DATA") + 10, 0xFFFFFFFF);
          },
          "\\DATA\\FILE.BIN", ISO_DAMAGED },
    };
    for (const Case& c : cases) {
        std::string disc = made;
        c.damage(disc);
        EXPECT_EQ(lookup(disc, c.path).result, c.result) << c.name;
        // The refusal has to come from checking the fields, not from reading on until something
        // fails.
        EXPECT_LT(readCount, 200) << c.name;
    }
}

TEST(KernelIso9660, DirectoryPointingAtItsParentDoesNotLoop)
{
    std::string disc = madeDisc();
    size_t data = rootRecord(disc, "DATA");
    uint32_t rootLba = le32(disc, pvdRootRecord + 2);
    // DATA now lists the root's own contents, so each further \DATA leads back to the same sector.
    // Only the extent changes; the recorded size stays.
    put32(disc, data + 2, rootLba);
    Found found = lookup(disc, "\\DATA\\DATA\\DATA\\DATA\\PSX.EXE");
    EXPECT_EQ(found.result, ISO_OK);
    EXPECT_EQ(found.entry.size, 4096u);
    // One read for the volume descriptor and one for each of the five names in the path make 6.
    // The depth of the path bounds the work, not the shape of the tree.
    EXPECT_LE(readCount, 6);
}

// Keys are matched with their case, spaces around the equals sign are optional, and the last line
// needs no line end. TCB and EVENT are read as decimal and STACK as hexadecimal without a prefix.
// A number with a stray character counts as 0 as a whole, so "4z" does not give 4. Texts too long
// for their buffers are refused, not cut.
TEST(KernelDiscBoot, SystemCnfLines)
{
    struct Case {
        const char* name;
        std::string text;
        int result;
        const char* boot;
        const char* argument;
        uint32_t tcb, event, stack;
    } cases[] = {
        { "usual", "BOOT = cdrom:\\MAIN.EXE;1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFF00\r\n", CNF_OK,
          "cdrom:\\MAIN.EXE;1", "", 4, 16, 0x801FFF00 },
        { "LF lines, no spaces, an argument", "BOOT=cdrom:\\A.EXE;1 arg1 arg2\nSTACK=80100000", CNF_OK, "cdrom:\\A.EXE;1",
          "arg1 arg2", 0, 0, 0x80100000 },
        { "garbage lines ignored", "\x01\x02junk\n=\n  BOOT   =   cdrom:\\B.EXE\n###\n", CNF_OK, "cdrom:\\B.EXE", "",
          0, 0, 0 },
        { "no BOOT", "TCB = 4\r\nEVENT = 16\r\n", CNF_NO_BOOT, "", "", 4, 16, 0 },
        { "empty BOOT", "BOOT = \r\n", CNF_NO_BOOT, "", "", 0, 0, 0 },
        { "BOOT in lower case is another key", "boot = cdrom:\\C.EXE\n", CNF_NO_BOOT, "", "", 0, 0, 0 },
        { "binary garbage", std::string("\xFF\xFE\x00BOOT = cdrom:\\D.EXE\n", 22), CNF_NO_BOOT, "", "", 0, 0, 0 },
        { "program name longer than its buffer", "BOOT = cdrom:\\" + std::string(200, 'L') + "\n", CNF_TOO_LONG, "", "",
          0, 0, 0 },
        { "argument longer than its buffer", "BOOT = cdrom:\\E.EXE " + std::string(100, 'a') + "\n", CNF_TOO_LONG, "",
          "", 0, 0, 0 },
        { "bad numbers read as 0", "BOOT = x\nTCB = 4z\nSTACK = zz\n", CNF_OK, "x", "", 0, 0, 0 },
    };
    for (const Case& c : cases) {
        BootConfig config;
        // Filling the structure with a non-zero pattern shows that the parser itself clears
        // whatever the text does not mention; a key without a line has to come out as 0 or as an
        // empty string.
        memset(&config, 0x55, sizeof config);
        EXPECT_EQ(cnfParse(c.text.data(), static_cast<uint32_t>(c.text.size()), &config), c.result) << c.name;
        // The remaining columns are compared only for accepted texts.
        if (c.result != CNF_OK)
            continue;
        EXPECT_STREQ(config.boot, c.boot) << c.name;
        EXPECT_STREQ(config.argument, c.argument) << c.name;
        EXPECT_EQ(config.tcb, c.tcb) << c.name;
        EXPECT_EQ(config.event, c.event) << c.name;
        EXPECT_EQ(config.stack, c.stack) << c.name;
    }
}

// Builds a header that is zero apart from the magic and the fields under test. Without the last
// two arguments the program has no bss.
std::string exeHeader(uint32_t pc, uint32_t address, uint32_t size, uint32_t bss = 0, uint32_t bssSize = 0)
{
    std::string header(EXE_HEADER_SIZE, '\0');
    memcpy(header.data(), "PS-X EXE", 8);
    put32(header, 0x10, pc);
    put32(header, 0x18, address);
    put32(header, 0x1C, size);
    put32(header, 0x28, bss);
    put32(header, 0x2C, bssSize);
    return header;
}

// Each refused row is meant to break one rule while the others hold. The body past the end of RAM
// would end at 0x80200800, yet its file of 0x1800 bytes has room for the header and the body. In
// the wrapping row, 0x80100000 + 0xFFFFF000 overflows to 0x800FF000, which looks like a fine end
// address unless the overflow is noticed.
TEST(KernelDiscBoot, ExeHeadersAreCheckedBeforeLoading)
{
    struct Case {
        const char* name;
        std::string header;
        // Passed on its own and not taken from header, so a row can claim any file length. With
        // 0x1000 bytes, 0x800 remain after the header: enough for a body of 0x800, too few for one
        // of 0x1000.
        uint32_t fileSize;
        int result;
    } cases[] = {
        { "usual", exeHeader(0x80010000, 0x80010000, 0x800), 0x1000, EXE_OK },
        { "KUSEG addresses", exeHeader(0x00010000, 0x00010000, 0x800), 0x1000, EXE_OK },
        { "ends at the end of RAM", exeHeader(0x801FF800, 0x801FF800, 0x800), 0x1000, EXE_OK },
        { "not a PS-X EXE", std::string(2048, 'x'), 0x1000, EXE_NOT_EXE },
        { "shorter than its header", exeHeader(0x80010000, 0x80010000, 0), 100, EXE_NOT_EXE },
        { "body longer than the file", exeHeader(0x80010000, 0x80010000, 0x1000), 0x1000, EXE_BAD_RANGE },
        { "body over the kernel", exeHeader(0x80010000, 0x80000000, 0x800), 0x1000, EXE_BAD_RANGE },
        { "body past the end of RAM", exeHeader(0x80010000, 0x801FF800, 0x1000), 0x1800, EXE_BAD_RANGE },
        { "size that wraps", exeHeader(0x80010000, 0x80100000, 0xFFFFF000), 0xFFFFFFFF, EXE_BAD_RANGE },
        { "entry outside RAM", exeHeader(0xBFC00000, 0x80010000, 0x800), 0x1000, EXE_BAD_RANGE },
        { "unaligned entry", exeHeader(0x80010002, 0x80010000, 0x800), 0x1000, EXE_BAD_RANGE },
        { "bss over the kernel", exeHeader(0x80010000, 0x80010000, 0x800, 0x80000100, 0x100), 0x1000, EXE_BAD_RANGE },
    };
    for (const Case& c : cases) {
        ExeHeader exe;
        EXPECT_EQ(exeParse(reinterpret_cast<const uint8_t*>(c.header.data()), c.fileSize, &exe), c.result) << c.name;
    }
}

}
