// Memory cards end to end: guest programs save through the kernel's "bu00:"
// and load back in a later run, walk the directory services step by step,
// use the low-level services and their events; a run killed in a stream of
// writes, two runs on one card, bad card files on the command line; and
// tools/mkcard over the cards they leave.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../guest/tests/card_save.h"
#include "support/child_process.h"
#include "support/run_root.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A card is 1024 frames of 128 bytes, 131072 in all, which makes 16 blocks of 8192. Block 0 holds
// the directory, leaving 15 for saves.
constexpr size_t FRAME = 128;
constexpr size_t BLOCK = 64 * FRAME;
constexpr size_t CARD = 1024 * FRAME;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

Bytes readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. A file that
    // cannot be opened gives an empty vector, so callers check the size where they go on to index.
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const Bytes& bytes)
{
    // The stream is closed on return, so a program started next sees the complete file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Tool {
    int status;
    std::string out;
};

// tools/mkcard with the arguments; its exit status and what it printed.
Tool mkcard(const std::vector<std::string>& arguments)
{
    ChildProcess tool;
    ChildProcess::Options options;
    options.out = "";
    // Error messages land in out with the normal output, so tests search one text.
    options.errToOut = true;
    std::string path = (fs::path(TEST_SOURCE_DIR) / ".." / "tools" / "mkcard").string();
    // -1 is none of the statuses the tests expect (0, 1 or 2), so a tool that did not start or end
    // fails the comparison.
    if (!tool.start(path, arguments, options) || !tool.wait())
        return { -1, "" };
    return { tool.exitStatus(), tool.output() };
}

void expectSound(const fs::path& card)
{
    Tool check = mkcard({ "check", card.string() });
    EXPECT_EQ(check.status, 0) << check.out;
}

std::string program(const char* name) { return std::string(RUN_ROOT) + "/guest/" + name + ".exe"; }

// Runs one guest program in root and returns its standard output. The status is checked with
// EXPECT, so a wrong one is reported with the error text and the caller still gets the output to
// examine.
std::string cardRun(const RunRoot& root, const std::string& options, const char* name, int expected)
{
    RunRoot::Result result = root.run("--headless --unpaced --quiet " + options + " " + program(name));
    EXPECT_EQ(result.status, expected) << result.err;
    return result.out;
}

TEST(CardRuns, ASaveIsLoadedByTheNextRunAndListed)
{
    RunRoot root;
    std::string first = cardRun(root, "", "card_save", 0);
    EXPECT_TRUE(contains(first, "card_save: saved 8192 bytes, past the end -1\n")) << first;
    fs::path card = root.path / "cards" / "card1.mcd";
    // ASSERT, because the lines below index into the file by fixed offsets.
    ASSERT_EQ(fs::file_size(card), CARD);
    // The directory entry and the data as the layout has them.
    Bytes bytes = readFile(card);
    // Frame 0 is the card's header, so the entry of block n is frame n.
    const uint8_t* entry = &bytes[1 * FRAME];
    EXPECT_EQ(entry[0], 0x51);
    // Three bytes, lowest first: 0x2000 is 8192, one block.
    EXPECT_EQ(entry[4] | entry[5] << 8 | entry[6] << 16, 0x2000);
    // The link to the next block; 0xFFFF ends the chain, as a save of one block has no other.
    EXPECT_EQ(entry[8] | entry[9] << 8, 0xFFFF);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry + 10)), CARD_SAVE_NAME);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[BLOCK]), 2), "SC");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[BLOCK + FRAME])), CARD_SAVE_TEXT);
    // The program fills its data with frame number plus byte index: byte 5 of frame 2 is 7.
    EXPECT_EQ(bytes[BLOCK + 2 * FRAME + 5], 2 + 5);
    expectSound(card);
    Tool list = mkcard({ "list", card.string() });
    EXPECT_EQ(list.status, 0);
    EXPECT_TRUE(contains(list.out, CARD_SAVE_NAME)) << list.out;
    EXPECT_TRUE(contains(list.out, CARD_SAVE_TITLE)) << list.out;
    EXPECT_TRUE(contains(list.out, "14 free blocks")) << list.out;

    // Same root, so the program finds the save of the first run and loads it instead of creating
    // it.
    std::string second = cardRun(root, "", "card_save", 0);
    EXPECT_TRUE(contains(second, "card_save: loaded 8192 bytes, end 0, '" CARD_SAVE_TEXT "', intact\n")) << second;
    EXPECT_EQ(readFile(card), bytes) << "loading changes nothing";
}

