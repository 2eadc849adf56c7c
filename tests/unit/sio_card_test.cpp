// The memory cards behind the serial port: the byte protocol as exchanges
// through the port (answers and acknowledges), the card file as the host
// holds it (created, refused, locked, written in place), and the options.
#include "sio_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "app/settings.h"
#include "sio/card.h"
#include "support/temp_root.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// FRAME times FRAMES is 128 * 1024 = 131072 bytes, the exact size on which the short and the long
// file below are refused.
constexpr size_t FRAME = 128;
constexpr size_t FRAMES = 1024;

// Over the first 127 bytes of a frame this XOR gives what byte 127 must hold, so a case can spoil
// one field and still carry a good checksum.
uint8_t xorOf(const uint8_t* bytes, size_t count)
{
    uint8_t value = 0;
    for (size_t i = 0; i < count; i++)
        value ^= bytes[i];
    return value;
}

// A formatted card as the layout describes it: "MC" header, 15 free
// directory frames, an empty broken-frame list, 0xFF-filled frames to 62,
// the header again at 63; the save blocks hold a pattern of their frame.
Bytes formattedCard()
{
    Bytes card(FRAME * FRAMES, 0);
    card[0] = 'M';
    card[1] = 'C';
    card[127] = 'M' ^ 'C';
    for (size_t f = 1; f < 16; f++) {
        uint8_t* frame = &card[f * FRAME];
        frame[0] = 0xA0;
        // The two 0xFF cancel in the XOR, which leaves the checksum equal to byte 0, 0xA0.
        frame[8] = frame[9] = 0xFF;
        frame[127] = 0xA0;
    }
    for (size_t f = 16; f < 36; f++)
        memset(&card[f * FRAME], 0xFF, 4);
    memset(&card[36 * FRAME], 0xFF, 27 * FRAME);
    memcpy(&card[63 * FRAME], &card[0], FRAME);
    // The low eight bits of f * 5 + i make neighbouring frames differ: frame 0x80 starts with
    // 0x80, frame 0x81 with 0x85, so a read of the wrong neighbour shows at once.
    for (size_t f = 64; f < FRAMES; f++)
        for (size_t i = 0; i < FRAME; i++)
            card[f * FRAME + i] = static_cast<uint8_t>(f * 5 + i);
    return card;
}

Bytes readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One byte sent, the answer expected, and whether the card acknowledges it.
struct Exchange {
    uint8_t sent;
    uint8_t answer;
    bool ack;
};
using Exchanges = std::vector<Exchange>;

void add(Exchanges& list, std::initializer_list<Exchange> more) { list.insert(list.end(), more); }

// Builds the talk for reading one frame out of the given image; flag is the answer due to the
// command byte. A good frame takes 141 exchanges: 8 up to the second 0x5D, 2 that repeat the frame
// number, 128 of data, then checksum, end byte and one byte past the end.
Exchanges readExchanges(const Bytes& card, uint16_t frame, uint8_t flag)
{
    uint8_t high = static_cast<uint8_t>(frame >> 8), low = static_cast<uint8_t>(frame);
    Exchanges list { { 0x81, 0xFF, true }, { 0x52, flag, true }, { 0x00, 0x5A, true }, { 0x00, 0x5D, true },
                     { high, 0x00, true }, { low, 0x00, true }, { 0x00, 0x5C, true }, { 0x00, 0x5D, true } };
    // 0x3FF is 1023, the last frame. Past it the card gives 0xFF twice where the frame number
    // would come back, the second time without an acknowledge; the third byte meets a card that
    // has finished.
    if (frame > 0x3FF) {
        add(list, { { 0x00, 0xFF, true }, { 0x00, 0xFF, false }, { 0x00, 0xFF, false } });
        return list;
    }
    add(list, { { 0x00, high, true }, { 0x00, low, true } });
    // The checksum covers the frame number as well as the data: for frame 0x123 it starts as 0x01
    // ^ 0x23 = 0x22.
    uint8_t checksum = high ^ low;
    for (size_t i = 0; i < FRAME; i++) {
        uint8_t data = card[frame * FRAME + i];
        checksum ^= data;
        list.push_back({ 0x00, data, true });
    }
    add(list, { { 0x00, checksum, true }, { 0x00, 0x47, false }, { 0x00, 0xFF, false } });
    return list;
}

