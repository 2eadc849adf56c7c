// Booting discs made at test time with tools/mkdisc: the kernel boots the
// program named by SYSTEM.CNF (or PSX.EXE) when no program is loaded, the
// program reads its files through open/read/lseek, the .iso and cue/raw
// forms give the same results, a program named on the command line reads
// the disc too, and damaged discs end at the idle screen with the reason on
// the TTY.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../guest/tests/disc_files.h"
#include "app/api.h"
#include "app/cpu-core.h"
#include "app/memmap.h"
#include "app/stop.h"
#include "support/iso_image.h"
#include "support/plugin_run.h"
#include "support/run_root.h"

namespace {

namespace fs = std::filesystem;
using isoImage::MadeDisc;

// Each test builds a disc image, runs it to the program's end or a frame limit, and compares what
// the run left behind with values worked out on the host. Most go through boot(), which drives the
// machine inside this process in a fixed order (options, reset, optional load, start) and copies
// the outcome into a Booted record. The launcher test runs a separate process instead and looks at
// its status and output. The host side rebuilds the guest's data from the same generator and hash,
// and shares sizes and addresses with the guest program through disc_files.h.
const fs::path guestDir = fs::path(RUN_ROOT) / "guest";
// As a MIPS instruction this is beq $zero, $zero with offset -1. The offset counts words from the
// delay slot, so the branch lands on itself; boot() takes this word at the pc as the sign of the
// idle screen.
constexpr uint32_t BRANCH_TO_ITSELF = 0x1000FFFF;
constexpr const char* SMALL_TEXT = "hello from a subdirectory";

// A linear congruential generator with a fixed seed, so separate calls return identical bytes and
// a test can rebuild the file's contents instead of keeping them. The first step from 7 gives the
// state 0xCC6C5534, whose bits 16 to 23 make the first byte 0x6C.
std::string bigFile()
{
    std::string bytes(DISC_FILES_BIG_SIZE, '\0');
    uint32_t state = 7;
    for (char& b : bytes) {
        state = state * 1103515245u + 12345u;
        // The low bits of a generator modulo 2^32 repeat after short periods, so the byte comes
        // from bits 16 to 23.
        b = static_cast<char>(state >> 16);
    }
    return bytes;
}

// 32-bit FNV-1a: xor first, then multiply modulo 2^32. The cast to uint8_t matters where char is
// signed, because a byte such as 0xFF would otherwise be sign-extended and change the upper 24
// bits too. An empty string gives the starting value.
uint32_t fnv(const std::string& bytes)
{
    uint32_t value = 2166136261u;
    for (char c : bytes)
        value = (value ^ static_cast<uint8_t>(c)) * 16777619u;
    return value;
}

// What disc_files prints when every read gives the bytes of the tree.
std::string expectedTty()
{
    std::string big = bigFile();
    char text[1024];
    // The text has to match the guest's output byte for byte, and snprintf cuts whatever exceeds
    // the buffer, so added lines must still fit in 1024 bytes. The third line hashes 1000 bytes
    // from offset 2048, the start of the file's second sector. SMALL_TEXT gives "small 25".
    snprintf(text, sizeof text,
             "disc_files: start\n"
             "disc_files: big fd>=2 1 length %d hash %08x end 0\n"
             "disc_files: sectors 2048 1000 %08x\n"
             "disc_files: seek %d read %d hash %08x back %d past -1\n"
             "disc_files: close 1\n"
             "disc_files: small %d '%s'\n"
             "disc_files: missing -1\n"
             "disc_files: raw 1 'CD001'\n"
             "disc_files: status 02\n",
             DISC_FILES_BIG_SIZE, fnv(big), fnv(big.substr(2048, 1000)), DISC_FILES_SEEK, DISC_FILES_SEEK_LENGTH,
             fnv(big.substr(DISC_FILES_SEEK, DISC_FILES_SEEK_LENGTH)), DISC_FILES_SEEK,
             static_cast<int>(strlen(SMALL_TEXT)), SMALL_TEXT);
    return text;
}

// With SYSTEM.CNF the program is stored as MAIN.EXE and the disc has no PSX.EXE, so a boot that
// ignored the BOOT line would find nothing to run. Without it the same program is stored as
// PSX.EXE.
isoImage::Files programTree(bool withSystemCnf)
{
    std::string program = isoImage::readFile(guestDir / "disc_files.exe");
    isoImage::Files files = { { "DATA/BIG.BIN", bigFile() }, { "DATA/SUB/SMALL.TXT", SMALL_TEXT } };
    if (withSystemCnf) {
        files.push_back({ "SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFF00\r\n" });
        files.push_back({ "MAIN.EXE", program });
    } else {
        files.push_back({ "PSX.EXE", program });
    }
    return files;
}

// The TTY lines of the run, without the log's time stamps and sources.
std::string ttyText(const PluginRun& run)
{
    std::string log = run.log("tty.log");
    std::string text;
    size_t at = 0;
    // These are the first letters of the prefixes tested below; a prefix with another initial must
    // be added here as well, or its lines are skipped.
    while ((at = log.find_first_of("debL", at)) != std::string::npos) {
        bool line = log.compare(at, 11, "disc_files:") == 0 || log.compare(at, 12, "exec_parent:") == 0
            || log.compare(at, 5, "boot:") == 0
            || log.compare(at, 5, "Load:") == 0 || log.compare(at, 9, "LoadExec:") == 0;
        // A last line without a newline gives npos: substr then takes the rest of the log, and the
        // next search ends the loop.
        size_t end = log.find('\n', at);
        // A prefix counts only at the start of the log or after a space, where the time stamp and
        // source end. Once a line is taken the search goes on from its end, so a prefix quoted
        // inside it is not taken twice.
        if (line && (at == 0 || log[at - 1] == ' ')) {
            text += log.substr(at, end - at) + "\n";
            at = end;
        } else {
            at++;
        }
    }
    return text;
}

// Everything is copied out of the log and guest RAM, so a test can use it after the PluginRun
// inside boot() is gone.
struct Booted {
    uint32_t stop;
    uint32_t exitValue;
    std::string tty;
    // Copied from fixed guest addresses on every run, so they mean something only when disc_files
    // got as far as reading its files.
    std::string big, part;
    bool idle;
};

// Boots the disc (and the program, when named) to its end or the frame limit.
Booted boot(const std::string& disc, const char* program = nullptr, const char* frames = "200")
{
    std::vector<std::string> options = { "--unpaced", "--frames", frames };
    // An empty path leaves --cd out altogether, which is how a test asks for a run without a disc.
    if (!disc.empty()) {
        options.push_back("--cd");
        options.push_back(disc);
    }
    PluginRun run(options);
    EXPECT_EQ(genSYSreset(), 0);
    // With no program loaded here, the start below leaves the choice of program to the disc.
    if (program) {
        std::string path = (guestDir / program).string();
        genSYSload(path.data());
    }
    Booted booted {};
    booted.stop = static_cast<uint32_t>(genSYSstart());
    booted.exitValue = machineExitValue();
    booted.tty = ttyText(run);
    // The length is given because the data may contain zero bytes, which would end a C string
    // early.
    booted.big.assign(reinterpret_cast<const char*>(mapPointer(DISC_FILES_BIG_COPY)), DISC_FILES_BIG_SIZE);
    booted.part.assign(reinterpret_cast<const char*>(mapPointer(DISC_FILES_SEEK_COPY)), DISC_FILES_SEEK_LENGTH);
    uint32_t word;
    memcpy(&word, mapPointer(cpu->pc), sizeof word);
    booted.idle = word == BRANCH_TO_ITSELF;
    return booted;
}

TEST(DiscBoot, SystemCnfBootsTheProgramWhichReadsItsFiles)
{
    MadeDisc disc(programTree(true));
    std::string big = bigFile();
    // The disc is made once, and each pass resets the machine and boots another form of it against
    // the same expectations.
    for (const char* form : { ".cue", ".iso", ".bin" }) {
        Booted booted = boot(disc.path(form));
        EXPECT_EQ(booted.stop, STOP_EXIT) << form;
        EXPECT_EQ(booted.exitValue, 0x5Au) << form;
        EXPECT_EQ(booted.tty, expectedTty()) << form;
        EXPECT_EQ(booted.big, big) << form;
        EXPECT_EQ(booted.part, big.substr(DISC_FILES_SEEK, DISC_FILES_SEEK_LENGTH)) << form;
    }
}

TEST(DiscBoot, WithoutSystemCnfPsxExeBoots)
{
    MadeDisc disc(programTree(false));
    Booted booted = boot(disc.path(".cue"));
    EXPECT_EQ(booted.stop, STOP_EXIT);
    EXPECT_EQ(booted.tty, expectedTty());
}

TEST(DiscBoot, ProgramNamedOnTheCommandLineReadsTheDisc)
{
    // The disc has neither SYSTEM.CNF nor PSX.EXE, so the output can only come from the program
    // named to boot().
    MadeDisc disc({ { "DATA/BIG.BIN", bigFile() }, { "DATA/SUB/SMALL.TXT", SMALL_TEXT } });
    Booted booted = boot(disc.path(".iso"), "disc_files.exe");
    EXPECT_EQ(booted.stop, STOP_EXIT);
    EXPECT_EQ(booted.tty, expectedTty());
}

TEST(DiscBoot, LoadAndExecRunAProgramThatReturns)
{
    MadeDisc disc({ { "PSX.EXE", isoImage::readFile(guestDir / "exec_parent.exe") },
                    { "CHILD.EXE", isoImage::readFile(guestDir / "exec_child.exe") } });
    Booted booted = boot(disc.path(".cue"));
    EXPECT_EQ(booted.stop, STOP_EXIT);
    // The order counts: the kernel's own "Load:" line for the missing file comes before the
    // parent's report that the call returned 0.
    EXPECT_EQ(booted.tty, "exec_parent: load 1 pc 80080000 at 80080000\n"
                          "exec_parent: exec 1 mark 1234 argument 7\n"
                          "Load: 'cdrom:\\NONE.EXE;1': not found\n"
                          "exec_parent: missing 0\n");
}

TEST(DiscBoot, NoDiscShowsTheIdleScreenSilently)
{
    Booted booted = boot("", nullptr, "60");
    EXPECT_EQ(booted.stop, STOP_FRAMES);
    EXPECT_TRUE(booted.idle);
    // ttyText() keeps only lines with known prefixes, so this says that none of those appeared,
    // not that the log is empty.
    EXPECT_EQ(booted.tty, "");
}

TEST(DiscBoot, LauncherBootsACueSheetInOneLine)
{
    MadeDisc disc(programTree(true));
    RunRoot root;
    RunRoot::Result result = root.run("--headless --unpaced --frames 300 --cd '" + disc.path(".cue") + "'");
    // The disc's program ends with 0x5A, which becomes the launcher's status.
    EXPECT_EQ(result.status, 0x5A) << result.err;
    // A search rather than a comparison, because the launcher may print text of its own around the
    // guest's.
    EXPECT_NE(result.out.find(expectedTty()), std::string::npos) << result.out;
}

// Bad discs: the reason on the TTY, then the idle screen until the frame limit.
TEST(DiscBoot, BadDiscsEndAtTheIdleScreenWithTheReason)
{
    // The ending tells how far the boot got: "LoadExec:" follows when a program name was found but
    // could not be started, "boot:" when no usable name was reached.
    const std::string AFTER_LOAD = "LoadExec: no program started; the idle screen follows\n";
    const std::string AFTER_BOOT = "boot: no program started; the idle screen follows\n";
    std::string program = isoImage::readFile(guestDir / "disc_files.exe");
    // Longer than the 2 KB header, so this file is refused for its contents, while S.EXE below has
    // the right signature but only 8 bytes.
    std::string notExe(4096, 'x');
    std::string badRange = program;
    isoImage::put32(badRange, 0x18, 0x80000000); // the body over the kernel
    // A null damage leaves the disc as made; otherwise it edits the .iso bytes in place and may
    // shorten them. Offset 2 in a directory record is the file's first sector. For a program at
    // sector n, the cut case keeps n + 1 sectors, so the header is readable and the body is gone.
    // The first case also carries a good PSX.EXE, which shows that a SYSTEM.CNF without BOOT does
    // not fall back to it.
    struct Case {
        const char* name;
        isoImage::Files files;
        std::function<void(std::string&)> damage;
        std::string tty;
    } cases[] = {
        { "SYSTEM.CNF without BOOT", { { "SYSTEM.CNF", "TCB = 4\r\nEVENT = 16\r\n" }, { "PSX.EXE", program } }, nullptr,
          "boot: SYSTEM.CNF has no BOOT line\n" + AFTER_BOOT },
        { "SYSTEM.CNF of garbage", { { "SYSTEM.CNF", std::string("\x01\xFF\x00\x13garbage\x7F", 12) } }, nullptr,
          "boot: SYSTEM.CNF has no BOOT line\n" + AFTER_BOOT },
        { "BOOT program missing", { { "SYSTEM.CNF", "BOOT = cdrom:\\NOPE.EXE;1\r\n" } }, nullptr,
          "Load: 'cdrom:\\NOPE.EXE;1': not found\n" + AFTER_LOAD },
        { "BOOT program not a PS-X EXE", { { "SYSTEM.CNF", "BOOT = cdrom:\\DATA.BIN;1\r\n" }, { "DATA.BIN", notExe } },
          nullptr, "Load: 'cdrom:\\DATA.BIN;1': not a PS-X EXE\n" + AFTER_LOAD },
        { "BOOT program too short", { { "SYSTEM.CNF", "BOOT = cdrom:\\S.EXE\r\n" }, { "S.EXE", "PS-X EXE" } }, nullptr,
          "Load: 'cdrom:\\S.EXE': not a PS-X EXE\n" + AFTER_LOAD },
        { "BOOT program over the kernel", { { "PSX.EXE", badRange } }, nullptr,
          "Load: 'cdrom:\\PSX.EXE;1': its sections do not fit in the programs' RAM\n" + AFTER_LOAD },
        { "BOOT program outside the device", { { "SYSTEM.CNF", "BOOT = bu00:\\MAIN.EXE\r\n" } }, nullptr,
          "Load: 'bu00:\\MAIN.EXE': not on the cdrom: device\n" + AFTER_LOAD },
        { "BOOT line longer than its buffer", { { "SYSTEM.CNF", "BOOT = cdrom:\\" + std::string(200, 'A') + "\r\n" } },
          nullptr, "boot: SYSTEM.CNF: the BOOT line is longer than 127 bytes\n" + AFTER_BOOT },
        { "BOOT name longer than a name", { { "SYSTEM.CNF", "BOOT = cdrom:\\" + std::string(40, 'A') + ".EXE\r\n" } },
          nullptr, "Load: 'cdrom:\\" + std::string(40, 'A') + ".EXE': name too long\n" + AFTER_LOAD },
        { "root of zero-length records", { { "PSX.EXE", program } },
          [](std::string& d) { memset(d.data() + isoImage::rootOffset(d), 0, isoImage::sectorBytes); },
          "Load: 'cdrom:\\PSX.EXE;1': not found\n" + AFTER_LOAD },
        { "extent past the end of the image", { { "PSX.EXE", program } },
          [](std::string& d) { isoImage::put32(d, isoImage::rootRecord(d, "PSX.EXE") + 2, 0x00100000); },
          "Load: 'cdrom:\\PSX.EXE;1': damaged file system\n" + AFTER_LOAD },
        { "image cut before the program's body", { { "PSX.EXE", program } },
          [](std::string& d) { d.resize((isoImage::le32(d, isoImage::rootRecord(d, "PSX.EXE") + 2) + 1) * 2048); },
          "Load: 'cdrom:\\PSX.EXE;1': read error\n" + AFTER_LOAD },
        { "no ISO 9660 file system", { { "PSX.EXE", program } }, [](std::string& d) { d[isoImage::pvdOffset + 1] = 'X'; },
          "boot: the disc's file system: no ISO 9660 file system\n" + AFTER_BOOT },
    };
    for (const Case& c : cases) {
        MadeDisc disc(c.files);
        std::string path = disc.path(".iso");
        if (c.damage) {
            std::string bytes = disc.iso();
            c.damage(bytes);
            // The edits work on 2048-byte sectors, so only the .iso form is damaged and booted.
            path = disc.writeIso(bytes, "damaged.iso");
        }
        Booted booted = boot(path, nullptr, "60");
        EXPECT_EQ(booted.stop, STOP_FRAMES) << c.name;
        EXPECT_TRUE(booted.idle) << c.name;
        EXPECT_EQ(booted.tty, c.tty) << c.name;
    }
}

TEST(DiscBoot, DirectoryLoopStillBoots)
{
    // DATA/X.TXT is there only so that the disc has a DATA directory to redirect.
    MadeDisc disc({ { "SYSTEM.CNF", "BOOT = cdrom:\\DATA\\DATA\\DATA\\PSX.EXE;1\r\n" },
                    { "PSX.EXE", isoImage::readFile(guestDir / "disc_files.exe") },
                    { "DATA/X.TXT", "x" } });
    std::string bytes = disc.iso();
    // DATA's record now points at the root directory's sector, so every DATA step in the BOOT path
    // leads back to the root, and PSX.EXE is found there after three of them.
    isoImage::put32(bytes, isoImage::rootRecord(bytes, "DATA") + 2, isoImage::le32(bytes, isoImage::pvdRootRecord + 2));
    Booted booted = boot(disc.writeIso(bytes, "loop.iso"));
    EXPECT_EQ(booted.stop, STOP_EXIT);
    // Only the first line, 18 characters, is compared: this disc has no BIG.BIN or SMALL.TXT, so
    // the later lines differ from expectedTty().
    EXPECT_EQ(booted.tty.substr(0, 18), "disc_files: start\n");
}

}