TEST(CardRuns, DirectoryServicesStepByStep)
{
    RunRoot root;
    fs::path card = root.path / "mine.mcd";
    std::string option = "--card1 " + card.string();
    // One step is one run of the same program with the same options; what differs is what the
    // earlier runs left on the card. Listings read name/blocks/first block: BBB with 16384 bytes
    // is 2/2, takes blocks 2 and 3, and so CCC starts at 4, leaving 15 - 4 = 11 free. After BBB is
    // erased, EEE needs three blocks and gets 2, 3 and 5, since CCC still holds 4; 15 - 5 = 10
    // stay free.
    struct Step {
        std::vector<std::string> lines;
        std::vector<std::string> listed;
    } steps[] = {
        { { "create bu00:BASLUS-00001AAA fd 8192", "create bu00:BASLUS-00001BBB fd 16384",
            "create bu00:BESCES-00002CCC fd 8192", "create bu00:BASLUS-00001AAA -1 0",
            "create bu00:BASLUS-00001BIG -1 0", "create bu00:BASLUS-00001NAMETOOLONGX -1 0",
            "list bu00:*: BASLUS-00001AAA/1/1 BASLUS-00001BBB/2/2 BESCES-00002CCC/1/4" },
          { "BASLUS-00001AAA", "BASLUS-00001BBB", "BESCES-00002CCC", "11 free blocks" } },
        { { "list bu00:BASLUS*: BASLUS-00001AAA/1/1 BASLUS-00001BBB/2/2",
            "list bu00:B?SLUS-00001BB?: BASLUS-00001BBB/2/2",
            "read bu00:BASLUS-00001BBB at 384 got 128 frame 3 marker bb odd -1", "rename 1",
            "rename onto a save 0", "rename a missing save 0",
            "list bu00:*: BASLUS-00001DDD/1/1 BASLUS-00001BBB/2/2 BESCES-00002CCC/1/4" },
          { "BASLUS-00001DDD", "BASLUS-00001BBB", "11 free blocks" } },
        { { "erase 1", "erase a missing save 0", "create bu00:BASLUS-00001EEE fd 24576",
            "read bu00:BASLUS-00001EEE at 384 got 128 frame 3 marker ee odd -1",
            "list bu00:*: BASLUS-00001DDD/1/1 BASLUS-00001EEE/3/2 BESCES-00002CCC/1/4" },
          { "BASLUS-00001EEE        3 blocks", "10 free blocks" } },
        { { "format 1", "format a missing device 0", "list bu00:*:" }, { "15 free blocks" } },
    };
    for (const Step& step : steps) {
        std::string out = cardRun(root, option, "card_files", 0);
        // The prefix and the newline pin both ends, so a listing with an extra save at its end
        // does not match.
        for (const std::string& line : step.lines)
            EXPECT_TRUE(contains(out, "card_files: " + line + "\n")) << line << "\n" << out;
        expectSound(card);
        Tool list = mkcard({ "list", card.string() });
        for (const std::string& text : step.listed)
            EXPECT_TRUE(contains(list.out, text)) << text << "\n" << list.out;
    }
    // The erased save's blocks were taken again: EEE runs 2 -> 3 -> 5.
    Bytes bytes = readFile(card);
    // Frame 2 is the entry of block 2, EEE's first block until the last step formatted the card;
    // 0xA0 marks it free.
    EXPECT_EQ(bytes[2 * FRAME], 0xA0) << "formatted";
}