// Builds the talk for writing one frame. checksumError is XORed into the checksum sent, so 0 sends
// a good one and 0x01 flips its lowest bit. end is the last answer due: 0x47 for a write done,
// 0x4E for a bad checksum, 0xFF for a bad frame or a file that refuses the data.
Exchanges writeExchanges(uint16_t frame, const Bytes& data, uint8_t flag, int checksumError, uint8_t end)
{
    uint8_t high = static_cast<uint8_t>(frame >> 8), low = static_cast<uint8_t>(frame);
    Exchanges list { { 0x81, 0xFF, true }, { 0x57, flag, true }, { 0x00, 0x5A, true }, { 0x00, 0x5D, true },
                     { high, 0x00, true }, { low, high, true } };
    // The card answers each byte with the one sent before it, so the expected answer trails by
    // one: the first data byte gets low back, and the checksum byte gets the last data byte.
    uint8_t previous = low;
    uint8_t checksum = high ^ low;
    for (uint8_t byte : data) {
        list.push_back({ byte, previous, true });
        previous = byte;
        checksum ^= byte;
    }
    list.push_back({ static_cast<uint8_t>(checksum ^ checksumError), previous, true });
    add(list, { { 0x00, 0x5C, true }, { 0x00, 0x5D, true }, { 0x00, end, false } });
    return list;
}

// Seed 0x5A gives 0x5A, 0x59, 0x5C and so on. The result must differ from what the card holds in
// the frame written, or a lost write would go unseen.
Bytes newFrame(uint8_t seed)
{
    Bytes data(FRAME);
    for (size_t i = 0; i < FRAME; i++)
        data[i] = static_cast<uint8_t>(seed ^ (i * 3));
    return data;
}

// Puts a formatted card file in the first slot before the port comes up. original is the reference
// that reads and file contents are compared with.
struct CardTest : SioTest {
    fs::path cardPath;
    Bytes original = formattedCard();

    void SetUp() override
    {
        cardPath = root / "slot1.mcd";
        writeFile(cardPath, original);
        settings = RunSettings {};
        // settings keeps only a pointer, so cardPath has to stay alive and unchanged while the
        // port is up. It is set before SioTest::SetUp so that the port comes up with this card.
        settings.card1 = cardPath.c_str();
        SioTest::SetUp();
    }

    void TearDown() override
    {
        // The port goes first, then the settings, so that no pointer into this fixture's cardPath
        // is left for the next test.
        SioTest::TearDown();
        settings = RunSettings {};
    }

    // Each byte through the port with the acknowledge interrupt enabled: the
    // answer read, and whether the acknowledge raised status bit 9 and
    // interrupt 7; then bit 9 cleared by control bit 4. The select is
    // dropped at the end.
    static void exchange(const Exchanges& list, uint16_t slotBit = 0)
    {
        usualRate();
        // 0x1003 is bit 0 for the transmitter, bit 1 for the select and bit 12 for the acknowledge
        // interrupt; a slotBit of 0x2000 adds bit 13, which picks the second slot.
        wr16(SIO_CTRL, static_cast<uint16_t>(0x1003 | slotBit));
        for (size_t i = 0; i < list.size(); i++) {
            cpu->istat = 0;
            uint8_t answer = transfer(list[i].sent);
            bool ack = (status() & SIO_STAT_IRQ) != 0;
            EXPECT_EQ(answer, list[i].answer) << "byte " << i << " sent " << int(list[i].sent);
            EXPECT_EQ(ack, list[i].ack) << "byte " << i;
            EXPECT_EQ(cpu->istat == IRQ_SIO, list[i].ack) << "byte " << i;
            // Bit 4 is added and the select stays on: dropping bit 1 here would cut the transfer
            // short after every byte.
            wr16(SIO_CTRL, static_cast<uint16_t>(0x1013 | slotBit));
            EXPECT_EQ(status() & SIO_STAT_IRQ, 0) << "byte " << i;
        }
        wr16(SIO_CTRL, 0x0000);
    }
};

TEST_F(CardTest, ReadAFrame)
{
    // Frame 0x123 travels as 0x01 and 0x23 and lies at offset 0x9180 of the file. The second read
    // still expects CARD_FLAG_NEW, because reading does not clear the flag.
    exchange(readExchanges(original, 0x123, CARD_FLAG_NEW));
    exchange(readExchanges(original, 0x000, CARD_FLAG_NEW));
    EXPECT_TRUE(contains(sioLog(), "[MCD0] read frame 123\n"));
}

