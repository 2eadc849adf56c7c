/*
 * Drives log channels against real files under a temporary root and checks the text that ends up
 * on disk. A channel is opened by name, fed by logPrint or logFlood, and closed by logClose, by
 * opening it again or at the end of its scope. Tests that may kill the process, fill the disk or
 * measure memory run the writer in a forked child, which reports through its exit status while the
 * parent reads the file. The size limit, the claimed directory and the environment belong to the
 * whole process, so tests that change them in the parent put them back.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gen/log.h"
#include "support/child_process.h"
#include "support/temp_root.h"
#include "support/tiny_disk.h"

namespace {

TEST(LogChannel, FileLayoutByteForByte)
{
    TempRoot root;
    {
        // Lives in an inner scope so that its destructor writes the closing lines before the file
        // is read.
        LogChannel channel;
        ASSERT_EQ(logOpen(channel, "test.log"), 0);
        // A heading with the source name is written only when it differs from the entry before.
        // That is why src/a/one gets a second heading after src/b/two. Line numbers are padded to
        // four digits.
        logPrint(channel, "src/a/one", 7, "first %d", 1);
        logPrint(channel, "src/a/one", 12, "second");
        logPrint(channel, "src/a/one", 1234, "third");
        logPrint(channel, "src/b/two", 5, "other");
        // The same name at another address must not start a new heading, so names have to be
        // compared as text, not as pointers.
        std::string sameText = "src/b/two";
        logPrint(channel, sameText.c_str(), 6, "same text, another pointer");
        // The entry's own line feed is kept and one is still added, which leaves the empty line
        // after "back".
        logPrint(channel, "src/a/one", 8, "back\n");
        logPrint(channel, "src/a/one", 9, "%s", "");
    }
    EXPECT_EQ(withoutTimeStamps(root.read("log/test.log")),
              "[TIME] test.log\n"
              "\n"
              "[src/a/one]\n"
              "  0007: first 1\n"
              "  0012: second\n"
              "  1234: third\n"
              "[src/b/two]\n"
              "  0005: other\n"
              "  0006: same text, another pointer\n"
              "[src/a/one]\n"
              "  0008: back\n"
              "\n"
              "  0009: \n"
              "\n"
              "[TIME] end of file\n"
              "\n");
}

// A flood is one line and a count, written when another line comes or the
// channel closes; a different line starts afresh.
TEST(LogChannel, FloodsAreCounted)
{
    TempRoot root;
    {
        LogChannel channel;
        ASSERT_EQ(logOpen(channel, "test.log"), 0);
        // The first of the five is written and the other four are only counted, hence "(4 more
        // times)".
        for (int i = 0; i < 5; i++)
            logFlood(channel, "src/a/one", 3, "poll %02X", 0xE0);
        // Source, line and format are the same, but the finished text differs, and that ends the
        // flood.
        logFlood(channel, "src/a/one", 3, "poll %02X", 0xE1);
        logPrint(channel, "src/a/one", 4, "other");
        // Text equal to an earlier flood still starts afresh, because another entry came between.
        // The repeat after it is still pending when the scope ends, so closing has to write its
        // count.
        logFlood(channel, "src/a/one", 3, "poll %02X", 0xE1);
        logFlood(channel, "src/a/one", 3, "poll %02X", 0xE1);
    }
    EXPECT_EQ(withoutTimeStamps(root.read("log/test.log")),
              "[TIME] test.log\n"
              "\n"
              "[src/a/one]\n"
              "  0003: poll E0\n"
              "  (4 more times)\n"
              "  0003: poll E1\n"
              "  0004: other\n"
              "  0003: poll E1\n"
              "  (1 more times)\n"
              "\n"
              "[TIME] end of file\n"
              "\n");
}

TEST(LogChannel, TimeStampFormat)
{
    TempRoot root;
    {
        LogChannel channel;
        logOpen(channel, "stamp.log");
    }
    std::string text = root.read("log/stamp.log");
    // With no entries, the heading line, its blank line and the blank line before the closing
    // stamp follow each other. The month must lie between 01 and 12, so one counted from zero
    // would fail in January.
    std::regex layout(R"(^\[\d{4}/(0[1-9]|1[0-2])/\d{2} \d{2}:\d{2}:\d{2}\] stamp\.log\n\n\n)"
                      R"(\[\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\] end of file\n\n$)");
    EXPECT_TRUE(std::regex_match(text, layout)) << text;
}

TEST(LogChannel, ClosedChannelSwallowsEntries)
{
    TempRoot root;
    // Never opened: printing and closing, even twice, must leave it alone.
    LogChannel never;
    logPrint(never, "src/x", 1, "dropped");
    logClose(never);
    logClose(never);
    EXPECT_EQ(never.file, nullptr);

    LogChannel twice;
    ASSERT_EQ(logOpen(twice, "twice.log"), 0);
    logClose(twice);
    logClose(twice);
    logPrint(twice, "src/x", 1, "after close");
    std::string text = root.read("log/twice.log");
    EXPECT_EQ(text.find("after close"), std::string::npos);
    // Each time stamp ends in one bracket, so two mean one opening and one closing line. A second
    // closing line or a late source heading would add another.
    EXPECT_EQ(std::count(text.begin(), text.end(), ']'), 2) << text;
}

TEST(LogChannel, OpeningAgainClosesTheFirstFile)
{
    TempRoot root;
    LogChannel channel;
    ASSERT_EQ(logOpen(channel, "first.log"), 0);
    logPrint(channel, "src/x", 1, "one");
    // Opening again has to finish the first file with its closing lines. The new file then needs
    // its own heading, although the source name has not changed.
    ASSERT_EQ(logOpen(channel, "second.log"), 0);
    logPrint(channel, "src/x", 2, "two");
    EXPECT_EQ(withoutTimeStamps(root.read("log/first.log")),
              "[TIME] first.log\n\n[src/x]\n  0001: one\n\n[TIME] end of file\n\n");
    EXPECT_NE(root.read("log/second.log").find("[src/x]\n  0002: two\n"), std::string::npos);
}

TEST(LogChannel, MissingDirectoryFailsQuietly)
{
    TempRoot root(false);
    LogChannel channel;
    // The failure is reported by the result alone. The channel stays closed, later entries vanish,
    // and the missing directory is not created.
    EXPECT_EQ(logOpen(channel, "ps1/app-plugin.log"), -1);
    EXPECT_EQ(channel.file, nullptr);
    logPrint(channel, "src/x", 1, "dropped");
    EXPECT_FALSE(std::filesystem::exists(root.path / "log" / "ps1"));
}

TEST(LogChannel, EveryEntryIsFlushedAtOnce)
{
    TempRoot root;
    LogChannel channel;
    ASSERT_EQ(logOpen(channel, "flush.log"), 0);
    logPrint(channel, "src/x", 3, "visible before close");
    // The channel is still open here, so the entry must have reached the file without the help of
    // closing.
    EXPECT_NE(root.read("log/flush.log").find("  0003: visible before close\n"), std::string::npos);
}

// A process killed with SIGKILL, past several growth steps of its file, leaves
// every entry it wrote in the log; only zero bytes follow the last one.
TEST(LogChannel, CompleteAfterSigkill)
{
    TempRoot root;
    constexpr int ENTRIES = 30000;
    ChildProcess child;
    ASSERT_TRUE(child.forkRun([] {
        LogChannel channel;
        if (logOpen(channel, "killed.log") != 0)
            return 1;
        // The source changes every 1000 entries, so headings fall between the entries. The modulo
        // keeps the line number at four digits.
        for (int i = 0; i < ENTRIES; i++)
            logPrint(channel, (i / 1000) % 2 ? "src/b" : "src/a", i % 10000, "entry %d of the run", i);
        // SIGKILL cannot be caught, so no destructor and no handler gets to tidy the file. The
        // return is reached only if the signal failed.
        raise(SIGKILL);
        return 2;
    }));
    ASSERT_TRUE(child.wait()) << "the writing process did not end";
    ASSERT_TRUE(child.killedBySignal() && WTERMSIG(child.status) == SIGKILL) << child.status;
    std::string text = root.read("log/killed.log");
    // The file is extended ahead of the text, so the first zero byte marks where the entries stop.
    // Anything other than zeros behind it would be a stray write.
    size_t end = text.find('\0');
    ASSERT_NE(end, std::string::npos) << "the file keeps its last growth step";
    EXPECT_EQ(text.find_first_not_of('\0', end), std::string::npos);
    text.resize(end);
    int found = 0;
    size_t at = 0;
    for (int i = 0; i < ENTRIES; i++) {
        char entry[64];
        snprintf(entry, sizeof entry, "  %04d: entry %d of the run\n", i % 10000, i);
        // Each search starts at the previous match, so the entries must be there in order, and the
        // first gap ends the count.
        at = text.find(entry, at);
        if (at == std::string::npos)
            break;
        found++;
    }
    EXPECT_EQ(found, ENTRIES);
    // Shows that the file grew well past its beginning; 30000 entries of about 30 bytes make some
    // 900 kB.
    EXPECT_GT(text.size(), 2u * 256 * 1024);
}

}

namespace {

// The resident memory of this process in kB, as /proc/self/status says.
long residentKb(const char* field)
{
    // The field is given with its colon, as in "VmRSS:", and must begin the line. stol skips the
    // blanks before the number and stops at the unit. A field that is not found gives -1.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(strlen(field)));
    return -1;
}

// The blank after the number keeps entry 1 from matching inside entry 12.
std::string entryText(int i) { return "entry " + std::to_string(i) + " of the run, padded to a typical length"; }

// The entries 0, 1, ... found in order in text; how many.
int entriesInOrder(const std::string& text, int limit)
{
    // Counts the unbroken run from entry 0: with 0, 1 and 3 in the text the result is 2.
    size_t at = 0;
    int found = 0;
    for (; found < limit; found++) {
        at = text.find(entryText(found) + "\n", at);
        if (at == std::string::npos)
            break;
    }
    return found;
}

// 128 MiB through one channel: the writer's resident memory grows by a few
// windows at most, not by the bytes logged.
TEST(LogChannel, ResidentMemoryStaysFlat)
{
    TempRoot root;
    ChildProcess child;
    ASSERT_TRUE(child.forkRun([] {
        LogChannel channel;
        if (logOpen(channel, "large.log") != 0)
            return 1;
        // Taken after opening, so what the open channel already occupies is not counted as growth.
        long before = residentKb("VmRSS:");
        std::string text(200, 'x');
        // An entry is 8 bytes of prefix, 200 of text and a line feed, 209 bytes. The 639132 rounds
        // thus write about 133.6 million bytes, above the 128 million expected below.
        for (int i = 0; i < 128 * 1024 * 1024 / 210; i++)
            logPrint(channel, "src/x", i % 10000, "%s", text.c_str());
        // The high-water mark also catches memory that was taken and given back during the loop,
        // which the current value would miss.
        long peak = residentKb("VmHWM:");
        // Exit status 3 stands for too much growth, apart from 1 for a failed open.
        return peak - before < 16 * 1024 ? 0 : 3;
    }));
    ASSERT_TRUE(child.wait()) << "the writing process did not end";
    EXPECT_EQ(child.exitStatus(), 0) << "resident memory grew by 16 MB or more while logging 128 MiB";
    EXPECT_GT(std::filesystem::file_size(root.path / "log" / "large.log"), 128u * 1000 * 1000);
}

// A full disk stops the channel with its last line; the process goes on (no
// SIGBUS) and names the file as stopped.
TEST(LogChannel, FullDiskStopsTheChannelWithALastLine)
{
    TempRoot root;
    TinyDisk disk(root.path / "log", "1m");
    // The small disk may not be available on every machine, so its error skips the test and does
    // not fail it.
    if (!disk.error.empty())
        GTEST_SKIP() << disk.error;
    constexpr int ENTRIES = 40000; // about 2.6 MB, more than the disk holds
    ChildProcess child;
    ASSERT_TRUE(child.forkRun([] {
        logClaimDirectory(nullptr);
        LogChannel channel;
        if (logOpen(channel, "full.log") != 0)
            return 1;
        for (int i = 0; i < ENTRIES; i++)
            logPrint(channel, "src/x", 1, "%s", entryText(i).c_str());
        // Asked while the channel is still open, so the name must appear when the channel stops,
        // not when it closes.
        bool named = std::string(logStoppedNames()) == "full.log";
        logClose(channel);
        LogChannel later;
        // The disk is still full, so this open may fail or not, and its result is ignored. What
        // counts is that neither it nor the entry after it kills the process.
        logOpen(later, "later.log");
        logPrint(later, "src/x", 1, "after the disk filled up");
        logReleaseDirectory();
        return named ? 0 : 4;
    }));
    ASSERT_TRUE(child.wait()) << "the writing process did not end";
    ASSERT_FALSE(child.killedBySignal()) << "killed by signal " << WTERMSIG(child.status);
    EXPECT_EQ(child.exitStatus(), 0) << "the stopped channel was not named";
    std::string text = root.read("log/full.log");
    std::smatch last;
    ASSERT_TRUE(std::regex_search(text, last, std::regex("log stopped: (\\d+) bytes written, no space left\n$")))
        << text.substr(text.size() > 200 ? text.size() - 200 : 0);
    // The number in the last line counts the bytes before that line, so the line's own length is
    // taken off the file size.
    EXPECT_EQ(std::stoull(last[1]), text.size() - last.length(0));
    int found = entriesInOrder(text, ENTRIES);
    EXPECT_GT(found, 1000);
    EXPECT_LT(found, ENTRIES);
    // The room reserved ahead of the text must have been cut away again, or zeros would remain.
    EXPECT_EQ(text.find('\0'), std::string::npos);
}

// Someone else cutting the file under the window: the write that faults goes
// to anonymous memory, the channel stops and is named; the process lives.
TEST(LogChannel, FileCutShortByAnotherStopsTheChannel)
{
    TempRoot root;
    std::string path = (root.path / "log" / "cut.log").string();
    ChildProcess child;
    ASSERT_TRUE(child.forkRun([path] {
        logClaimDirectory(nullptr);
        LogChannel channel;
        if (logOpen(channel, "cut.log") != 0)
            return 1;
        for (int i = 0; i < 1000; i++)
            logPrint(channel, "src/x", 1, "%s", entryText(i).c_str());
        // The pages behind the channel's window now lie beyond the end of the file, where a write
        // raises SIGBUS.
        if (truncate(path.c_str(), 0) != 0)
            return 2;
        // Enough further entries to run into the fault and then go on printing to a stopped
        // channel.
        for (int i = 1000; i < 3000; i++)
            logPrint(channel, "src/x", 1, "%s", entryText(i).c_str());
        bool named = std::string(logStoppedNames()) == "cut.log";
        logReleaseDirectory();
        return named ? 0 : 4;
    }));
    ASSERT_TRUE(child.wait()) << "the writing process did not end";
    ASSERT_FALSE(child.killedBySignal()) << "killed by signal " << WTERMSIG(child.status);
    EXPECT_EQ(child.exitStatus(), 0);
    // Checked after the child has ended, so neither stopping nor closing may write to the file
    // again.
    EXPECT_EQ(std::filesystem::file_size(path), 0u) << "the file someone else cut was grown again";
}

// The limit ends the file with whole entries and one line that counts what
// was dropped; the opening and closing lines are not counted against it.
TEST(LogChannel, LimitCutsTheFileAndCountsTheRest)
{
    TempRoot root;
    constexpr int ENTRIES = 1000;
    constexpr uint64_t LIMIT = 8192;
    // Applies to the whole process, so it is set before the channel opens and restored once it has
    // closed, lest later tests get short files.
    logSetLimit(LIMIT);
    {
        LogChannel channel;
        ASSERT_EQ(logOpen(channel, "cut.log"), 0);
        for (int i = 0; i < ENTRIES; i++)
            logPrint(channel, "src/x", 1, "%s", entryText(i).c_str());
    }
    logSetLimit(LOG_LIMIT_DEFAULT);
    std::string text = root.read("log/cut.log");
    size_t cut = text.find("log cut at 8192 bytes; ");
    ASSERT_NE(cut, std::string::npos) << text;
    EXPECT_LE(cut, LIMIT);
    int found = entriesInOrder(text, ENTRIES);
    // An entry takes about 57 bytes, so roughly 140 fit into 8192.
    EXPECT_GT(found, 50);
    // Written and dropped entries must add up to 1000: if 140 are found, the line has to say 860.
    EXPECT_NE(text.find("log cut at 8192 bytes; " + std::to_string(ENTRIES - found) + " entries dropped\n"),
              std::string::npos)
        << text.substr(cut);
    // The next entry would have crossed the limit.
    size_t entryBytes = std::string("  0001: " + entryText(found) + "\n").size();
    EXPECT_GT(cut + entryBytes, LIMIT);
    EXPECT_NE(text.find("] end of file\n\n", cut), std::string::npos);
}

// A second process claiming the same root's log directory gets the first
// free one beside it, made with its subdirectories.
TEST(LogChannel, HeldDirectoryGivesTheNextFreeOne)
{
    if (!toolExists("flock"))
        GTEST_SKIP() << "the flock tool (util-linux) is not installed";
    TempRoot root;
    // The flock tool locks an existing path, so the directory is made here in advance.
    std::filesystem::create_directories(root.path / "log.2");
    // Ends with null, and a parent comes before its child.
    const char* const subdirectories[] = { "ps1", "ps1/data", nullptr };
    // This process now holds "log" until logReleaseDirectory, which forces the child further down
    // the list.
    logClaimDirectory(subdirectories);
    EXPECT_EQ(std::string(logDirectory()), (root.path / "log").string());
    ChildProcess holder;
    ChildProcess::Options quiet;
    ASSERT_TRUE(holder.start("flock", { (root.path / "log.2").string(), "sleep", "60" }, quiet));
    // The holder needs a moment to take its lock. The probe fails at once while the lock is held,
    // so a nonzero status means it is in place. The holder waits for its lock, so a probe that
    // briefly has it does no harm.
    ASSERT_TRUE(pollUntil([&] { return system(("flock -n " + (root.path / "log.2").string() + " true").c_str()) != 0; }));
    ChildProcess child;
    ASSERT_TRUE(child.forkRun([&root, &subdirectories] {
        logClaimDirectory(subdirectories);
        return std::string(logDirectory()) == (root.path / "log.3").string() ? 0 : 5;
    }));
    ASSERT_TRUE(child.wait());
    EXPECT_EQ(child.exitStatus(), 0) << "log and log.2 are held: log.3 is the first free one";
    EXPECT_TRUE(std::filesystem::is_directory(root.path / "log.3" / "ps1" / "data"));
    // After the release, logDirectory names the root's plain "log" again.
    logReleaseDirectory();
    EXPECT_EQ(std::string(logDirectory()), (root.path / "log").string());
}

}

namespace {

// A root whose log directory cannot be written sends its logs to the
// user's state directory.
TEST(LogBase, AnUnwritableRootFallsBackToTheStateDirectory)
{
    // Copied into strings before any setenv, which may invalidate the pointers getenv returned.
    const char* oldXdg = getenv("XDG_STATE_HOME");
    std::string savedXdg = oldXdg ? oldXdg : "";
    const char* oldHome = getenv("HOME");
    std::string savedHome = oldHome ? oldHome : "";
    char pattern[] = "/tmp/vantrel-base-XXXXXX";
    std::string writable = mkdtemp(pattern);
    // Nothing can be created under /proc, not even by root, so this base is unwritable for every
    // user.
    const char* missing = "/proc/vantrel-no-such-root";
    setenv("XDG_STATE_HOME", "/var/state-here", 1);
    EXPECT_EQ(logDefaultBase(writable.c_str(), ""), writable);
    EXPECT_EQ(logDefaultBase(missing, ""), "/var/state-here/vantrel");
    // The second argument is appended to the fallback directory.
    EXPECT_EQ(logDefaultBase(missing, "/sys"), "/var/state-here/vantrel/sys");
    // A relative XDG_STATE_HOME must be treated as unset, which leads to .local/state under HOME.
    setenv("XDG_STATE_HOME", "relative/is/ignored", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(logDefaultBase(missing, ""), "/home/someone/.local/state/vantrel");
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(logDefaultBase(missing, "/sys"), "/home/someone/.local/state/vantrel/sys");
    const char* const subdirectories[] = { "ps1", "ps1/data", nullptr };
    // Neither a nor b exists yet, so the parents have to be made as well. An empty result means
    // success.
    std::string nested = writable + "/a/b";
    EXPECT_EQ(logMakeDirectories(nested.c_str(), subdirectories), "");
    struct stat info;
    EXPECT_EQ(stat((nested + "/log/ps1/data").c_str(), &info), 0);
    // An empty value counts as unset here, so the variable is removed and not set to "".
    if (savedXdg.empty())
        unsetenv("XDG_STATE_HOME");
    else
        setenv("XDG_STATE_HOME", savedXdg.c_str(), 1);
    setenv("HOME", savedHome.c_str(), 1);
    std::filesystem::remove_all(writable);
}

}
