// The disc image reader over small synthetic image sets: cue parsing, track
// location, position arithmetic, sector and audio reads, missing files.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/settings.h"

#include "cdu/iso.h"
#include "support/temp_root.h"

namespace {

// Four sectors are enough for the read tests. The sheets name positions such as 135000, far past
// the image, because the table and locate tests never read there.
constexpr int SECTORS = 4;

// Sector n: sync field, header n / n / n, then bytes n + i; its subchannel
// block carries n at every byte.
std::string makeImage(int sectors)
{
    // Byte layout of one sector: 0 to 11 sync, 12 to 14 the marked header, 15 the mode, 16 onward
    // the pattern.
    std::string image;
    for (int n = 0; n < sectors; n++) {
        std::string sector(ISO_SECTOR_SIZE, '\0');
        // Bytes 0 and 11 stay zero from the string's fill, and the loop sets 1 to 10, which gives
        // the sync field 00, ten times FF, 00.
        sector[0] = 0;
        for (int i = 1; i < 11; i++)
            sector[i] = '\xFF';
        // The high digit names the header byte and the low digit the sector, so one value
        // identifies both: 0x22 can only be byte 13 of sector 2.
        sector[12] = static_cast<char>(0x10 + n);
        sector[13] = static_cast<char>(0x20 + n);
        sector[14] = static_cast<char>(0x30 + n);
        sector[15] = 2;
        // The sum is cut to eight bits, so the pattern repeats after 256 bytes. Byte 128 of sector
        // 2 is 130, a value with its top bit set, which the audio test needs for negative samples.
        for (int i = 16; i < ISO_SECTOR_SIZE; i++)
            sector[i] = static_cast<char>(n + i);
        image += sector;
    }
    return image;
}

// Byte i of block n is n * 16 + i, cut to eight bits. Block 2 therefore starts with 32, and its
// byte 13 is 45; the subchannel tests work out their expected values from this.
std::string makeSub(int sectors)
{
    std::string sub;
    for (int n = 0; n < sectors; n++)
        for (int i = 0; i < ISO_SUB_SIZE; i++)
            sub += static_cast<char>(n * 16 + i);
    return sub;
}

// At 75 sectors a second, 30:00:00 is 30 * 60 * 75 = 135000 and 30:02:00 is 135150, so track 2 has
// a pregap of 150 sectors. Track 1 has no INDEX 00. No x.bin is written: these tests read the
// image under disc/ whatever FILE says.
const char* const TWO_TRACKS = "FILE \"x.bin\" BINARY\n"
                               "  TRACK 01 MODE2/2352\n"
                               "    INDEX 01 00:00:00\n"
                               "  TRACK 02 AUDIO\n"
                               "    INDEX 00 30:00:00\n"
                               "    INDEX 01 30:02:00\n";

// Fixture for the default image set, opened without settings.cd. Tests write the files first and
// open afterwards, since the sheet is parsed by isoOpen.
struct IsoTest : ::testing::Test {
    TempRoot root;

