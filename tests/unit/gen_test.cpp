/*
 * Checks the helpers for paths, file reading, checksums and memory accounting against small inputs
 * with known results. The path helpers keep their results in shared buffers (appname, rootdir,
 * workdir and the joined text) beside a truncation flag, so a later call replaces what an earlier
 * one left. File tests write below a temporary root and check the reasons for refusals as well as
 * the contents. Memory tests open a log, allocate and free, report, and close the log before
 * reading it back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "gen/file.h"
#include "gen/memory.h"
#include "gen/path.h"
#include "support/child_process.h"
#include "support/temp_root.h"

namespace {

TEST(PathSplit, Cases)
{
    // Backslashes become slashes, then the last slash divides directory from name. Without a slash
    // the directory is "." and the text stays whole; with one only at the start, as in /launcher,
    // the directory is the empty text.
    struct Case {
        const char* input;
        const char* cutPath;
        const char* name;
        const char* dir;
    } cases[] = {
        { "C:\\emu\\launcher.exe", "C:/emu", "launcher.exe", "C:/emu" },
        { "launcher.exe", "launcher.exe", "launcher.exe", "." },
        { "/opt/vantrel/", "/opt/vantrel", "", "/opt/vantrel" },
        { "/launcher", "", "launcher", "" },
    };
    for (const Case& c : cases) {
        // pathSplit edits its argument in place, so the literal is copied with its terminator into
        // writable storage.
        std::vector<char> path(c.input, c.input + strlen(c.input) + 1);
        EXPECT_EQ(pathSplit(path.data()), 0);
        EXPECT_STREQ(path.data(), c.cutPath) << c.input;
        EXPECT_STREQ(appname, c.name) << c.input;
        EXPECT_STREQ(rootdir, c.dir) << c.input;
        EXPECT_STREQ(workdir, c.dir) << c.input;
    }
}

// A directory of 344 characters (the length that was cut at 255) is kept
// whole, and so is a join below it.
TEST(PathSplit, LongDirectoriesAreKeptWhole)
{
    std::string directory = "/" + std::string(200, 'd') + "/" + std::string(142, 'e');
    ASSERT_EQ(directory.size(), 344u);
    std::string path = directory + "/launcher";
    // Taking the flag also clears it, so a cut left by an earlier test cannot be mistaken for one
    // made here.
    pathTakeTruncated();
    pathSplit(path.data());
    EXPECT_EQ(std::string(rootdir), directory);
    EXPECT_EQ(std::string(workdir), directory);
    EXPECT_STREQ(appname, "launcher");
    EXPECT_EQ(std::string(pathJoin(rootdir, "sys/vantrel")), directory + "/sys/vantrel");
    EXPECT_FALSE(pathTakeTruncated());
}

// Beyond what the system takes, texts are cut to their buffers and the cut
// is told.
TEST(PathSplit, LongPathsAreCutToTheirBuffers)
{
    std::string longDir(PATH_MAX + 400, 'd');
    std::string longName(NAME_MAX + 100, 'n');
    std::string path = "/" + longDir + "/" + longName;
    pathTakeTruncated();
    pathSplit(path.data());
    EXPECT_TRUE(pathTakeTruncated());
    EXPECT_FALSE(pathTakeTruncated());
    EXPECT_EQ(strlen(appname), PATH_NAME_SIZE - 1);
    EXPECT_EQ(strlen(rootdir), PATH_DIR_SIZE - 1);
    EXPECT_EQ(std::string(rootdir), ("/" + longDir).substr(0, PATH_DIR_SIZE - 1));

    const char* joined = pathJoin(rootdir, longDir.c_str());
    EXPECT_EQ(strlen(joined), PATH_JOIN_SIZE - 1);
    EXPECT_TRUE(pathTakeTruncated());
    pathSetWorkdir(longDir.c_str());
    EXPECT_EQ(strlen(workdir), PATH_DIR_SIZE - 1);
    EXPECT_TRUE(pathTakeTruncated());
}

TEST(PathJoin, JoinsWithSlashAndOverwrites)
{
    EXPECT_STREQ(pathJoin(".", "rom/libps"), "./rom/libps");
    const char* first = pathJoin("a", "b");
    pathJoin("c", "d");
    // The first pointer now shows the second result: joins share one buffer, so a caller must copy
    // the text before joining again.
    EXPECT_STREQ(first, "c/d");
}

// Text files are read whole when they are regular files of at most 1 MiB;
// anything else is refused with the reason, at once and without reading it
// (a FIFO with no writer, /dev/zero, a directory). Run in a forked copy, so
// that a wait or an endless read fails the test instead of hanging it.
TEST(FileReadText, OnlyRegularFilesOfAtMostTheLimit)
{
    TempRoot root;
    root.write("keys.ini", "Cross = K\n");
    root.write("limit.txt", std::string(FILE_TEXT_LIMIT, 'a'));
    root.write("over.txt", std::string(FILE_TEXT_LIMIT + 1, 'a'));
    std::string fifo = (root.path / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    struct Case {
        std::string path;
        const char* reason; // none: read
        size_t length;
    } cases[] = {
        { (root.path / "keys.ini").string(), nullptr, 10 },
        { (root.path / "limit.txt").string(), nullptr, FILE_TEXT_LIMIT },
        { (root.path / "over.txt").string(), "it is larger than 1 MiB", 0 },
        { fifo, "it is a pipe, not a regular file", 0 },
        { "/dev/zero", "it is a device, not a regular file", 0 },
        { root.path.string(), "it is a directory", 0 },
        { (root.path / "missing.ini").string(), "No such file or directory", 0 },
    };
    ChildProcess child;
    ASSERT_TRUE(child.forkRun([&] {
        alarm(60);
        int wrong = 0;
        for (const Case& c : cases) {
            // The stale text shows whether a refusal empties the output; length 0 is expected for
            // each refused case.
            std::string text = "old";
            const char* reason = nullptr;
            bool read = fileReadText(c.path.c_str(), text, &reason);
            const char* problem = fileTextProblem(c.path.c_str());
            // Both calls must agree: a refused file gives the same reason from the read and from
            // fileTextProblem, an accepted one gives no problem. The reason is compared only after
            // the read has failed.
            bool right = c.reason ? !read && strcmp(reason, c.reason) == 0 && problem && strcmp(problem, c.reason) == 0
                                  : read && problem == nullptr;
            if (!right || text.size() != c.length) {
                fprintf(stderr, "%s: read %d, reason '%s', problem '%s', %zu bytes\n", c.path.c_str(), read,
                        reason ? reason : "", problem ? problem : "", text.size());
                wrong++;
            }
        }
        return wrong;
    }));
    ASSERT_TRUE(child.wait(90));
    EXPECT_EQ(child.exitStatus(), 0) << "cases answered wrongly (see the standard error); 142: a read waited";
}

// A limit of its own (a memory card's 128 KiB) counts in bytes too.
TEST(FileReadRegular, OwnLimit)
{
    TempRoot root;
    root.write("card.mcd", std::string(0x20000, '\x5A'));
    std::string contents;
    const char* reason = nullptr;
    std::string card = (root.path / "card.mcd").string();
    EXPECT_TRUE(fileReadRegular(card.c_str(), 0x20000, contents, &reason));
    EXPECT_EQ(contents, std::string(0x20000, '\x5A'));
    // One byte below the file's 131072, while the exact size was accepted above. The contents of
    // that earlier read must not survive the refusal.
    EXPECT_FALSE(fileReadRegular(card.c_str(), 0x1FFFF, contents, &reason));
    EXPECT_STREQ(reason, "it is larger than 131071 bytes");
    EXPECT_TRUE(contents.empty());
}

TEST(FileCrc, MatchesStandardCrc32AndWordSum)
{
    TempRoot root;
    root.write("nine.bin", "123456789012");
    root.write("five.bin", std::string("\x01\x02\x03\x04\x05", 5));
    root.write("padded.bin", std::string("\x01\x02\x03\x04\x05\xFF\xFF\xFF", 8));
    root.write("empty.bin", "");
    uint64_t twelve = fileCrc((root.path / "nine.bin").c_str());
    // The low half is the sum of the little-endian words: "1234" reads as 0x34333231, and the
    // three add up to 0x9E9B989F.
    uint32_t sum = 0x34333231u + 0x38373635u + 0x32313039u;
    EXPECT_EQ(static_cast<uint32_t>(twelve), sum);

    uint64_t five = fileCrc((root.path / "five.bin").c_str());
    uint64_t padded = fileCrc((root.path / "padded.bin").c_str());
    EXPECT_EQ(five, padded);
    // Five bytes are padded with FF to eight, so the second word is 0xFFFFFF05. The sum wraps at
    // 32 bits and gives 0x04030106.
    EXPECT_EQ(static_cast<uint32_t>(five), 0x04030201u + 0xFFFFFF05u);
    EXPECT_EQ(fileCrc((root.path / "empty.bin").c_str()), 0u);
    // A missing file answers a fixed marker, distinct from the 0 of an empty file.
    EXPECT_EQ(fileCrc((root.path / "missing.bin").c_str()), 0xDEADADDEDEADADDEull);
}

TEST(FileCrc, KnownCrc32)
{
    TempRoot root;
    // Eight bytes are two whole words, so no padding enters the CRC.
    root.write("check.bin", "12345678");
    // The CRC-32 (IEEE 802.3) check value of "12345678" is 0x9AE0DAAF.
    EXPECT_EQ(fileCrc((root.path / "check.bin").c_str()) >> 32, 0x9AE0DAAFu);
}

// Files longer than one read block: the word sum and the padding carry across
// block ends; the high half is zlib's CRC-32 of the padded bytes.
TEST(FileCrc, LongFilesAcrossReadBlocks)
{
    TempRoot root;
    for (size_t length : { size_t { 65536 }, size_t { 65537 }, size_t { 3 * 65536 + 7 } }) {
        std::string bytes(length, '\0');
        // i * 131 alone repeats every 256 bytes and would make all blocks alike. The shifted term
        // grows by 128 from one 65536-byte block to the next, so neighbouring blocks differ.
        for (size_t i = 0; i < length; i++)
            bytes[i] = static_cast<char>((i * 131 + (i >> 9)) & 0xFF);
        root.write("long.bin", bytes);
        // The outer modulo keeps a length that is a multiple of 4 unpadded; 65537 gets three bytes
        // and 196615 gets one.
        std::string padded = bytes + std::string((4 - length % 4) % 4, '\xFF');
        uint32_t sum = 0;
        for (size_t i = 0; i < padded.size(); i += 4) {
            uint32_t word;
            memcpy(&word, padded.data() + i, 4);
            sum += word;
        }
        uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(padded.data()), static_cast<uInt>(padded.size())));
        uint64_t value = fileCrc((root.path / "long.bin").c_str());
        EXPECT_EQ(static_cast<uint32_t>(value >> 32), crc) << length;
        EXPECT_EQ(static_cast<uint32_t>(value), sum) << length;
    }
}

TEST(CrcText, Groups)
{
    EXPECT_STREQ(crcText(0x0123456789ABCDEFull), "0123-4567-89AB-CDEF");
    EXPECT_STREQ(crcText(0xDEADADDEDEADADDEull), "DEAD-ADDE-DEAD-ADDE");
}

TEST(Memory, FillWritesWholeWordsOnly)
{
    uint8_t block[12];
    memset(block, 0xAA, sizeof block);
    // 7 bytes hold one whole word, so bytes 4 to 6 stay AA. The word is written low byte first.
    // With a size of 3, below, nothing is written.
    memFill(block, 7, 0x11223344);
    EXPECT_EQ(block[0], 0x44);
    EXPECT_EQ(block[3], 0x11);
    EXPECT_EQ(block[4], 0xAA);
    memset(block, 0xAA, sizeof block);
    memFill(block, 3, 0);
    EXPECT_EQ(block[0], 0xAA);
}

TEST(Memory, ReportTotals)
{
    TempRoot root;
    memOpen("memory.log");
    void* block = memAlloc(1025);
    // The report counts the block's usable size, which may exceed the 1025 requested. Kilobytes
    // are rounded up, so just over 1024 bytes show as 2.
    size_t usable = memSize(block);
    EXPECT_GE(usable, 1025u);
    memFree(block);
    memReport();
    // Closed before the file is read back, so that buffered text has been written.
    logClose(logMemory);
    std::string text = root.read("log/memory.log");
    EXPECT_NE(text.find("[src/gen/memory]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("new: " + std::to_string(usable) + " (2 KByte)."), std::string::npos) << text;
    EXPECT_NE(text.find("del: " + std::to_string(usable) + " (2 KByte)."), std::string::npos) << text;
    EXPECT_NE(text.find(": Ok\n"), std::string::npos) << text;
}

TEST(Memory, ReportsLeakageBothWays)
{
    TempRoot root;
    memOpen("leak.log");
    void* kept = memAlloc(16);
    // The 16-byte block is still in use here, so allocated exceeds freed. Once it is freed, the
    // extra block below tips the totals the other way.
    memReport();
    memFree(kept);
    // A block memAlloc did not count: more freed than allocated.
    memFree(malloc(16));
    memReport();
    logClose(logMemory);
    std::string text = root.read("log/leak.log");
    size_t first = text.find("Leakage detected");
    ASSERT_NE(first, std::string::npos) << text;
    // The search goes on behind the first hit, so both reports must name a leak.
    EXPECT_NE(text.find("Leakage detected", first + 1), std::string::npos) << text;
    EXPECT_EQ(text.find(": Ok"), std::string::npos);
}

}

namespace {

// The run root's configuration file wins; without it the user's in
// $XDG_CONFIG_HOME/vantrel (or ~/.config/vantrel) is read.
TEST(PathConfig, TheRunRootsFileWinsOverTheUsersOne)
{
    TempRoot root;
    std::string xdg = (root.path / "xdg").string();
    std::filesystem::create_directories(root.path / "xdg" / "vantrel");
    const char* old = getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may invalidate the pointer from getenv. An unset variable and an
    // empty one are both saved as empty and end up unset.
    std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    std::string own = (root.path / "vantrel.ini").string();
    std::string user = xdg + "/vantrel/vantrel.ini";
    EXPECT_EQ(pathConfigFile("vantrel.ini"), own) << "neither exists: the run root's";
    // The temporary stream closes at the end of the statement, so the file is there for the next
    // lookup.
    std::ofstream(user) << "Cross = K\n";
    EXPECT_EQ(pathConfigFile("vantrel.ini"), user);
    std::ofstream(own) << "Cross = J\n";
    EXPECT_EQ(pathConfigFile("vantrel.ini"), own);
    // The environment belongs to the whole process, so the variable is put back for later tests.
    // The checks above are EXPECT, which do not return early and skip this.
    if (saved.empty())
        unsetenv("XDG_CONFIG_HOME");
    else
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

}