TEST_F(CardTest, ReadPastTheCardAnswersFFFFAndEnds)
{
    exchange(readExchanges(original, 0x400, CARD_FLAG_NEW));
    exchange(readExchanges(original, 0xFFFF, CARD_FLAG_NEW));
    EXPECT_TRUE(contains(sioLog(), "[MCD0] read frame 0400: bad frame\n"));
}

// The flag's bit 3 goes with the first good write, and the frame is in the
// file, at its offset, when the end byte is answered.
TEST_F(CardTest, WriteAFrameClearsTheNewCardFlag)
{
    Bytes data = newFrame(0x5A);
    // The command byte still gets CARD_FLAG_NEW here, since the flag is answered before the write
    // it belongs to has been done.
    exchange(writeExchanges(0x3F, data, CARD_FLAG_NEW, 0, 0x47));
    Bytes expected = original;
    memcpy(&expected[0x3F * FRAME], data.data(), FRAME);
    EXPECT_EQ(readFile(cardPath), expected);
    exchange(readExchanges(expected, 0x3F, 0x00));
    Bytes more = newFrame(0x77);
    exchange(writeExchanges(0x3FF, more, 0x00, 0, 0x47));
    memcpy(&expected[0x3FF * FRAME], more.data(), FRAME);
    EXPECT_EQ(readFile(cardPath), expected);
}

TEST_F(CardTest, BadChecksumAndBadFrameWriteNothing)
{
    // All data bytes are exchanged as in a good write, and only the end byte tells the failure.
    // Cut to ten bits, 0x1234 would be the good frame 0x234, so it shows that the whole number is
    // checked.
    exchange(writeExchanges(0x40, newFrame(1), CARD_FLAG_NEW, 0x01, 0x4E));
    exchange(writeExchanges(0x400, newFrame(2), CARD_FLAG_NEW, 0, 0xFF));
    exchange(writeExchanges(0x1234, newFrame(3), CARD_FLAG_NEW, 0, 0xFF));
    EXPECT_EQ(readFile(cardPath), original);
    // Neither cleared the flag.
    exchange(readExchanges(original, 0x40, CARD_FLAG_NEW));
    std::string log = sioLog();
    EXPECT_TRUE(contains(log, "[MCD0] write frame 040: bad checksum")) << log;
    EXPECT_TRUE(contains(log, "[MCD0] write frame 0400: bad frame")) << log;
}

TEST_F(CardTest, IdCommand)
{
    // The answers 04 00 00 80 make 0x0400 and 0x0080, the values of FRAMES and FRAME. The last of
    // them comes without an acknowledge, and a byte sent after it gets 0xFF.
    exchange({ { 0x81, 0xFF, true }, { 0x53, 0x08, true }, { 0x00, 0x5A, true }, { 0x00, 0x5D, true },
               { 0x00, 0x5C, true }, { 0x00, 0x5D, true }, { 0x00, 0x04, true }, { 0x00, 0x00, true },
               { 0x00, 0x00, true }, { 0x00, 0x80, false }, { 0x00, 0xFF, false } });
}

TEST_F(CardTest, UnknownCommandEndsAfterTheFlag)
{
    exchange({ { 0x81, 0xFF, true }, { 0x42, 0x08, false }, { 0x00, 0xFF, false } });
    EXPECT_TRUE(contains(sioLog(), "[MCD0] unknown command 42"));
}

// Slot 2 has no card: nothing acknowledges, so no interrupt; the pad of the
// slot still answers its own address.
TEST_F(CardTest, NoCardAnswersNothing)
{
    EXPECT_EQ(sio->cards[1], nullptr);
    exchange({ { 0x81, 0xFF, false }, { 0x52, 0xFF, false }, { 0x00, 0xFF, false } }, 0x2000);
    exchange({ { 0x01, 0x00, true }, { 0x42, 0x41, true } }, 0x2000);
    EXPECT_TRUE(contains(sioLog(), "[MCD1] no memory card in the slot\n"));
}

// A card transfer leaves the pad protocol as it was.
TEST_F(CardTest, PadAfterACardTransfer)
{
    exchange(readExchanges(original, 0x10, CARD_FLAG_NEW));
    padPollKeys([](PlatformKey) { return false; });
    exchange({ { 0x01, 0x00, true }, { 0x42, 0x41, true }, { 0x00, 0x5A, true }, { 0x00, 0xFF, true },
               { 0x00, 0xFF, true } });
}