TEST(CardRuns, LowLevelServicesAndTheirEvents)
{
    // The fresh root matters: the first lines expect the new-card event, which comes before the
    // program clears it.
    RunRoot root;
    std::string out = cardRun(root, "", "card_events", 0);
    for (const char* line :
         { "info 1 event 2000", "read on a new card 1 event 2000 status 21", "clear 1 event 0004 status 01",
           "info 1 event 0004", "read 1 event 0004 'MC' 0e", "read 400 1 event 8000 status 21",
           "read 401 0 event 0000", "bad buffer 0", "bad port 0", "slot 2 write 1 event 0100 status 11",
           "slot 2 info 1 event 0100", "load 1 event 0004", "async write 128 event 0004",
           "async read 128 event 0004", "firstfile 1, on a misaligned record 0", "open slot 2 -1" })
        EXPECT_TRUE(contains(out, std::string("card_events: ") + line + "\n")) << line << "\n" << out;
    std::string log = root.read("sys/log/ps1/sio-api.log");
    // Frames run from 0 to 0x3FF, so 0x400 is the first one past the end of the card.
    EXPECT_TRUE(contains(log, "[MCD0] read frame 0400: bad frame")) << log.substr(0, 2000);
    EXPECT_TRUE(contains(log, "[MCD1] no memory card in the slot"));
    expectSound(root.path / "cards" / "card1.mcd");
}

TEST(CardRuns, WithoutCardsOrWithABadFileTheSlotIsEmpty)
{
    RunRoot root;
    EXPECT_TRUE(contains(cardRun(root, "--no-cards", "card_save", 4), "cannot create the save"));
    EXPECT_FALSE(fs::exists(root.path / "cards"));
    fs::create_directory(root.path / "adir");
    RunRoot::Result result =
        root.run("--headless --unpaced --card1 " + (root.path / "adir").string() + " " + program("card_save"));
    // The same status as with --no-cards: the run does start, and it is the guest program that
    // fails for want of a card.
    EXPECT_EQ(result.status, 4);
    EXPECT_TRUE(contains(result.err, "card1: '" + (root.path / "adir").string() +
                                         "' is a directory, not a card file; the slot stays empty\n"))
        << result.err;
    fs::path shortCard = root.path / "short.mcd";
    writeFile(shortCard, Bytes(1000, 0x55));
    result = root.run("--headless --unpaced --card1 " + shortCard.string() + " " + program("card_save"));
    EXPECT_TRUE(contains(result.err, "has 1000 bytes, a card file has 131072")) << result.err;
    // A file of the wrong size is neither filled up nor overwritten.
    EXPECT_EQ(readFile(shortCard), Bytes(1000, 0x55));
}

// The frames card_stream writes: number, generation, then bytes of both.
Bytes streamFrame(uint32_t frame, uint32_t generation)
{
    Bytes bytes(FRAME);
    // For frame 64 of generation 1, byte 8 is 192 + 7 + 8 = 207. The next generation shifts each
    // of these bytes by 7, so a frame mixed from two generations matches neither.
    for (size_t i = 0; i < FRAME; i++)
        bytes[i] = static_cast<uint8_t>(frame * 3 + generation * 7 + i);
    // Written after the loop, since number and generation replace the first eight pattern bytes.
    memcpy(bytes.data(), &frame, 4);
    memcpy(bytes.data() + 4, &generation, 4);
    return bytes;
}

// A card file that a run is writing frames into, from the test's format.
fs::path preparedStreamCard(const RunRoot& root)
{
    fs::path card = root.path / "stream.mcd";
    EXPECT_EQ(mkcard({ "format", card.string() }).status, 0);
    Bytes bytes = readFile(card);
    // Fills blocks 1 to 15 with generation 0, so a frame the stream has not reached yet still
    // counts as whole. Block 0 stays as the format left it.
    for (uint32_t f = 64; f < 1024; f++) {
        Bytes frame = streamFrame(f, 0);
        memcpy(&bytes[f * FRAME], frame.data(), FRAME);
    }
    writeFile(card, bytes);
    return card;
}