    void TearDown() override
    {
        // Tests that loop over cases close the last disc themselves; the guard relies on iso being
        // null after that.
        if (iso)
            isoClose();
    }
    // The flags choose what gets written and remove nothing. A case that wants a file absent must
    // clear the directory first, or the file of an earlier case is still found.
    void writeSet(const std::string& cue, bool image = true, bool sub = true)
    {
        if (image)
            root.write("disc/sces-00867-2.img", makeImage(SECTORS));
        if (sub)
            root.write("disc/sces-00867-2.sub", makeSub(SECTORS));
        root.write("disc/sces-00867-2.cue", cue);
    }
    // A failing ASSERT in a helper returns from the helper alone, so the calling test carries on
    // after it.
    void open() { ASSERT_EQ(isoOpen(), 0); }
};

TEST_F(IsoTest, TwoTrackSheetFillsTheTableAndLocates)
{
    writeSet(TWO_TRACKS);
    open();
    EXPECT_EQ(iso->lastTrack, 2);
    // Track 1's missing INDEX 00 reads as 0, the same value as a real start at sector 0.
    EXPECT_EQ(iso->indexTable[1][0], 0);
    EXPECT_EQ(iso->indexTable[1][1], 0);
    EXPECT_EQ(iso->indexTable[2][0], 135000);
    EXPECT_EQ(iso->indexTable[2][1], 135150);
    // The arguments are BCD disc time, which runs 150 sectors ahead of image positions: 30:02:00
    // is 135150, less 150 gives 135000, the first sector of track 2's pregap and so index 0.
    isoSetloc(0x30, 0x02, 0x00);
    EXPECT_EQ(iso->readPosition, 135000);
    EXPECT_EQ(iso->playPosition, 135000);
    EXPECT_EQ(iso->currentTrack, 2);
    EXPECT_EQ(iso->currentIndex, 0);
    // The minute is stored decoded: 0x30 becomes 30, not 48.
    EXPECT_EQ(iso->setlocMinute, 30);
    EXPECT_EQ(iso->setlocSecond, 2);
}

// The sectors sit on both sides of each boundary: 134999 and 135000 around the start of the
// pregap, 135149 and 135150 around INDEX 01.
TEST_F(IsoTest, LocateFollowsTheTable)
{
    struct Case {
        const char* cue;
        int32_t sector, track, index;
    } cases[] = {
        { TWO_TRACKS, 0, 1, 1 },
        { TWO_TRACKS, 134999, 1, 1 },
        { TWO_TRACKS, 135000, 2, 0 },
        { TWO_TRACKS, 135149, 2, 0 },
        { TWO_TRACKS, 135150, 2, 1 },
        // Without track 2's INDEX 00 it has no pregap: sector 10 stays in track 1.
        { "TRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 30:02:00\n", 10, 1, 1 },
        { "TRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 30:02:00\n", 135149, 1, 1 },
        { "TRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 30:02:00\n", 135150, 2, 1 },
        // No sheet entries at all: track 0, index 1.
        { "", 5000, 0, 1 },
    };
    for (const Case& c : cases) {
        // The sheet is rewritten and opened again for each case because the track table is filled
        // at open.
        writeSet(c.cue);
        open();
        // The lookup works from the table alone, so positions far beyond the four-sector image are
        // valid input here.
        isoLocate(c.sector);
        EXPECT_EQ(iso->currentTrack, c.track) << c.cue << " @" << c.sector;
        EXPECT_EQ(iso->currentIndex, c.index) << c.cue << " @" << c.sector;
        isoClose();
    }
}

// A case checks one table entry: the one its sheet sets, or the one a bad line would have hit.
// With two entries a track, index 99 of track 1 would land at 1 * 2 + 99 = 101, which is entry 1
// of track 50.
TEST_F(IsoTest, MalformedSheetsStayInsideTheTable)
{
    struct Case {
        const char* name;
        std::string cue;
        // The last TRACK line that was accepted; rejected numbers leave it as it was, and it is 0
        // when there was none.
        int lastTrack;
        int track, entry;
        // 0 stands for an entry no line has set. The bad times are picked so that accepting them
        // would give something else: 00:99:00 would be 7425. The overflowing numbers are 2^32 plus
        // a small value, so a 32-bit wrap would turn 4294967298 into track 2 and be noticed.
        int32_t value;
    } cases[] = {
        { "last line without line feed", "TRACK 03 AUDIO\nINDEX 01 00:00:10", 3, 3, 1, 0 },
        { "index 02 leaves the next track alone", "TRACK 03 AUDIO\nINDEX 02 00:00:10\n", 3, 4, 0, 0 },
        { "index 99 of track 1 leaves track 50 alone", "TRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 99 00:00:10\n", 1, 50,
          1, 0 },
        { "index 02 leaves the track's own entries", "TRACK 03 AUDIO\nINDEX 01 00:00:04\nINDEX 02 00:00:10\n", 3, 3, 1,
          4 },
        { "seconds of 99 ignored", "TRACK 02 AUDIO\nINDEX 01 00:99:00\n", 2, 2, 1, 0 },
        { "seconds of 60 ignored", "TRACK 02 AUDIO\nINDEX 01 00:60:00\n", 2, 2, 1, 0 },
        { "frames of 75 ignored", "TRACK 02 AUDIO\nINDEX 01 00:00:75\n", 2, 2, 1, 0 },
        { "00:99:99 ignored", "TRACK 02 AUDIO\nINDEX 01 00:99:99\n", 2, 2, 1, 0 },
        { "the last second and frame taken", "TRACK 02 AUDIO\nINDEX 01 01:59:74\n", 2, 2, 1, (60 + 59) * 75 + 74 },
        // The INDEX lines of a rejected TRACK do not overwrite the previous track.
        { "track above 99 ignored with its index", "TRACK 05 AUDIO\nINDEX 01 00:00:02\nTRACK 100 AUDIO\nINDEX 01 00:00:07\n", 5, 5, 1, 2 },
        { "negative track ignored with its index", "TRACK 05 AUDIO\nTRACK -1 AUDIO\nINDEX 01 00:00:08\n", 5, 5, 1, 0 },
        { "overflowing track does not wrap", "TRACK 01 AUDIO\nTRACK 4294967298 AUDIO\nINDEX 01 00:00:08\n", 1, 2, 1, 0 },
        { "overflowing track leaves track 1", "TRACK 01 AUDIO\nINDEX 01 00:00:03\nTRACK 4294967298 AUDIO\nINDEX 01 00:00:08\n", 1, 1, 1, 3 },
        { "a valid track after a rejected one", "TRACK 05 AUDIO\nTRACK 999 AUDIO\nINDEX 01 00:00:08\nTRACK 06 AUDIO\nINDEX 01 00:00:09\n", 6, 6, 1, 9 },
        { "track number with junk ignored", "TRACK 03 AUDIO\nTRACK 4x AUDIO\nINDEX 01 00:00:05\n", 3, 3, 1, 0 },
        { "overflowing index number ignored", "TRACK 03 AUDIO\nINDEX 4294967297 00:00:05\n", 3, 3, 1, 0 },
        { "overflowing time part ignored", "TRACK 03 AUDIO\nINDEX 01 00:4294967296:05\n", 3, 3, 1, 0 },
        { "index past the table ignored", "TRACK 99 AUDIO\nINDEX 02 00:00:09\nINDEX 01 00:00:04\n", 99, 99, 1, 4 },
        { "negative index of track 0 ignored", "TRACK 00 AUDIO\nINDEX -1 00:00:09\n", 0, 0, 0, 0 },
        { "incomplete time ignored", "TRACK 02 AUDIO\nINDEX 01 00:07\n", 2, 2, 1, 0 },
        { "huge time ignored", "TRACK 02 AUDIO\nINDEX 01 99999999:00:00\n", 2, 2, 1, 0 },
        { "other keywords ignored", "REM TRACK 07\nCATALOG 1\nTRACK 02 AUDIO\nPREGAP 00:02:00\n", 2, 2, 1, 0 },
        { "crlf lines", "TRACK 02 AUDIO\r\nINDEX 01 00:01:00\r\n", 2, 2, 1, 75 },
        { "long line cut", std::string(500, 'X') + " 7 " + std::string(300, 'Y') + "\nTRACK 04 AUDIO\n"
              + "INDEX 01 " + std::string(200, '9') + "\nINDEX 01 00:00:03\n", 4, 4, 1, 3 },
        { "long keyword and text", "TRACK" + std::string(100, 'K') + " 9 " + std::string(120, '1') + "\n", 0, 0, 1, 0 },
    };
    for (const Case& c : cases) {
        writeSet(c.cue);
        open();
        EXPECT_EQ(iso->lastTrack, c.lastTrack) << c.name;
        EXPECT_EQ(iso->indexTable[c.track][c.entry], c.value) << c.name;
        // Closing here gives the next case a table without this one's entries.
        isoClose();
    }
}

// Both positions start together at a setloc and then move apart, as the steps touch the play
// position alone.
TEST_F(IsoTest, SetlocAndStepsMoveThePositions)
{
    writeSet(TWO_TRACKS);
    open();
    // 00:02:00 is the 150 sectors of lead, so it maps to image position 0.
    isoSetloc(0x00, 0x02, 0x00);
    EXPECT_EQ(iso->readPosition, 0);
    EXPECT_EQ(iso->playPosition, 0);
    // One step is a second, 75 sectors.
    isoForward();
    EXPECT_EQ(iso->playPosition, 75);
    EXPECT_EQ(iso->readPosition, 0);
    // 30 - 75 would be negative; the step back stops at 0.
    iso->playPosition = 30;
    isoBackward();
    EXPECT_EQ(iso->playPosition, 0);
    iso->playPosition = 200;
    isoBackward();
    EXPECT_EQ(iso->playPosition, 125);
    // Frame 0x10 is BCD for 10, so 01:00:10 is 4500 + 10 - 150 = 4360.
    isoSetloc(0x01, 0x00, 0x10);
    EXPECT_EQ(iso->readPosition, 4500 + 10 - 150);
}

// One isoReadP loads a sector, isoReadAudio then hands it out frame by frame, and after the last
// frame it gives zeros until another isoReadP.
TEST_F(IsoTest, AudioReadHandsEveryFrameThenSilence)
{
    writeSet(TWO_TRACKS);
    open();
    iso->playPosition = 2;
    isoReadP();
    EXPECT_EQ(iso->playPosition, 3);
    // Block 2 starts with 2 * 16 = 32, which shows that the subchannel was read for the same
    // sector as the audio.
    EXPECT_EQ(iso->subBlock[0], 32);
    const std::string image = makeImage(SECTORS);
    const uint8_t* sector = reinterpret_cast<const uint8_t*>(image.data()) + 2 * ISO_SECTOR_SIZE;
    // A frame is four bytes: the left sample, then the right, both 16 bits with the low byte
    // first.
    for (int f = 0; f < ISO_FRAMES_PER_SECTOR; f++) {
        // Starting from 1 exposes a call that leaves its outputs unwritten, which a start at 0
        // would hide in the silent part below.
        int32_t left = 1, right = 1;
        isoReadAudio(left, right);
        ASSERT_EQ(left, static_cast<int16_t>(sector[f * 4] | sector[f * 4 + 1] << 8)) << f;
        ASSERT_EQ(right, static_cast<int16_t>(sector[f * 4 + 2] | sector[f * 4 + 3] << 8)) << f;
    }
    // Frame 32 of sector 2 has a negative left sample, so sign extension was checked.
    EXPECT_LT(static_cast<int16_t>(sector[32 * 4] | sector[32 * 4 + 1] << 8), 0);
    // 3000 calls are more than five sectors of frames, so a frame index that ran on or wrapped
    // round would bring samples back.
    for (int k = 0; k < 3000; k++) {
        int32_t left = 1, right = 1;
        isoReadAudio(left, right);
        ASSERT_EQ(left, 0);
        ASSERT_EQ(right, 0);
    }
    // Loading sector 3 starts again at its first frame. That frame is the sync field's 00 FF, read
    // as 0xFF00, or -256.
    isoReadP();
    int32_t left = 0, right = 0;
    isoReadAudio(left, right);
    EXPECT_EQ(left, static_cast<int16_t>(0x00 | 0xFF << 8));
}

TEST_F(IsoTest, DataReadsFillTheDataSectorAndGetlocPShowsTheSubchannel)
{
    writeSet(TWO_TRACKS);
    open();
    // Both data reads share readPosition: isoReadN takes sector 1 and isoReadS goes on with sector
    // 2, hence 0x11 in the first header byte and then 0x22 in the second.
    iso->readPosition = 1;
    isoReadN();
    EXPECT_EQ(iso->readPosition, 2);
    EXPECT_EQ(iso->dataSector[12], 0x11);
    EXPECT_EQ(iso->dataSector[24], static_cast<uint8_t>(1 + 24));
    isoReadS();
    EXPECT_EQ(iso->dataSector[13], 0x22);
    // Data reads leave the play position alone.
    EXPECT_EQ(iso->playPosition, 0);
    uint8_t out[8];
    isoGetlocP(out);
    // Bytes 13 to 17 and 19 to 21 of sector 2's block, which starts at 32. Byte 18, value 50, lies
    // between the track time and the disc time and is left out.
    const uint8_t expected[8] = { 45, 46, 47, 48, 49, 51, 52, 53 };
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(out[i], expected[i]) << i;
}

TEST_F(IsoTest, ReadsPastTheEndLeaveTheBuffersButAdvance)
{
    writeSet(TWO_TRACKS);
    open();
    // The first read takes the last sector and moves to 4; the second finds nothing, keeps the
    // buffer and still moves on to 5.
    iso->playPosition = SECTORS - 1;
    isoReadP();
    uint8_t kept = iso->rawSector[100];
    isoReadP();
    EXPECT_EQ(iso->playPosition, SECTORS + 1);
    EXPECT_EQ(iso->rawSector[100], kept);
    // Position -150 is disc time 00:00:00, before the image begins. It counts upward like a read
    // past the end.
    iso->readPosition = -150;
    isoReadN();
    EXPECT_EQ(iso->readPosition, -149);
}

// With no image file the positions stand still, unlike reads beyond the end of an existing image,
// which advance.
TEST_F(IsoTest, MissingFilesLeaveEverythingStill)
{
    struct Case {
        bool image, sub;
    } cases[] = { { false, true }, { false, false } };
    for (const Case& c : cases) {
        // writeSet deletes nothing, so the files of the case before have to go first.
        std::filesystem::remove_all(root.path / "disc");
        writeSet(TWO_TRACKS, c.image, c.sub);
        open();
        EXPECT_EQ(iso->hdlFile != nullptr, c.image);
        EXPECT_EQ(iso->hdlSub != nullptr, c.sub);
        isoReadP();
        isoReadN();
        EXPECT_EQ(iso->playPosition, 0);
        EXPECT_EQ(iso->readPosition, 0);
        int32_t left = 1, right = 1;
        isoReadAudio(left, right);
        EXPECT_EQ(left, 0);
        isoClose();
    }
    // Now the sheet is missing as well. The open still returns 0, and lookups use an empty table.
    std::filesystem::remove_all(root.path / "disc");
    open();
    EXPECT_EQ(iso->lastTrack, 0);
    EXPECT_EQ(iso->hdlFile, nullptr);
    isoLocate(100000);
    EXPECT_EQ(iso->currentTrack, 0);
    EXPECT_EQ(iso->currentIndex, 1);
}

// ---- Discs chosen with --cd ------------------------------------------------

struct ChosenDiscTest : ::testing::Test {
    TempRoot root;
    // Owns the text that settings.cd points to, so it has to live as long as the setting does.
    std::string chosen;