// A deselect in the middle of a read starts the next transfer afresh.
TEST_F(CardTest, DeselectCutsATransferShort)
{
    Exchanges list = readExchanges(original, 0x80, CARD_FLAG_NEW);
    // Twenty exchanges are the 10 before the data and 10 data bytes; exchange then drops the
    // select. Frame 0x81 is read next because its data differ from those of 0x80, so left-over
    // bytes would show.
    list.resize(20);
    exchange(list);
    exchange(readExchanges(original, 0x81, CARD_FLAG_NEW));
}

// The disk refuses the frame (a full disk): the write ends as on a broken
// card, and neither the card nor the file changes.
TEST_F(CardTest, AFrameTheFileRefusesFailsTheWrite)
{
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    // The copy keeps the card's open file alive while dup2 puts /dev/full, where every write fails
    // with ENOSPC, under the descriptor number the card writes to.
    int kept = dup(sio->cards[0]->fd);
    ASSERT_GE(dup2(full, sio->cards[0]->fd), 0);
    close(full);
    exchange(writeExchanges(0x41, newFrame(9), CARD_FLAG_NEW, 0, 0xFF));
    ASSERT_GE(dup2(kept, sio->cards[0]->fd), 0);
    close(kept);
    EXPECT_EQ(readFile(cardPath), original);
    exchange(readExchanges(original, 0x41, CARD_FLAG_NEW));
    EXPECT_TRUE(contains(sioLog(), "[MCD0] frame 041 not written")) << sioLog();
}

// Files that cannot be cards: each is refused with its reason and left as
// it was.
TEST(CardFile, BadFilesAreRefusedAndUntouched)
{
    TempRoot root;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* reason;
    };
    Bytes card = formattedCard();
    // Makes a builder that writes the good card with one byte changed and the checksum left alone.
    // card is captured by reference, as it outlives the cases; at and value are copied, as they
    // are gone when the builder runs.
    auto damaged = [&](size_t at, uint8_t value) {
        return [&card, at, value](const fs::path& path) {
            Bytes copy = card;
            copy[at] = value;
            writeFile(path, copy);
        };
    };
    // Each reason is only a part of the message. The no-mc case also fixes the order of the
    // checks: 'X' at byte 1 spoils the header's checksum too, yet the absence of "MC" is what gets
    // reported.
    const Case cases[] = {
        { "directory", [](const fs::path& p) { fs::create_directory(p); }, "is a directory" },
        { "fifo", [](const fs::path& p) { mkfifo(p.c_str(), 0644); }, "is not a regular file" },
        { "readonly",
          [&card](const fs::path& p) {
              writeFile(p, card);
              chmod(p.c_str(), 0444);
          },
          "is read-only" },
        { "short", [&card](const fs::path& p) { writeFile(p, Bytes(card.begin(), card.end() - 1)); },
          "has 131071 bytes, a card file has 131072" },
        { "long",
          [&card](const fs::path& p) {
              Bytes longer = card;
              longer.push_back(0);
              writeFile(p, longer);
          },
          "has 131073 bytes" },
        { "empty", [](const fs::path& p) { writeFile(p, {}); }, "has 0 bytes" },
        { "no-mc", damaged(1, 'X'), "damaged directory (no \"MC\"" },
        { "header-sum", damaged(127, 0x00), "header frame's checksum" },
        { "entry-sum", damaged(3 * FRAME + 127, 0x00), "directory frame 3: its checksum" },
        { "entry-state",
          [&card](const fs::path& p) {
              Bytes copy = card;
              copy[5 * FRAME] = 0x42;
              // The checksum is made good again, so the state 0x42 is the only thing wrong;
              // otherwise the case would end like entry-sum.
              copy[5 * FRAME + 127] = xorOf(&copy[5 * FRAME], 127);
              writeFile(p, copy);
          },
          "directory frame 5: its allocation state" },
        { "entry-next",
          [&card](const fs::path& p) {
              Bytes copy = card;
              copy[7 * FRAME] = 0x51;
              // Bytes 8 and 9 hold the link, low byte first. Counted from 0 the fifteen blocks end
              // at 14, so 15 is the first number out of range.
              copy[7 * FRAME + 8] = 15;
              copy[7 * FRAME + 9] = 0;
              copy[7 * FRAME + 127] = xorOf(&copy[7 * FRAME], 127);
              writeFile(p, copy);
          },
          "directory frame 7: its next block" },
    };
    for (const Case& c : cases) {
        fs::path path = root.path / c.name;
        c.make(path);
        struct stat before;
        ASSERT_EQ(lstat(path.c_str(), &before), 0) << c.name;
        // Only a regular file is read: opening a fifo that has no writer would wait forever.
        Bytes content = fs::is_regular_file(path) ? readFile(path) : Bytes {};
        const char* reason = nullptr;
        // Creation is allowed here, so each case also shows that a path which exists but is no
        // card is refused and not formatted afresh.
        ps1CARD* opened = cardOpen(0, path.c_str(), true, &reason);
        EXPECT_EQ(opened, nullptr) << c.name;
        cardClose(opened);
        ASSERT_NE(reason, nullptr) << c.name;
        EXPECT_TRUE(contains(reason, c.reason)) << c.name << ": " << reason;
        struct stat after;
        ASSERT_EQ(lstat(path.c_str(), &after), 0) << c.name;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.name;
        if (fs::is_regular_file(path)) {
            EXPECT_EQ(readFile(path), content) << c.name;
        }
    }
    // Nothing was left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(root.path), fs::directory_iterator {}),
              static_cast<long>(std::size(cases)) + 1);
}

