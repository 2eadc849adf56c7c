/*
 * Checks the log channel by writing entries and comparing the text that reaches the disk under a
 * temporary root. Where a test needs the closing stamp without calling logClose, an inner scope
 * ends the channel's life before the file is read. Stamps are masked as [TIME] wherever whole
 * files are compared, so those results do not depend on the clock. The last test writes from a
 * child process instead, because the writer has to die without any clean-up.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "gen/log.h"
#include "support/child_process.h"
#include "support/temp_root.h"

namespace {

TEST(LogChannel, FileLayoutByteForByte)
{
    TempRoot root;
    {
        LogChannel channel;
        ASSERT_EQ(logOpen(channel, "test.log"), 0);
        logPrint(channel, "src/a/one", 7, "first %d", 1);
        logPrint(channel, "src/a/one", 12, "second");
        logPrint(channel, "src/a/one", 1234, "third");
        logPrint(channel, "src/b/two", 5, "other");
        // The copy has equal characters at another address. No second [src/b/two] heading is
        // expected, so sources must be compared by text, not by pointer.
        std::string sameText = "src/b/two";
        logPrint(channel, sameText.c_str(), 6, "same text, another pointer");
        // The entry's own newline is kept in addition to the one the log adds, which gives the
        // blank line after 0008.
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
        // Five equal calls give one line and a count of the repeats alone: 5 - 1 = 4 more times.
        for (int i = 0; i < 5; i++)
            logFlood(channel, "src/a/one", 3, "poll %02X", 0xE0);
        // The changed argument makes this a different line although source, number and format
        // match. It is followed by no repeat, so no count line comes after it.
        logFlood(channel, "src/a/one", 3, "poll %02X", 0xE1);
        logPrint(channel, "src/a/one", 4, "other");
        logFlood(channel, "src/a/one", 3, "poll %02X", 0xE1);
        // This repeat is still pending when the scope ends, so its count must be written before
        // the closing stamp.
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
    // Three newlines follow the name: the end of the title line, the blank line below it and the
    // blank line that precedes the closing stamp.
    std::regex layout(R"(^\[\d{4}/(0[1-9]|1[0-2])/\d{2} \d{2}:\d{2}:\d{2}\] stamp\.log\n\n\n)"
                      R"(\[\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\] end of file\n\n$)");
    EXPECT_TRUE(std::regex_match(text, layout)) << text;
}

TEST(LogChannel, ClosedChannelSwallowsEntries)
{
    TempRoot root;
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
    // One bracket belongs to the opening stamp and one to the closing stamp. A third would mean
    // that the second logClose wrote again or that the late entry added its heading.
    EXPECT_EQ(std::count(text.begin(), text.end(), ']'), 2) << text;
}

TEST(LogChannel, OpeningAgainClosesTheFirstFile)
{
    TempRoot root;
    LogChannel channel;
    ASSERT_EQ(logOpen(channel, "first.log"), 0);
    logPrint(channel, "src/x", 1, "one");
    ASSERT_EQ(logOpen(channel, "second.log"), 0);
    logPrint(channel, "src/x", 2, "two");
    EXPECT_EQ(withoutTimeStamps(root.read("log/first.log")),
              "[TIME] first.log\n\n[src/x]\n  0001: one\n\n[TIME] end of file\n\n");
    // The source is the same as in the first file, yet the heading is expected again: the
    // remembered source must not carry over to a new file.
    EXPECT_NE(root.read("log/second.log").find("[src/x]\n  0002: two\n"), std::string::npos);
}

TEST(LogChannel, MissingDirectoryFailsQuietly)
{
    TempRoot root(false);
    LogChannel channel;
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
    // The channel stays open during the read below, so closing cannot be what brings the entry to
    // the file.
    logPrint(channel, "src/x", 3, "visible before close");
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
        // The source changes every 1000 entries, so headings are interleaved. The line number
        // wraps at 10000 to stay four digits wide, while the full i in the text keeps entries
        // distinct.
        for (int i = 0; i < ENTRIES; i++)
            logPrint(channel, (i / 1000) % 2 ? "src/b" : "src/a", i % 10000, "entry %d of the run", i);
        // SIGKILL cannot be caught, so neither the channel's destructor nor a closing stamp runs.
        // A return of 1 or 2 would fail the killedBySignal check in the parent.
        raise(SIGKILL);
        return 2;
    }));
    ASSERT_TRUE(child.wait()) << "the writing process did not end";
    ASSERT_TRUE(child.killedBySignal() && WTERMSIG(child.status) == SIGKILL) << child.status;
    std::string text = root.read("log/killed.log");
    size_t end = text.find('\0');
    ASSERT_NE(end, std::string::npos) << "the file keeps its last growth step";
    EXPECT_EQ(text.find_first_not_of('\0', end), std::string::npos);
    text.resize(end);
    int found = 0;
    size_t at = 0;
    for (int i = 0; i < ENTRIES; i++) {
        char entry[64];
        snprintf(entry, sizeof entry, "  %04d: entry %d of the run\n", i % 10000, i);
        // Each search starts at the previous match, so entries must appear in ascending order as
        // well as be present.
        at = text.find(entry, at);
        if (at == std::string::npos)
            break;
        found++;
    }
    EXPECT_EQ(found, ENTRIES);
    EXPECT_GT(text.size(), 2u * 256 * 1024);
}

}