    void TearDown() override
    {
        // The pointer is cleared after the close. settings is global, and a pointer left in it
        // would outlast the fixture's string and reach the next test.
        if (iso)
            isoClose();
        settings.cd = nullptr;
    }
    std::string path(const std::string& relative) const { return (root.path / relative).string(); }
    // Opens the disc and answers what it wrote on the standard error stream.
    std::string open(const std::string& relative)
    {
        if (iso)
            isoClose();
        // Assigning may move the string's storage, so the pointer is taken again after each
        // assignment.
        chosen = path(relative);
        settings.cd = chosen.c_str();
        ::testing::internal::CaptureStderr();
        // The result is dropped on purpose: tests that open bad discs judge by isoHasDisc and the
        // captured text.
        isoOpen();
        return ::testing::internal::GetCapturedStderr();
    }
    // The 2048 user-data bytes of the sector and what the drive delivers.
    static std::string userData(int n) { return makeImage(n + 1).substr(n * ISO_SECTOR_SIZE + 24, 2048); }
    // A failed read is recorded but does not end the test; the returned bytes are then whatever
    // the buffer held. The length is passed because sectors contain zero bytes.
    std::string readAt(int32_t sector)
    {
        iso->readPosition = sector;
        EXPECT_TRUE(isoReadN()) << sector;
        return std::string(reinterpret_cast<const char*>(iso->dataSector), ISO_SECTOR_SIZE);
    }
};

TEST_F(ChosenDiscTest, RawImageWithoutCueIsOneDataTrack)
{
    root.write("d/game.bin", makeImage(SECTORS));
    open("d/game.bin");
    ASSERT_TRUE(isoHasDisc());
    // The count comes from the file's size: 9408 bytes / 2352 = 4.
    EXPECT_EQ(iso->sectorCount, SECTORS);
    EXPECT_EQ(readAt(2), makeImage(SECTORS).substr(2 * ISO_SECTOR_SIZE, ISO_SECTOR_SIZE));
    // Without a subchannel file the position comes from the track table:
    // track 1, index 1, 2 sectors into the track, 00:02:02 on the disc.
    uint8_t out[8];
    isoGetlocP(out);
    const uint8_t expected[8] = { 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x02, 0x02 };
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(out[i], expected[i]) << i;
    // In the Q channel's first byte the high digit 4 marks a data track and the low digit 1 says
    // that the block holds a position.
    EXPECT_EQ(iso->subBlock[12], 0x41);
}

TEST_F(ChosenDiscTest, SubchannelFileBesideTheImageIsUsed)
{
    root.write("d/game.img", makeImage(SECTORS));
    root.write("d/game.sub", makeSub(SECTORS));
    open("d/game.img");
    readAt(1);
    // 16 is the first byte of block 1 in the file, so the block was not made up from the track
    // table.
    EXPECT_EQ(iso->subBlock[0], 16);
}

TEST_F(ChosenDiscTest, IsoSectorsAreServedAsMode2Form1)
{
    std::string data;
    for (int n = 0; n < SECTORS; n++)
        data += userData(n);
    // The upper-case extension must be recognised too. The file holds bare 2048-byte sectors, 8192
    // bytes in all, so the reader has to build the other 304 bytes of a raw sector.
    root.write("game.ISO", data);
    open("game.ISO");
    ASSERT_TRUE(isoHasDisc());
    EXPECT_EQ(iso->sectorCount, SECTORS);
    std::string sector = readAt(3);
    // Built from counts because a zero byte in a plain literal would end the string early.
    const std::string sync = std::string(1, '\0') + std::string(10, '\xFF') + std::string(1, '\0');
    EXPECT_EQ(sector.substr(0, 12), sync);
    // The header's time is the sector's position on the disc: 00:02:03, Mode 2.
    EXPECT_EQ(sector.substr(12, 4), std::string("\x00\x02\x03\x02", 4));
    // The subheader is stored twice; its 0x08 flags a data sector, and the clear 0x20 bit means
    // Form 1.
    EXPECT_EQ(sector.substr(16, 8), std::string("\x00\x00\x08\x00\x00\x00\x08\x00", 8));
    EXPECT_EQ(sector.substr(24, 2048), userData(3));
    // 2352 - 24 - 2048 = 280 bytes remain for the checksum and error correction, and they are
    // delivered as zeros.
    EXPECT_EQ(sector.substr(24 + 2048), std::string(280, '\0'));
}

TEST_F(ChosenDiscTest, CueFileIsFoundBesideTheSheet)
{
    // The name contains a space, so the quotes have to be honoured, and it is looked up in the
    // sheet's directory.
    root.write("discs/my game.bin", makeImage(SECTORS));
    root.write("discs/game.cue", "FILE \"my game.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"
                                 "  TRACK 02 AUDIO\r\n    INDEX 01 00:00:03\r\n");
    open("discs/game.cue");
    ASSERT_TRUE(isoHasDisc());
    EXPECT_EQ(iso->lastTrack, 2);
    EXPECT_EQ(iso->indexTable[2][1], 3);
    EXPECT_EQ(readAt(1), makeImage(SECTORS).substr(ISO_SECTOR_SIZE, ISO_SECTOR_SIZE));
    // Sector 3 is the first of track 2, so the generated position must have switched to the audio
    // track.
    readAt(3);
    EXPECT_EQ(iso->subBlock[12], 0x01); // the audio track's control
    EXPECT_EQ(iso->subBlock[13], 0x02);
}

// A blank line after FILE once re-ran the FILE line's handling on a line
// without the word and crashed the host.
TEST_F(ChosenDiscTest, BlankLinesInACueActOnNothing)
{
    root.write("a.bin", makeImage(SECTORS));
    // Lines of blanks or a tab follow FILE, TRACK and INDEX in turn, so the handling of each
    // keyword is exposed to a repeat.
    root.write("a.cue", "FILE \"a.bin\" BINARY\n    \n  TRACK 01 MODE2/2352\n\t\n    INDEX 01 00:00:00\n \n");
    open("a.cue");
    ASSERT_TRUE(isoHasDisc());
    EXPECT_EQ(iso->lastTrack, 1);
    EXPECT_EQ(readAt(1), makeImage(SECTORS).substr(ISO_SECTOR_SIZE, ISO_SECTOR_SIZE));
}

TEST_F(ChosenDiscTest, CueOfA2048ByteTrackReadsUserData)
{
    root.write("x/data.iso", userData(0) + userData(1));
    // The sector size comes from the TRACK line's 2048, and the FILE name stands without quotes.
    root.write("x/data.cue", "FILE data.iso BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n");
    open("x/data.cue");
    ASSERT_TRUE(isoHasDisc());
    EXPECT_EQ(iso->sectorCount, 2);
    EXPECT_EQ(readAt(1).substr(24, 2048), userData(1));
}

TEST_F(ChosenDiscTest, ReadsOutsideTheDiscAreRefused)
{
    root.write("game.bin", makeImage(SECTORS));
    open("game.bin");
    // Sector 4 is the first one past the end. The read reports failure, yet the position still
    // moves on.
    iso->readPosition = SECTORS;
    EXPECT_FALSE(isoReadN());
    EXPECT_EQ(iso->readPosition, SECTORS + 1);
    iso->readPosition = -1;
    EXPECT_FALSE(isoReadS());
}

// Some faults refuse the disc, others are reported while it stays usable; the disc field says
// which. In the odd-size case 2 * 2352 + 3 = 4707 bytes.
TEST_F(ChosenDiscTest, BadDiscsAreReportedAndLeaveTheDriveAsSaid)
{
    struct Case {
        const char* name;
        std::function<void(TempRoot&)> make;
        const char* open;
        bool disc;
        const char* message;
    } cases[] = {
        { "cue naming a missing file", [](TempRoot& r) { r.write("a.cue", "FILE \"gone.bin\" BINARY\nTRACK 01 MODE2/2352\n"); },
          "a.cue", false, "gone.bin': No such file or directory" },
        { "cue without FILE", [](TempRoot& r) { r.write("a.cue", "TRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"); }, "a.cue",
          false, "names no image file" },
        { "image not a whole number of sectors", [](TempRoot& r) { r.write("a.bin", makeImage(2) + "xyz"); }, "a.bin",
          false, "4707 bytes are not a whole number of 2352-byte sectors" },
        { "iso not a whole number of sectors", [](TempRoot& r) { r.write("a.iso", std::string(3000, 'x')); }, "a.iso",
          false, "3000 bytes are not a whole number of 2048-byte sectors" },
        { "empty image", [](TempRoot& r) { r.write("a.bin", ""); }, "a.bin", false, "0 bytes" },
        { "truncated image", [](TempRoot& r) {
              // Track 2 starts at sector 40 of a two-sector image. The sectors that exist can
              // still be read, so the disc stays in.
              r.write("t.bin", makeImage(2));
              r.write("t.cue", "FILE t.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:40\n");
          },
          "t.cue", true, "track 2 starts at sector 40, past the end of the image (2 sectors): the image is truncated" },
        { "subchannel file of the wrong size", [](TempRoot& r) {
              r.write("s.bin", makeImage(2));
              r.write("s.sub", std::string(100, 's'));
          },
          "s.bin", true, "positions come from the track table" },
        { "image is a directory", [](TempRoot& r) { std::filesystem::create_directories(r.path / "dir.bin"); }, "dir.bin",
          false, "it is a directory" },
        { "image is a FIFO", [](TempRoot& r) { mkfifo((r.path / "f.bin").c_str(), 0600); }, "f.bin", false,
          "it is a pipe, not a regular file" },
        { "cue is a FIFO", [](TempRoot& r) { mkfifo((r.path / "f.cue").c_str(), 0600); }, "f.cue", false,
          "it is a pipe, not a regular file" },
        { "cue time out of range", [](TempRoot& r) {
              r.write("c.bin", makeImage(2));
              r.write("c.cue", "FILE c.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:99:99\n");
          },
          "c.cue", true,
          "INDEX 01 of track 1: bad time '00:99:99' (mm:ss:ff, seconds below 60, frames below 75), line ignored" },
        { "cue naming a FIFO", [](TempRoot& r) {
              mkfifo((r.path / "g.bin").c_str(), 0600);
              r.write("g.cue", "FILE g.bin BINARY\n");
          },
          "g.cue", false, "g.bin': it is a pipe, not a regular file" },
    };
    for (const Case& c : cases) {
        // The root itself is removed, so it has to be created again before the case writes into
        // it.
        std::filesystem::remove_all(root.path);
        std::filesystem::create_directories(root.path);
        c.make(root);
        std::string errors = open(c.open);
        EXPECT_EQ(isoHasDisc(), c.disc) << c.name;
        EXPECT_NE(errors.find(c.message), std::string::npos) << c.name << ": " << errors;
        // No case supplies a usable subchannel file. iso is dereferenced here even for refused
        // discs, so it must exist after a failed open too.
        EXPECT_EQ(iso->hdlSub, nullptr) << c.name;
    }
}

}