TEST(CardFile, AMissingFileIsCreatedFormattedOnlyWhenAsked)
{
    TempRoot root;
    fs::path path = root.path / "new.mcd";
    const char* reason = nullptr;
    EXPECT_EQ(cardOpen(0, path.c_str(), false, &reason), nullptr);
    EXPECT_TRUE(contains(reason, "cannot be opened: No such file")) << reason;
    EXPECT_FALSE(fs::exists(path));
    ps1CARD* card = cardOpen(0, path.c_str(), true, &reason);
    ASSERT_NE(card, nullptr) << reason;
    cardClose(card);
    Bytes expected = formattedCard();
    // A new card has zeros instead of the pattern in its save blocks, from byte 64 * 128 = 8192 to
    // the end.
    std::fill(expected.begin() + 64 * FRAME, expected.end(), 0);
    EXPECT_EQ(readFile(path), expected);
    EXPECT_EQ(std::distance(fs::directory_iterator(root.path), fs::directory_iterator {}), 2);
    fs::path nowhere = root.path / "missing-dir" / "card.mcd";
    EXPECT_EQ(cardOpen(0, nowhere.c_str(), true, &reason), nullptr);
    EXPECT_TRUE(contains(reason, "cannot be created")) << reason;
}

// The lock is the file's: a second opening, even in this process, is refused
// while the first holds it, and allowed once it is closed.
TEST(CardFile, ASecondOpeningOfALockedCardIsRefused)
{
    TempRoot root;
    fs::path path = root.path / "shared.mcd";
    writeFile(path, formattedCard());
    const char* reason = nullptr;
    ps1CARD* first = cardOpen(0, path.c_str(), false, &reason);
    ASSERT_NE(first, nullptr) << reason;
    ps1CARD* second = cardOpen(1, path.c_str(), false, &reason);
    EXPECT_EQ(second, nullptr);
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(contains(reason, "is in use by another run")) << reason;
    cardClose(second);
    cardClose(first);
    second = cardOpen(1, path.c_str(), false, &reason);
    EXPECT_NE(second, nullptr) << reason;
    cardClose(second);
}