// The generation of each frame of blocks 1-15, or -1 for a frame that is
// none of the stream's (torn or foreign).
std::vector<int64_t> generations(const Bytes& bytes)
{
    std::vector<int64_t> found;
    for (uint32_t f = 64; f < 1024; f++) {
        uint32_t generation;
        memcpy(&generation, &bytes[f * FRAME + 4], 4);
        Bytes expected = streamFrame(f, generation);
        // The frame's own generation is used to rebuild what it should hold, and the full 128
        // bytes are compared. A torn frame fails that, and so does a good frame in the wrong
        // place, because f goes into the pattern. Entry i of the result stands for frame i + 64.
        found.push_back(memcmp(expected.data(), &bytes[f * FRAME], FRAME) == 0 ? generation : -1);
    }
    return found;
}

// Starts the launcher without waiting for it, so that a test can act while the stream is being
// written.
struct StreamRun {
    ChildProcess launcher;

    void start(const RunRoot& root, const fs::path& card)
    {
        ChildProcess::Options options;
        options.cwd = root.path.string();
        ASSERT_TRUE(launcher.start((root.path / "launcher").string(),
                                   { "--headless", "--unpaced", "--quiet", "--card1", card.string(),
                                     program("card_stream") },
                                   options));
    }
};

// Killed in the middle of a stream of writes, the card holds whole frames:
// those before the cut of the newer generation, the rest of the older one.
TEST(CardRuns, SigkillInAStreamOfWritesLeavesEveryFrameOldOrNew)
{
    RunRoot root;
    fs::path card = preparedStreamCard(root);
    Bytes directory = readFile(card);
    // Cut down to block 0, which the stream does not write and which must be unchanged after the
    // kill.
    directory.resize(64 * FRAME);
    StreamRun run;
    run.start(root, card);
    // Well into a later generation, then at an unforeseen frame.
    ASSERT_TRUE(pollUntil([&] {
        std::vector<int64_t> found = generations(readFile(card));
        // Entry 500 is frame 564. A frame read while it is being written may come out as -1, which
        // just makes the poll go round again.
        return found[500] >= 2;
    })) << "the stream did not reach its second generation";
    // Up to 20 ms that depend on the process id, so the kill falls on a different frame from run
    // to run.
    usleep(static_cast<useconds_t>(getpid() % 20000));
    // SIGKILL cannot be handled, so the launcher gets no chance to finish a frame or tidy up.
    run.launcher.signal(SIGKILL);
    ASSERT_TRUE(run.launcher.wait());
    EXPECT_TRUE(run.launcher.killedBySignal());

    Bytes bytes = readFile(card);
    ASSERT_EQ(bytes.size(), CARD);
    EXPECT_TRUE(std::equal(directory.begin(), directory.end(), bytes.begin())) << "block 0 untouched";
    std::vector<int64_t> found = generations(bytes);
    int64_t newest = *std::max_element(found.begin(), found.end());
    ASSERT_GE(newest, 2);
    size_t cut = 0;
    // Frames are written in ascending order, so the newest generation forms an unbroken start.
    // Killed after frame 163 of generation 3, entries 0 to 99 are 3, cut is 100 and the rest must
    // be 2. If a generation had just been completed, cut reaches the end and the loop below has
    // nothing to check.
    while (cut < found.size() && found[cut] == newest)
        cut++;
    for (size_t i = cut; i < found.size(); i++)
        EXPECT_EQ(found[i], newest - 1) << "frame " << (i + 64) << " after the cut at " << (cut + 64);
    expectSound(card);
}

// A second run given a card the first one has is not started, and the
// first goes on writing it whole.
TEST(CardRuns, TwoRunsOnOneCard)
{
    RunRoot root;
    fs::path card = preparedStreamCard(root);
    StreamRun first;
    first.start(root, card);
    // Waits for a frame written by the run itself, as the prepared ones are generation 0. From
    // then on the first run surely has the card, and the second cannot get to it first.
    ASSERT_TRUE(pollUntil([&] { return generations(readFile(card))[0] >= 1; })) << "the first run never wrote";
    // A root of its own, so the card file is the one thing the two runs share.
    RunRoot other;
    RunRoot::Result second = other.run("--headless --unpaced --card1 " + card.string() + " " + program("card_save"));
    EXPECT_EQ(second.status, 2) << second.out;
    EXPECT_TRUE(contains(second.err, "card1: '" + card.string() +
                                         "' is in use by another run (it is locked); this run is not started\n"))
        << second.err;
    EXPECT_TRUE(contains(second.err, "launcher: run not started")) << second.err;
    EXPECT_FALSE(contains(second.out, "card_save")) << second.out;
    // The tool respects the same lock; a format here would wipe the card under the running
    // program.
    Tool format = mkcard({ "format", card.string() });
    EXPECT_EQ(format.status, 1);
    EXPECT_TRUE(contains(format.out, "is in use by a run")) << format.out;
    // Ended before the last read, so a frame caught in the middle of a write is not counted as
    // torn.
    first.launcher.stop();
    std::vector<int64_t> found = generations(readFile(card));
    EXPECT_EQ(std::count(found.begin(), found.end(), -1), 0);
    expectSound(card);
}

