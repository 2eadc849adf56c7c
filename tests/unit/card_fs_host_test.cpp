// The kernel's card file system on the host, over a card in memory: a
// directory a program damaged (chains that loop, lead into free blocks or
// off the card, bad checksums, wild sizes) costs the damaged saves, never a
// hang or a fault; frame failures fail the service; unformatted cards and
// misaligned transfers are refused. The guest source is pure C and
// compiles here unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace guest_card {
#include "../guest/rom/card-fs.c"
}

namespace {

using namespace guest_card;
using Bytes = std::vector<uint8_t>;

constexpr size_t FRAME = 128;

Bytes card;
int writesLeft; // frame writes that succeed before the card fails; -1: all

int readFrame(int slot, uint32_t frame, uint8_t* buffer)
{
    if (slot != 0 || frame >= 1024)
        return -1;
    memcpy(buffer, &card[frame * FRAME], FRAME);
    return 0;
}

int writeFrame(int slot, uint32_t frame, const uint8_t* buffer)
{
    if (slot != 0 || frame >= 1024 || writesLeft == 0)
        return -1;
    if (writesLeft > 0)
        writesLeft--;
    memcpy(&card[frame * FRAME], buffer, FRAME);
    return 0;
}

const CardFsIo io = { readFrame, writeFrame };

void seal(size_t frame)
{
    uint8_t value = 0;
    for (size_t i = 0; i < FRAME - 1; i++)
        value ^= card[frame * FRAME + i];
    card[frame * FRAME + FRAME - 1] = value;
}

void setEntry(size_t block, uint8_t state, uint32_t size, uint16_t next, const char* name)
{
    uint8_t* e = &card[block * FRAME];
    memset(e, 0, FRAME);
    e[0] = state;
    memcpy(e + 4, &size, 4);
    e[8] = static_cast<uint8_t>(next);
    e[9] = static_cast<uint8_t>(next >> 8);
    if (name)
        memcpy(e + 10, name, strlen(name));
    seal(block);
}

void freshCard()
{
    card.assign(1024 * FRAME, 0);
    card[0] = 'M';
    card[1] = 'C';
    seal(0);
    for (size_t b = 1; b < 16; b++)
        setEntry(b, 0xA0, 0, 0xFFFF, nullptr);
    writesLeft = -1;
    cardFsInit(&io);
}

int openFile(const char* name, uint32_t mode = 1) { return cardFsOpen(2, 0, name, mode); }

std::vector<std::string> listed()
{
    std::vector<std::string> names;
    CardDirEntry entry;
    for (CardDirEntry* e = cardFsFirst(0, "*", &entry); e && names.size() < 32; e = cardFsNext(&entry))
        names.push_back(std::string(e->name, strnlen(e->name, 20)));
    return names;
}

TEST(CardFsHost, DamagedDirectoriesCostOnlyTheirSaves)
{
    struct Case {
        const char* what;
        void (*damage)();
        int readBytes; // what reading the whole of "BADSAVE" gives (-1: it does not open)
    } cases[] = {
        { "a chain that loops", [] {
              setEntry(1, 0x51, 3 * 8192, 1, "BADSAVE");
              setEntry(2, 0x52, 0, 0, nullptr);
          }, 2 * 8192 },
        { "a link into a free block", [] { setEntry(1, 0x51, 2 * 8192, 4, "BADSAVE"); }, 8192 },
        { "a link off the card", [] { setEntry(1, 0x51, 2 * 8192, 0x20, "BADSAVE"); }, 8192 },
        { "a size past the card", [] { setEntry(1, 0x51, 0xFFFFFFF0u, 0xFFFF, "BADSAVE"); }, 8192 },
        { "a bad checksum", [] {
              setEntry(1, 0x51, 8192, 0xFFFF, "BADSAVE");
              card[1 * FRAME + 127] ^= 1;
          }, -1 },
        { "an unknown state", [] { setEntry(1, 0x77, 8192, 0xFFFF, "BADSAVE"); }, -1 },
    };
    for (const auto& c : cases) {
        freshCard();
        c.damage();
        setEntry(9, 0x51, 8192, 0xFFFF, "GOODSAVE");
        cardFsInit(&io);
        static uint8_t buffer[15 * 8192];
        int fd = openFile("BADSAVE");
        int got = fd < 0 ? -1 : cardFsRead(fd, buffer, sizeof buffer);
        cardFsClose(2);
        EXPECT_EQ(got, c.readBytes) << c.what;
        // The sound save is listed and read whole, a new save avoids the
        // damaged blocks, and erasing the damaged one ends.
        std::vector<std::string> names = listed();
        EXPECT_NE(std::find(names.begin(), names.end(), "GOODSAVE"), names.end()) << c.what;
        ASSERT_EQ(openFile("GOODSAVE"), 2) << c.what;
        EXPECT_EQ(cardFsRead(2, buffer, sizeof buffer), 8192) << c.what;
        cardFsClose(2);
        ASSERT_EQ(openFile("NEWSAVE", 0x0200 | 2 << 16), 2) << c.what;
        for (size_t b : { size_t { 1 }, size_t { 9 } })
            EXPECT_NE(std::string(reinterpret_cast<char*>(&card[b * FRAME + 10])), "NEWSAVE") << c.what;
        cardFsClose(2);
        cardFsErase(0, "BADSAVE");
        EXPECT_EQ(openFile("GOODSAVE"), 2) << c.what;
        cardFsClose(2);
    }
}

TEST(CardFsHost, ServicesRefuseWhatTheCardCannotDo)
{
    freshCard();
    card[0] = 'X';
    cardFsInit(&io);
    EXPECT_EQ(openFile("ANY", 0x0200 | 1 << 16), -1) << "unformatted";
    CardDirEntry entry;
    EXPECT_EQ(cardFsFirst(0, "*", &entry), nullptr);
    EXPECT_EQ(cardFsOpen(2, 1, "ANY", 1), -1) << "a slot without card";

    freshCard();
    EXPECT_EQ(openFile("BIG", 0x0200 | 16 << 16), -1) << "more blocks than the card";
    EXPECT_EQ(openFile("NONE", 0x0200), -1) << "no blocks";
    EXPECT_EQ(openFile("BAD*NAME", 0x0200 | 1 << 16), -1);
    ASSERT_EQ(openFile("SAVE", 0x0200 | 1 << 16), 2);
    static uint8_t buffer[8192];
    EXPECT_EQ(cardFsRead(2, buffer, 100), -1) << "not whole frames";
    EXPECT_EQ(cardFsSeek(2, 64, 0), 64);
    EXPECT_EQ(cardFsRead(2, buffer, 128), -1) << "not at a frame";
    EXPECT_EQ(cardFsSeek(2, -128, 1), -1);
    EXPECT_EQ(cardFsSeek(2, 8192 - 128, 0), 8192 - 128);
    EXPECT_EQ(cardFsWrite(2, buffer, 256), 128) << "up to the end";
    EXPECT_EQ(cardFsWrite(2, buffer, 128), -1) << "past the end";
    EXPECT_EQ(cardFsRead(2, buffer, 128), 0) << "at the end";
    cardFsClose(2);

    // A card that stops taking frames in the middle of a create: the save
    // does not appear, and its blocks stay free once the directory is read
    // again.
    writesLeft = 1;
    EXPECT_EQ(cardFsOpen(3, 0, "HALF", 0x0200 | 3 << 16), -1);
    writesLeft = -1;
    cardFsInit(&io);
    std::vector<std::string> names = listed();
    EXPECT_EQ(names, std::vector<std::string> { "SAVE" });
}

}