TEST(CardFile, TheDefaultCardAndTheOptions)
{
    TempRoot root;
    settings = RunSettings {};
    ps1CARD* cards[CARD_SLOTS];
    cardInit(cards);
    EXPECT_NE(cards[0], nullptr);
    EXPECT_EQ(cards[1], nullptr);
    cardTerm(cards);
    EXPECT_EQ(fs::file_size(root.path / "cards" / "card1.mcd"), static_cast<uintmax_t>(CARD_SIZE));

    fs::path second = root.path / "two.mcd";
    settings.card2 = second.c_str();
    // noCards wins over a named card: both slots stay empty and two.mcd is not even created, so
    // there is nothing to hand to cardTerm.
    settings.noCards = true;
    cardInit(cards);
    EXPECT_EQ(cards[0], nullptr);
    EXPECT_EQ(cards[1], nullptr);
    EXPECT_FALSE(fs::exists(second));
    settings.noCards = false;
    cardInit(cards);
    EXPECT_NE(cards[0], nullptr);
    EXPECT_NE(cards[1], nullptr);
    cardTerm(cards);
    // One file for both slots is the first slot's.
    fs::path first = root.path / "cards" / "card1.mcd";
    settings.card2 = first.c_str();
    // The first slot takes the file and its lock, so the second comes out empty.
    cardInit(cards);
    EXPECT_NE(cards[0], nullptr);
    EXPECT_EQ(cards[1], nullptr);
    cardTerm(cards);
    // settings still points into the local path first, so it is reset before that goes.
    settings = RunSettings {};

    // An empty file name is an error just as an absent one is. For an error only the result is
    // compared.
    struct Case {
        std::vector<const char*> texts;
        SettingsResult result;
        const char* card1;
        const char* card2;
        bool noCards;
    } cases[] = {
        { { "--card1", "a.mcd", "x.exe" }, SETTINGS_OK, "a.mcd", nullptr, false },
        { { "--card2", "b.mcd", "--card1", "a.mcd" }, SETTINGS_OK, "a.mcd", "b.mcd", false },
        { { "--no-cards" }, SETTINGS_OK, nullptr, nullptr, true },
        { { "--card1" }, SETTINGS_ERROR, nullptr, nullptr, false },
        { { "--card2", "" }, SETTINGS_ERROR, nullptr, nullptr, false },
    };
    for (const Case& c : cases) {
        RunSettings out;
        int used = 0;
        char error[SETTINGS_ERROR_SIZE];
        SettingsResult result = settingsParse(static_cast<int>(c.texts.size()), const_cast<char* const*>(c.texts.data()),
                                              &out, &used, error);
        EXPECT_EQ(result, c.result) << c.texts[0];
        if (result != SETTINGS_OK)
            continue;
        EXPECT_STREQ(out.card1 ? out.card1 : "-", c.card1 ? c.card1 : "-");
        EXPECT_STREQ(out.card2 ? out.card2 : "-", c.card2 ? c.card2 : "-");
        EXPECT_EQ(out.noCards, c.noCards);
    }
    EXPECT_TRUE(contains(settingsUsage(), "--card1 FILE"));
    EXPECT_TRUE(contains(settingsUsage(), "--no-cards"));
}

}

namespace {

// The port's acknowledge interrupt: with control bit 12 an acknowledged
// answer sets status bit 9 and raises interrupt 7, and control bit 4 clears
// bit 9; without bit 12, or without an acknowledge, neither happens. The
// acknowledge input (bit 7) shows only the answer to the last byte.
TEST_F(CardTest, AcknowledgeInterruptFollowsControlBit12)
{
    // In the first two rows the pad of slot 1 acknowledges, and bit 12 decides whether bit 7 stays
    // (0x0080) or has turned into the interrupt (0x0000). In the last two, bit 13 picks slot 2,
    // which has no card.
    struct Case {
        uint16_t control;
        uint8_t address; // 0x01 the pad answers, 0x81 the card of slot 2 does not
        bool interrupt;
        uint16_t dsr;
    } cases[] = {
        { 0x1003, 0x01, true, 0x0000 },
        { 0x0003, 0x01, false, 0x0080 },
        { 0x3003, 0x81, false, 0x0000 },
        { 0x2003, 0x81, false, 0x0000 },
    };
    usualRate();
    for (const Case& c : cases) {
        wr16(SIO_CTRL, 0x0000);
        wr16(SIO_CTRL, 0x0010);
        cpu->istat = 0;
        wr16(SIO_CTRL, c.control);
        transfer(c.address);
        EXPECT_EQ((status() & SIO_STAT_IRQ) != 0, c.interrupt) << std::hex << c.control;
        EXPECT_EQ(cpu->istat == IRQ_SIO, c.interrupt) << std::hex << c.control;
        EXPECT_EQ(status() & SIO_STAT_DSR, c.dsr) << std::hex << c.control;
        wr16(SIO_CTRL, static_cast<uint16_t>(c.control | 0x0010));
        EXPECT_EQ(status() & SIO_STAT_IRQ, 0) << std::hex << c.control;
    }
    // An answer without acknowledge takes back the last one's bit 7.
    wr16(SIO_CTRL, 0x0003);
    transfer(0x01);
    ASSERT_EQ(status() & SIO_STAT_DSR, SIO_STAT_DSR);
    wr16(SIO_CTRL, 0x0000);
    wr16(SIO_CTRL, 0x2003);
    transfer(0x81);
    EXPECT_EQ(status() & SIO_STAT_DSR, 0);
}

}