TEST(CardTool, ExtractInsertCheckAndBadInput)
{
    RunRoot root;
    cardRun(root, "", "card_save", 0);
    fs::path card = root.path / "cards" / "card1.mcd";
    fs::path save = root.path / "save.mcs";
    Tool extract = mkcard({ "extract", card.string(), CARD_SAVE_NAME, save.string() });
    ASSERT_EQ(extract.status, 0) << extract.out;
    Bytes saved = readFile(save);
    // The extracted file is the save's directory frame followed by its data: 128 + 8192 bytes for
    // one block.
    ASSERT_EQ(saved.size(), FRAME + BLOCK);
    Bytes original = readFile(card);
    EXPECT_TRUE(std::equal(saved.begin() + FRAME, saved.end(), original.begin() + BLOCK));

    // Into a new card with a save in the way: it takes the next free block.
    fs::path other = root.path / "other.mcd";
    ASSERT_EQ(mkcard({ "format", other.string() }).status, 0);
    // On an empty card this program creates three saves that take blocks 1 to 4, which is why the
    // inserted one is expected at block 5.
    RunRoot::Result filler = root.run("--headless --unpaced --quiet --card1 " + other.string() + " " +
                                      program("card_files"));
    ASSERT_EQ(filler.status, 0);
    EXPECT_EQ(mkcard({ "insert", other.string(), save.string() }).status, 0);
    expectSound(other);
    Tool list = mkcard({ "list", other.string() });
    EXPECT_TRUE(contains(list.out, std::string(CARD_SAVE_NAME) + "    1 block   first  5")) << list.out;
    Tool again = mkcard({ "insert", other.string(), save.string() });
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(contains(again.out, "has a save '" CARD_SAVE_NAME "' already")) << again.out;
    // The program finds the inserted save and loads it whole.
    std::string loaded = cardRun(root, "--card1 " + other.string(), "card_save", 0);
    EXPECT_TRUE(contains(loaded, "intact")) << loaded;

    // A damaged frame is named by check; insert refuses the card.
    Bytes damaged = readFile(card);
    // Flips one bit in the directory entry of block 1 and leaves the frame's checksum alone. That
    // is an XOR over the frame, so a single changed bit is bound to show.
    damaged[1 * FRAME + 20] ^= 0x01;
    fs::path broken = root.path / "broken.mcd";
    writeFile(broken, damaged);
    Tool check = mkcard({ "check", broken.string() });
    EXPECT_EQ(check.status, 1);
    EXPECT_TRUE(contains(check.out, "frame 1: checksum")) << check.out;
    EXPECT_EQ(mkcard({ "insert", broken.string(), save.string() }).status, 1);
    // A refused insert must not have written part of the save first.
    EXPECT_EQ(readFile(broken), damaged);
    fs::path shortCard = root.path / "short.mcd";
    writeFile(shortCard, Bytes(100, 0));
    Tool tooShort = mkcard({ "list", shortCard.string() });
    EXPECT_EQ(tooShort.status, 1);
    EXPECT_TRUE(contains(tooShort.out, "has 100 bytes")) << tooShort.out;
    EXPECT_EQ(mkcard({ "extract", card.string(), "NOPE", save.string() }).status, 1);
    // An unknown command gives 2, while a known command that cannot be carried out gives 1.
    EXPECT_EQ(mkcard({ "bogus" }).status, 2);
}

}
