// The CD-ROM controller through its ports and the CPU's scheduler: command
// answers and interrupt numbers, the two-step timing, held-back answers,
// data sectors through DMA channel 3, and the port misuses that stop.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/cpu-core.h"
#include "app/memmap.h"
#include "app/stop.h"
#include "cdu/api.h"
#include "cdu/iso.h"
#include "dma/api.h"
#include "support/temp_root.h"

namespace {

// What a port does depends on the index, the low two bits last written to PORT0. The helpers below
// therefore set the index before using another port.
constexpr uint32_t PORT0 = 0x1F801800, PORT1 = 0x1F801801, PORT2 = 0x1F801802, PORT3 = 0x1F801803;
constexpr int SECTORS = 6;
// An event is noticed up to one slice late, which is why the timing checks allow a period plus
// SLICE.
constexpr int32_t SLICE = 72; // cycles between two synchronisations of the run loop

// Makes sector n with its disc time in the header, 00:02:n, which is valid BCD for the small
// numbers used here. Tests read byte 14 to tell which sector arrived.
std::string sectorBytes(int n)
{
    std::string sector(ISO_SECTOR_SIZE, '\0');
    for (int i = 1; i < 11; i++)
        sector[i] = '\xFF';
    sector[12] = 0x00;
    sector[13] = 0x02;
    sector[14] = static_cast<char>(n);
    // Neighbouring sectors differ by 7 in each of these bytes, cut to eight bits, so data from the
    // wrong sector cannot match: byte 24 is 31 in sector 1 and 38 in sector 2.
    for (int i = 16; i < ISO_SECTOR_SIZE; i++)
        sector[i] = static_cast<char>(n * 7 + i);
    return sector;
}

// Builds the memory map, CPU, CD controller and DMA for each test. Tests that need a fresh
// start-up state call destroy and create again between cases.
struct CduTest : ::testing::Test {
    TempRoot root;

    void SetUp() override { create(true); }
    void TearDown() override { destroy(); }

    // Passing false writes no disc files but does not remove those already there. A test can thus
    // swap the sheet and keep the images; one that wants an empty drive must delete the directory
    // first.
    void create(bool withDisc)
    {
        if (withDisc) {
            std::string image, sub;
            for (int n = 0; n < SECTORS; n++) {
                image += sectorBytes(n);
                // All bytes of a block are the sector's number, so a position answer shows
                // directly which sector it came from.
                sub += std::string(ISO_SUB_SIZE, static_cast<char>(n));
            }
            root.write("disc/sces-00867-2.img", image);
            root.write("disc/sces-00867-2.sub", sub);
            // Track 2's pregap starts at 58 * 75 = 4350 and its INDEX 01 at 4500, both beyond the
            // six sectors present.
            root.write("disc/sces-00867-2.cue", "FILE \"x.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                                                "TRACK 02 AUDIO\nINDEX 00 00:58:00\nINDEX 01 01:00:00\n");
        }
        mapInit();
        cpuInit();
        // The controller puts its two events into cpu->sched, so the CPU has to be set up before
        // it.
        ASSERT_EQ(cduInit(), 0);
        dmaInit();
        // The next registration (the root counters' bridge) recomputes the step
        // in the machine; without it the first step would be the audio period.
        schedUpdateStep(cpu->sched);
        advance(SLICE); // the start-up firing of the sync event
    }
    void destroy()
    {
        // Taken down in the reverse order of create, so that the map and CPU outlast the units
        // that use them.
        dmaTerm();
        cduTerm();
        cpuTerm();
        mapTerm();
        logClose(logCDU);
        logClose(logDMA);
    }

    // Rounds up to whole slices: advance(2000) runs 28 of them, 2016 cycles.
    static void advance(int32_t cycles)
    {
        for (int32_t done = 0; done < cycles; done += SLICE) {
            schedAdvance(cpu->sched, SLICE);
            // The scheduler's time and the CPU's cycle count have to move by the same amount.
            cpu->cycles += SLICE;
        }
    }
    // Cycles until the condition holds, in run-loop portions; -1 past the limit.
    static int64_t cyclesUntil(const std::function<bool()>& condition, int64_t limit = 2000000)
    {
        // The condition is tested before any time passes, so one that already holds gives 0.
        // Callers check for >= 0 to catch the -1. The default limit covers more than four audio
        // periods of 451584 cycles.
        for (int64_t cycles = 0; cycles <= limit; cycles += SLICE) {
            if (condition())
                return cycles;
            advance(SLICE);
        }
        return -1;
    }

    // Sends a command as a program would. Index 0 makes PORT2 the parameter port and PORT1 the
    // command port, and selecting it also drops old parameters and answer bytes. Parameters go
    // first because the command write takes those already queued.
    static void command(uint8_t code, std::initializer_list<uint8_t> params = {})
    {
        wr08(PORT0, 0);
        for (uint8_t p : params)
            wr08(PORT2, p);
        wr08(PORT1, code);
    }
    // Waits for the answer and reads all its bytes through the port.
    static std::vector<uint8_t> answer()
    {
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. The interrupt stays unacknowledged, so callers can still check its
        // number.
        EXPECT_GE(cyclesUntil([] { return cdu->interrupt != 0; }), 0);
        std::vector<uint8_t> bytes;
        // The status is read again before each byte, and its ready bit drops once the last real
        // answer byte is taken; padding is never collected.
        while (rd08(PORT0) & CDU_HOST_RESPONSE_READY)
            bytes.push_back(rd08(PORT1));
        return bytes;
    }
    static void acknowledge()
    {
        // PORT3 takes the acknowledge at index 1, and the 7 covers all three bits of the interrupt
        // number. Going back to index 0 discards any answer bytes left over.
        wr08(PORT0, 1);
        wr08(PORT3, 7);
        wr08(PORT0, 0);
    }
    // The interrupt number is cleared on return, so tests that check it call command and answer
    // themselves.
    static std::vector<uint8_t> exchange(uint8_t code, std::initializer_list<uint8_t> params = {})
    {
        command(code, params);
        std::vector<uint8_t> bytes = answer();
        acknowledge();
        return bytes;
    }

    std::string log() const { return root.read("log/ps1/cdu-api.log"); }
    size_t count(const std::string& text) const
    {
        std::string all = log();
        size_t n = 0;
        // Matches by substring: counting "#cduSync" also counts lines such as "#cduSync(FWD)".
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            n++;
        return n;
    }
};

// A stop reaches the caller as a thrown MachineStop. 0 means that the action ran through, which
// the port tests use to show that nothing stopped.
uint32_t stopOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const MachineStop& stop) {
        return stop.code;
    }
    return 0;
}

using Bytes = std::vector<uint8_t>;

TEST_F(CduTest, EventsTakeTheFirstTwoSlots)
{
    const SchedEvent* events = cpu->sched->events;
    EXPECT_EQ(cdu->audioEvent, 0u);
    EXPECT_EQ(cdu->syncEvent, 1u);
    EXPECT_STREQ(events[0].name, "CDU");
    EXPECT_STREQ(events[1].name, "CDU");
    // 33868800 CPU cycles a second / 75 sectors a second = 451584, one sector at normal speed.
    EXPECT_EQ(events[0].div, 451584);
    EXPECT_EQ(events[0].rem, 0);
    // 33868800 / 15000 is 2257 with remainder 13800, so the sync period is slightly under 2258
    // cycles, the figure the tests below round up to.
    EXPECT_EQ(events[1].div, 2257);
    EXPECT_EQ(events[1].rem, 13800);
    EXPECT_EQ(events[0].repeat, 0);
    EXPECT_EQ(events[1].repeat, 0);
    // The start-up firing of the sync event found nothing to answer.
    EXPECT_EQ(count("#cduSync"), 1u);
    EXPECT_EQ(events[1].active, 0);
    EXPECT_EQ(cdu->interrupt, 0);
    // Bit 2 of the interrupt status is the CD-ROM's line.
    EXPECT_EQ(cpu->istat & 0x04, 0u);
    // 0x08 says the parameter FIFO is empty and 0x10 that it has room.
    EXPECT_EQ(rd08(PORT0), 0x18);
}

TEST_F(CduTest, NopAnswersInTwoStepsThroughTheScheduler)
{
    command(0x01);
    EXPECT_EQ(cdu->interrupt, 0);
    // 0x80, busy, joins 0x18 as soon as the command is written, before any time has passed.
    EXPECT_EQ(rd08(PORT0), 0x98);
    // The command code sits in the high byte of the pending state.
    EXPECT_EQ(cdu->command, 0x0100u);
    int64_t delay = cyclesUntil([] { return cdu->interrupt != 0; });
    EXPECT_GT(delay, 0);
    EXPECT_LE(delay, 2258 + SLICE);
    wr08(PORT0, 1);
    // At index 1 PORT3 reads the interrupt flag: 0xE0 from the fixed bits plus interrupt 3.
    EXPECT_EQ(rd08(PORT3), 0xE3) << "the flag, bits 5-7 read as 1";
    EXPECT_EQ(cpu->istat & 0x04, 0x04u);
    // 0x39 is index 1, the 0x18 of an empty parameter FIFO and 0x20 for an answer waiting. Reading
    // the single answer byte takes the 0x20 away again.
    EXPECT_EQ(rd08(PORT0), 0x39);
    EXPECT_EQ(rd08(PORT1), 0x10);
    EXPECT_EQ(rd08(PORT0), 0x19);
    EXPECT_EQ(rd08(PORT1), 0x00) << "past the answer: padding";
    acknowledge();
    // With a disc in the drive, the first Nop reports the lid bit 0x10 and clears it, so the
    // second answers 0x00.
    EXPECT_EQ(exchange(0x01), Bytes({ 0x00 }));
    EXPECT_NE(log().find("<cdlNop():ACK>"), std::string::npos);
}

TEST_F(CduTest, FixedAnswers)
{
    struct Case {
        uint8_t code;
        std::vector<uint8_t> params;
        uint8_t interrupt;
        Bytes bytes;
    } cases[] = {
        { 0x19, { 0x20 }, 3, { 0x94, 0x09, 0x19, 0xC0, 0xAA, 0xAA, 0xAA, 0xAA } },
        { 0x1A, {}, 2, { 0x02, 0x00, 0x00, 0x00, 'S', 'C', 'E', 'E' } },
        { 0x0B, {}, 3, { 0x10 } },
        { 0x0C, {}, 3, { 0x10 } },
        { 0x0E, { 0x20 }, 3, { 0x10 } },
        { 0x04, {}, 3, { 0x10 } },
        { 0x05, {}, 3, { 0x10 } },
        { 0x13, {}, 3, { 0x10, 0x01, 0x02 } },
        { 0x15, {}, 2, { 0x10 } },
        { 0x0A, {}, 2, { 0x02 } },
    };
    for (const Case& c : cases) {
        // A new machine for each case keeps the lid bit set, which is why the status bytes here
        // show 0x10.
        destroy();
        create(true);
        // The fill shows which bytes a command really writes: 0x19 returns eight bytes but sets
        // just the first four, and the rest come back as 0xAA.
        for (uint8_t& byte : cdu->response)
            byte = 0xAA;
        wr08(PORT0, 0);
        for (uint8_t p : c.params)
            wr08(PORT2, p);
        wr08(PORT1, c.code);
        ASSERT_GE(cyclesUntil([] { return cdu->interrupt != 0; }), 0);
        EXPECT_EQ(cdu->interrupt, c.interrupt) << int(c.code);
        EXPECT_EQ(answer(), c.bytes) << int(c.code);
    }
}

TEST_F(CduTest, SeekingBitStaysUntilAnAnswerClearsIt)
{
    struct Case {
        uint8_t code;
        uint8_t interrupt;
        uint8_t answer;    // first answer byte
        uint8_t statAfter; // the next Nop's answer
    } cases[] = {
        { 0x03, 3, 0xC0, 0xA0 }, { 0x06, 1, 0x40, 0x20 }, { 0x1B, 3, 0x40, 0x20 }, { 0x09, 3, 0x02, 0x02 },
        { 0x0A, 2, 0x02, 0x02 }, { 0x15, 2, 0x40, 0x02 }, { 0x16, 2, 0x40, 0x02 }, { 0x13, 3, 0x40, 0x02 },
        { 0x14, 3, 0x40, 0x02 }, { 0x08, 2, 0x40, 0x40 }, { 0x0B, 3, 0x40, 0x40 }, { 0x01, 3, 0x40, 0x40 },
    };
    for (const Case& c : cases) {
        destroy();
        create(true);
        // Clears the lid bit, so the status bytes below show the seek bit and what the command
        // adds.
        EXPECT_EQ(exchange(0x01), Bytes({ 0x10 }));
        // Setloc turns on 0x40, and the Nop after it shows that merely asking does not turn it
        // off.
        EXPECT_EQ(exchange(0x02, { 0x00, 0x02, 0x00 }), Bytes({ 0x40 }));
        EXPECT_EQ(exchange(0x01), Bytes({ 0x40 }));
        // The parameter is sent with all the commands, although few of them need one.
        command(c.code, { 0x01 });
        ASSERT_GE(cyclesUntil([] { return cdu->interrupt != 0; }), 0);
        EXPECT_EQ(cdu->interrupt, c.interrupt) << int(c.code);
        EXPECT_EQ(answer()[0], c.answer) << int(c.code);
        acknowledge();
        // Stops a started play so that no further audio sector is read while the Nop waits. For
        // command 0x03 the status goes from 0xC0 to 0xA0: 0x40 leaves and 0x20 comes in, while
        // 0x80 stays.
        cdu->playing = 0;
        EXPECT_EQ(exchange(0x01), Bytes({ c.statAfter })) << int(c.code);
    }
}

TEST_F(CduTest, GetTDAnswersTheIndexOneStart)
{
    struct Case {
        uint8_t track;
        int32_t start;
        Bytes bytes;
    } cases[] = {
        { 0x02, 4500, { 0x10, 0x01, 0x00 } },
        { 0x01, 0, { 0x10, 0x00, 0x00 } },
        { 0x05, 135150, { 0x10, 0x30, 0x02 } },
        { 0x12, 4500 * 12 + 75 * 34, { 0x10, 0x12, 0x34 } },
        { 0xA5, 0, { 0x10, 0x00, 0x00 } },
        { 0xFF, 0, { 0x10, 0x00, 0x00 } },
    };
    for (const Case& c : cases) {
        destroy();
        create(true);
        // Decodes the BCD track as the controller does: 0x12 becomes 12. The invalid 0xA5 becomes
        // 105 and 0xFF becomes 165, beyond track 99, and both are answered with 00:00.
        uint8_t plain = static_cast<uint8_t>((c.track >> 4) * 10 + (c.track & 15));
        // Tracks 5 and 12 are not on the sheet, so their starts are put into the table by hand; 1
        // and 2 keep the sheet's values. The answer is the start as minutes and seconds in BCD:
        // 135150 / 75 = 1802 seconds, or 30:02.
        if (plain < ISO_TRACKS && plain > 2)
            iso->indexTable[plain][1] = c.start;
        EXPECT_EQ(exchange(0x14, { c.track }), c.bytes) << int(c.track);
        // The parameter is decoded in place, so the buffer afterwards holds the plain number.
        EXPECT_EQ(cdu->params[0], plain);
    }
    EXPECT_NE(log().find("<cdlGetTD(165):ACK>"), std::string::npos);
}

// The track table keeps index 00 and 01 of each track; a sheet's other
// indexes are logged and never land in another track's entries (index 99 of
// track 1 was the entry of track 50, index 02 of track 2 track 3's pregap).
TEST_F(CduTest, CueIndexesBeyondOneAreLoggedAndLeftOut)
{
    // The sheet is read during cduInit, so the machine is rebuilt around the new one.
    // create(false) leaves this sheet in place and still finds the images written by SetUp.
    destroy();
    root.write("disc/sces-00867-2.cue", "FILE \"x.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                                        "INDEX 99 00:00:04\nTRACK 02 AUDIO\nINDEX 01 00:00:02\nINDEX 02 00:00:05\n");
    create(false);
    EXPECT_EQ(iso->lastTrack, 2);
    EXPECT_EQ(iso->indexTable[1][1], 0);
    EXPECT_EQ(iso->indexTable[2][1], 2);
    EXPECT_EQ(iso->indexTable[50][1], 0);
    EXPECT_EQ(iso->indexTable[3][0], 0);
    EXPECT_NE(log().find("cue: INDEX 99 of track 1 ignored: only indexes 00 and 01 are kept"), std::string::npos)
        << log();
    EXPECT_NE(log().find("cue: INDEX 02 of track 2 ignored: only indexes 00 and 01 are kept"), std::string::npos);
}

TEST_F(CduTest, CommandWriteClearsAnUnacknowledgedInterrupt)
{
    command(0x01);
    ASSERT_GE(cyclesUntil([] { return cdu->interrupt != 0; }), 0);
    EXPECT_EQ(cdu->interrupt, 3);
    // Sent without acknowledging interrupt 3. The flag falls at once, and the 0x00 read below can
    // only be the second Nop's answer, as the first one's was 0x10.
    command(0x01);
    EXPECT_EQ(cdu->interrupt, 0);
    EXPECT_EQ(answer(), Bytes({ 0x00 }));
}

TEST_F(CduTest, AnswerIsHeldBackUntilAcknowledged)
{
    command(0x01);
    ASSERT_GE(cyclesUntil([] { return cdu->interrupt != 0; }), 0);
    // A pending state meets the unacknowledged interrupt.
    cdu->command = 0x1A00;
    // The state above is set directly because a command write would clear the interrupt this test
    // needs; the sync event must then be armed by hand.
    schedArm(cpu->sched, static_cast<int>(cdu->syncEvent));
    // In five periods the event finds the interrupt pending, puts the answer off and tries again,
    // leaving both the state and the number as they were.
    advance(2258 * 5);
    EXPECT_GE(count("#cduSync(FWD)"), 4u);
    EXPECT_EQ(cdu->command, 0x1A00u);
    EXPECT_EQ(cdu->interrupt, 3);
    // At index 2 PORT3 is a volume register, so the 7 acknowledges nothing.
    wr08(PORT0, 2);
    wr08(PORT3, 7); // index 2: ignored
    advance(2258 * 2);
    EXPECT_EQ(cdu->interrupt, 3);
    acknowledge();
    EXPECT_EQ(answer(), Bytes({ 0x02, 0x00, 0x00, 0x00, 'S', 'C', 'E', 'E' }));
    EXPECT_EQ(cdu->interrupt, 2);
}

TEST_F(CduTest, ReadNDeliversSectorsThroughDmaChannelThree)
{
    exchange(0x01);
    // Mode 0 makes data start at byte 24, past sync, header and subheader, for 2048 bytes of user
    // data.
    exchange(0x0E, { 0x00 });
    exchange(0x02, { 0x00, 0x02, 0x02 }); // sector 2
    command(0x06);
    EXPECT_EQ(answer(), Bytes({ 0x40 }));
    EXPECT_EQ(cdu->interrupt, 1);
    // The sector comes with the audio event; its answer waits for the acknowledge.
    ASSERT_GE(cyclesUntil([] { return cdu->sectorReady != 0; }), 0);
    // The sector is ready, but interrupt 1 has not been acknowledged, so its answer is put off at
    // each sync.
    advance(2258 * 3);
    EXPECT_EQ(cdu->interrupt, 1);
    EXPECT_GE(count("#cduSync(FWD)"), 2u);
    acknowledge();
    EXPECT_EQ(answer(), Bytes({ 0x20 }));
    EXPECT_EQ(cdu->interrupt, 4);
    EXPECT_EQ(rd08(PORT0) & 0x40, 0x40);
    EXPECT_EQ(cdu->dataOffset, 24u);

    uint8_t* ram = mapPointer(0x00010000);
    // A guard pattern longer than the transfer: byte 2048 must still be 0x55 afterwards.
    memset(ram, 0x55, 2200);
    // Bit 15 of the DMA control register enables channel 3.
    wr32(0x1F8010F0, 0x00008000);
    wr32(0x1F8010B0, 0x00010000);
    // One block of 0x200 words, which makes 2048 bytes.
    wr32(0x1F8010B4, 0x00010200);
    // Writing the channel control starts the transfer, so address and size have to be set before
    // it.
    wr32(0x1F8010B8, 0x11000000);
    const std::string sector = sectorBytes(2);
    EXPECT_EQ(memcmp(ram, sector.data() + 24, 2048), 0);
    EXPECT_EQ(ram[2048], 0x55);
    // 24 + 2048 = 2072: the read offset moves with the bytes the DMA took.
    EXPECT_EQ(cdu->dataOffset, 24u + 2048);
    EXPECT_NE(log().find("read 0024(2048)"), std::string::npos);

    // The next sector follows after the acknowledge.
    acknowledge();
    EXPECT_EQ(answer(), Bytes({ 0x00 }));
    EXPECT_EQ(cdu->interrupt, 1);
    acknowledge();
    ASSERT_GE(cyclesUntil([] { return cdu->interrupt == 4; }), 0);
    EXPECT_EQ(iso->dataSector[14], 3);
    // The new sector puts the offset back from 2072 to the start of its user data.
    EXPECT_EQ(cdu->dataOffset, 24u);
}

TEST_F(CduTest, ReadSStreamsSectorAfterSectorUntilPaused)
{
    exchange(0x01);
    exchange(0x02, { 0x00, 0x02, 0x01 });
    EXPECT_EQ(exchange(0x1B), Bytes({ 0x40 }));
    for (int sector = 1; sector <= 3; sector++) {
        ASSERT_GE(cyclesUntil([] { return cdu->interrupt != 0; }), 0) << sector;
        EXPECT_EQ(cdu->interrupt, 1);
        EXPECT_EQ(iso->dataSector[14], sector);
        // Without this the following sector's answer would be held back and the loop would see the
        // old interrupt.
        acknowledge();
    }
    EXPECT_NE(log().find("<cdlReadS():WAIT>"), std::string::npos);
    exchange(0x09);
    EXPECT_EQ(cyclesUntil([] { return cdu->interrupt != 0; }, 200000), -1) << "no sector after the pause";
}

TEST_F(CduTest, SetmodeChoosesTheDmaStart)
{
    struct Case {
        uint8_t mode;
        uint32_t offset;
    } cases[] = { { 0x00, 24 }, { 0x10, 24 }, { 0x20, 12 }, { 0xE0, 12 } };
    // The cases with 0x20 set start at byte 12, which includes the header and subheader; 0x00 and
    // 0x10 start at byte 24.
    for (const Case& c : cases) {
        exchange(0x0E, { c.mode });
        EXPECT_EQ(cdu->dataOffset, c.offset);
        memset(iso->dataSector, 0, sizeof iso->dataSector);
        // The one marked byte lies at the expected start, so finding it first in RAM proves the
        // offset.
        iso->dataSector[c.offset] = 0x77;
        uint8_t* ram = mapPointer(0x00020000);
        // One block of one word, so the offset moves on by four.
        dmaReadData(0x00020000, 0x00010001);
        EXPECT_EQ(ram[0], 0x77) << int(c.mode);
        EXPECT_EQ(cdu->dataOffset, c.offset + 4);
    }
    // 0x20 and 0x10 together select no start. Setmode itself is answered; the stop comes when the
    // DMA asks for data.
    exchange(0x0E, { 0x30 });
    EXPECT_EQ(stopOf([] { dmaReadData(0x00020000, 0x00010001); }), STOP_ERROR);
    EXPECT_NE(log().find("invalid read mode [3]"), std::string::npos);
}

TEST_F(CduTest, DmaEdgesStayInsideTheBuffers)
{
    EXPECT_EQ(stopOf([] { dmaReadData(0x1F000000 - 0x10000, 0x00010200); }), STOP_ERROR);
    EXPECT_NE(log().find("invalid address 1EFF0000"), std::string::npos);
    // Past the end of the sector: zeros.
    memset(iso->dataSector, 0x33, sizeof iso->dataSector);
    // 2352 - 2300 leaves 52 bytes: ram[51] gets the last one and ram[52] the first zero.
    cdu->dataOffset = 2300;
    uint8_t* ram = mapPointer(0x00030000);
    dmaReadData(0x00030000, 0x00010200);
    EXPECT_EQ(ram[51], 0x33);
    EXPECT_EQ(ram[52], 0x00);
    EXPECT_EQ(ram[2047], 0x00);
    // Past the end of RAM: dropped, the BIOS behind it untouched.
    cdu->dataOffset = 0;
    memBlock[MEM_BIOS_OFFSET] = 0x44;
    // 0x100 blocks of 0x100 words are 0x40000 bytes, but just 0x100 fit below the end of RAM. The
    // offset still advances by the full length.
    dmaReadData(0x001FFF00, 0x01000100);
    EXPECT_EQ(mapPointer(0x001FFFFF)[0], 0x33);
    EXPECT_EQ(memBlock[MEM_BIOS_OFFSET], 0x44);
    EXPECT_EQ(cdu->dataOffset, 0x10000u * 4);
}

TEST_F(CduTest, PlayReadsAudioSectorsUntilPaused)
{
    exchange(0x01);
    exchange(0x02, { 0x00, 0x02, 0x01 });
    EXPECT_EQ(exchange(0x03), Bytes({ 0xC0 }));
    EXPECT_EQ(cdu->playing, 1u);
    // Three audio periods, with a margin for the sync, read sectors 1 to 3 and leave the position
    // at 4.
    advance(451584 * 3 + 2000);
    EXPECT_EQ(iso->playPosition, 4);
    EXPECT_EQ(iso->sampleIndex, 0u);
    exchange(0x09);
    EXPECT_EQ(cdu->playing, 0u);
    int32_t position = iso->playPosition;
    advance(451584 * 3);
    // One read that was already due when the pause came may still finish.
    EXPECT_LE(iso->playPosition, position + 1);
    EXPECT_EQ(cpu->sched->events[cdu->audioEvent].active, 0);
}

TEST_F(CduTest, UnknownCommandsStop)
{
    for (uint8_t code : { 0x00, 0x07, 0x0F, 0x10, 0x12, 0x17, 0x18, 0x1C, 0x1F, 0xFF }) {
        // Selecting index 0 drops the parameter left by the previous round, so the logged count is
        // 1 each time.
        wr08(PORT0, 0);
        wr08(PORT2, 0x11);
        EXPECT_EQ(stopOf([code] { wr08(PORT1, code); }), STOP_ERROR) << int(code);
        char text[32];
        snprintf(text, sizeof text, "cdl???[%02X](1)", code);
        EXPECT_NE(log().find(text), std::string::npos) << text;
    }
}

TEST_F(CduTest, TestWithAnotherSubFunctionStopsAtTheAnswer)
{
    command(0x19, { 0x21 });
    // The port accepts 0x19 whatever its parameter; the sub-function is examined when the sync
    // event builds the answer, so the stop comes from advancing time.
    EXPECT_EQ(stopOf([] { advance(2258 + SLICE); }), STOP_ERROR);
    EXPECT_NE(log().find("cduSync(1921)"), std::string::npos);
}

// Every port at every index, against the console's register map: nothing
// stops; each write lands in its own register.
TEST_F(CduTest, PortsAtEveryIndex)
{
    // The rows share one machine and depend on their order. The enable of 0x1A written by one is
    // read back as 0xFA by the next two, and the volumes written in several rows are checked
    // together after the apply bit. Take care when moving or inserting rows.
    struct Case {
        const char* name;
        uint8_t index;
        std::function<void()> access;
        std::function<bool()> check;
    } cases[] = {
        { "sound map data at index 1", 1, [] { wr08(PORT1, 0x01); }, [] { return cdu->command == 0; } },
        { "coding info at index 2", 2, [] { wr08(PORT1, 0x05); }, [] { return cdu->codingInfo == 0x05; } },
        { "right to right at index 3", 3, [] { wr08(PORT1, 0x41); },
          [] { return cdu->volumeWritten[CDU_RIGHT_TO_RIGHT] == 0x41; } },
        { "interrupt enable at index 1", 1, [] { wr08(PORT2, 0x1A); },
          [] { return cdu->irqEnable == 0x1A && rd08(PORT3) == 0xE0; } },
        { "enable read at index 0", 0, [] {}, [] { return rd08(PORT3) == 0xFA; } },
        { "enable read at index 2", 2, [] {}, [] { return rd08(PORT3) == 0xFA; } },
        { "flag read at index 3", 3, [] {}, [] { return rd08(PORT3) == 0xE0; } },
        { "enable back to all", 1, [] { wr08(PORT2, 0xFF); }, [] { return cdu->irqEnable == 0x1F; } },
        { "left to left at index 2", 2, [] { wr08(PORT2, 0x42); },
          [] { return cdu->volumeWritten[CDU_LEFT_TO_LEFT] == 0x42; } },
        { "right to left at index 3", 3, [] { wr08(PORT2, 0x43); },
          [] { return cdu->volumeWritten[CDU_RIGHT_TO_LEFT] == 0x43; } },
        { "left to right at index 2", 2, [] { wr08(PORT3, 0x44); },
          [] { return cdu->volumeWritten[CDU_LEFT_TO_RIGHT] == 0x44; } },
        { "volumes wait for the apply bit", 3, [] { wr08(PORT3, 0x01); },
          [] { return cdu->volume[CDU_LEFT_TO_LEFT] == 0x80 && cdu->audioControl == 0x01; } },
        { "the apply bit", 3, [] { wr08(PORT3, 0x20); },
          [] {
              return cdu->volume[CDU_LEFT_TO_LEFT] == 0x42 && cdu->volume[CDU_LEFT_TO_RIGHT] == 0x44 &&
                     cdu->volume[CDU_RIGHT_TO_RIGHT] == 0x41 && cdu->volume[CDU_RIGHT_TO_LEFT] == 0x43;
          } },
        { "request register at index 0", 0, [] { wr08(PORT3, 0x80); },
          [] { return cdu->request == 0x80 && (rd08(PORT0) & CDU_HOST_DATA_REQUEST) == 0; } },
        { "index is two bits", 7, [] {}, [] { return cdu->index == 3 && (rd08(PORT0) & 3) == 3; } },
        { "data FIFO empty", 1, [] {}, [] { return rd08(PORT2) == 0; } },
        { "response FIFO empty", 2, [] {}, [] { return rd08(PORT1) == 0; } },
    };
    for (const Case& c : cases) {
        // The index write lies inside the guarded action too, so a stop there is reported under
        // the case's name.
        EXPECT_EQ(stopOf([&] {
                      wr08(PORT0, c.index);
                      c.access();
                  }),
                  0u)
            << c.name;
        // Runs with the case's index still selected, which the port reads in the checks rely on.
        EXPECT_TRUE(c.check()) << c.name;
    }
    EXPECT_NE(log().find("volume applied : 42 44 41 43"), std::string::npos);
}

// An interrupt the enable masks raises nothing until the enable allows it.
TEST_F(CduTest, EnableMasksTheInterrupt)
{
    wr08(PORT0, 1);
    wr08(PORT2, 0x00);
    command(0x01);
    ASSERT_GE(cyclesUntil([] { return cdu->interrupt != 0; }), 0);
    EXPECT_EQ(cpu->istat & 0x04, 0u);
    // command left the index at 0, so index 1 has to be selected again to reach the enable. The
    // flag was kept while masked, and the enable write raises the line without any time passing.
    wr08(PORT0, 1);
    wr08(PORT2, 0x1F);
    EXPECT_EQ(cpu->istat & 0x04, 0x04u);
}

// Bit 6 of the acknowledge resets the parameter FIFO; the status shows it.
TEST_F(CduTest, StatusFollowsTheParameterFifo)
{
    wr08(PORT0, 0);
    EXPECT_EQ(rd08(PORT0), 0x18);
    wr08(PORT2, 0x01);
    EXPECT_EQ(rd08(PORT0), 0x10) << "not empty, not full";
    // Fifteen more parameters make sixteen, and the 0x10 for room goes out.
    for (int i = 1; i < 16; i++)
        wr08(PORT2, 0x01);
    EXPECT_EQ(rd08(PORT0), 0x00) << "full";
    wr08(PORT0, 1);
    // 0x40 resets the parameters; the low bits are zero, so no interrupt is acknowledged.
    wr08(PORT3, 0x40);
    EXPECT_EQ(rd08(PORT0), 0x19);
    EXPECT_EQ(cdu->paramCount, 0u);
}

// The answer's bytes, zeros up to sixteen, then the same sixteen again.
TEST_F(CduTest, ResponseFifoPadsAndRepeats)
{
    command(0x13);
    ASSERT_GE(cyclesUntil([] { return cdu->interrupt != 0; }), 0);
    std::vector<uint8_t> bytes;
    // Reads the sixteen positions twice over, regardless of the ready bit.
    for (int i = 0; i < 32; i++)
        bytes.push_back(static_cast<uint8_t>(rd08(PORT1)));
    Bytes first(bytes.begin(), bytes.begin() + 16);
    Bytes expected = { 0x10, 0x01, 0x02 };
    expected.resize(16, 0);
    // Copies the status byte from the answer, so the comparison covers the tracks and the padding.
    expected[0] = first[0];
    EXPECT_EQ(first, expected);
    EXPECT_EQ(Bytes(bytes.begin() + 16, bytes.end()), first);
    EXPECT_EQ(rd08(PORT0) & 0x20, 0);
}

// Wider accesses: a halfword is two byte accesses of its address (two data
// or response bytes), a word four of consecutive ports.
TEST_F(CduTest, WideAccessesSplitIntoBytes)
{
    command(0x13);
    ASSERT_GE(cyclesUntil([] { return cdu->interrupt != 0; }), 0);
    // Kept now, because the word read below takes this byte from the response.
    uint8_t stat = cdu->response[0];
    wr08(PORT0, 1);
    EXPECT_EQ(rd16(PORT0), 0x3939u) << "the status twice";
    // The lowest byte comes from PORT0 and the highest from PORT3, so one word holds the status,
    // an answer byte, a data byte and the flag.
    uint32_t word = rd32(PORT0);
    EXPECT_EQ(word & 0xFF, 0x39u);
    EXPECT_EQ((word >> 8) & 0xFF, stat) << "the first response byte";
    EXPECT_EQ(word >> 24, 0xE3u) << "the flag at index 1";
    EXPECT_EQ(stopOf([] { rd16(PORT2); }), 0u);
    // A word write: index 1, sound map data, enable 0x1F, acknowledge 7.
    wr32(PORT0, 0x071F0001);
    EXPECT_EQ(cdu->index, 1);
    EXPECT_EQ(cdu->interrupt, 0);
    // A halfword write to the parameter port at index 0 gives two parameters.
    wr08(PORT0, 0);
    wr16(PORT2, 0x0201);
    EXPECT_EQ(cdu->paramCount, 2u);
    EXPECT_EQ(cdu->params[0], 0x01);
    EXPECT_EQ(cdu->params[1], 0x02);
}

// The second answer of a command waits behind the first: its interrupt is
// raised only once the first is acknowledged, within one sync period.
TEST_F(CduTest, SecondResponseRaisesItsInterruptAfterTheAcknowledge)
{
    exchange(0x01);
    exchange(0x02, { 0x00, 0x02, 0x01 });
    command(0x06);
    ASSERT_GE(cyclesUntil([] { return cdu->interrupt != 0; }), 0);
    ASSERT_GE(cyclesUntil([] { return cdu->sectorReady != 0; }), 0);
    // Clears the line by hand, so a bit seen later must come from a new interrupt.
    cpu->istat = 0;
    advance(2258 * 4);
    EXPECT_EQ(cpu->istat & 0x04, 0u) << "held back";
    wr08(PORT0, 1);
    // The flag still shows the first answer's number, even though the sector is ready.
    EXPECT_EQ(rd08(PORT3) & 7, 1);
    wr08(PORT3, 0x07);
    int64_t delay = cyclesUntil([] { return (cpu->istat & 0x04) != 0; });
    EXPECT_GE(delay, 0);
    EXPECT_LE(delay, 2258 + SLICE);
    EXPECT_EQ(rd08(PORT3), 0xE4);
}

// A data sector read through the data FIFO by the CPU instead of DMA.
TEST_F(CduTest, DataFifoReadByTheCpu)
{
    exchange(0x01);
    exchange(0x0E, { 0x00 });
    exchange(0x02, { 0x00, 0x02, 0x01 });
    command(0x06);
    answer();
    acknowledge();
    ASSERT_GE(cyclesUntil([] { return cdu->interrupt == 4; }), 0);
    ASSERT_NE(rd08(PORT0) & CDU_HOST_DATA_REQUEST, 0);
    std::string sector = sectorBytes(1);
    uint32_t first = rd16(PORT2);
    EXPECT_EQ(first & 0xFF, static_cast<uint8_t>(sector[24]));
    EXPECT_EQ(first >> 8, static_cast<uint8_t>(sector[25]));
    // Starts at 2 because the halfword read above took the first two bytes.
    for (int i = 2; i < 0x800; i++)
        ASSERT_EQ(rd08(PORT2), static_cast<uint8_t>(sector[24 + i])) << i;
    EXPECT_EQ(rd08(PORT2), static_cast<uint8_t>(sector[24 + 0x800 - 8])) << "past the end: the padding byte";
    EXPECT_EQ(rd08(PORT2), static_cast<uint8_t>(sector[24 + 0x800 - 8]));
    // The request register: cleared, the FIFO is empty; set, it holds the
    // sector again from its start.
    wr08(PORT0, 0);
    wr08(PORT3, 0x00);
    EXPECT_EQ(rd08(PORT0) & CDU_HOST_DATA_REQUEST, 0);
    EXPECT_EQ(rd08(PORT2), 0);
    wr08(PORT3, 0x80);
    EXPECT_EQ(rd08(PORT0) & CDU_HOST_DATA_REQUEST, CDU_HOST_DATA_REQUEST);
    EXPECT_EQ(rd08(PORT2), static_cast<uint8_t>(sector[24]));
}

TEST_F(CduTest, IndexZeroClearsTheAnswerAndParameters)
{
    command(0x13);
    ASSERT_GE(cyclesUntil([] { return cdu->interrupt != 0; }), 0);
    EXPECT_EQ(rd08(PORT1), 0x10);
    wr08(PORT2, 0x05);
    EXPECT_EQ(cdu->paramCount, 1u);
    // One answer byte was read and two remain, plus a parameter; selecting index 0 discards both.
    wr08(PORT0, 0);
    EXPECT_EQ(rd08(PORT0) & 0x20, 0);
    EXPECT_EQ(cdu->paramCount, 0u);
    EXPECT_EQ(rd08(PORT1), 0x00) << "no answer: padding";
    // The flush at index 1, and parameters past the sixteenth dropped.
    for (int i = 0; i < 20; i++)
        wr08(PORT2, static_cast<uint8_t>(i));
    // The first sixteen values are kept, so the last slot holds 15 and the four after it are gone.
    EXPECT_EQ(cdu->paramCount, 16u);
    EXPECT_EQ(cdu->params[15], 15);
    wr08(PORT0, 1);
    // At index 1 PORT2 is the interrupt enable, and writing it empties the parameters as well.
    wr08(PORT2, 7);
    EXPECT_EQ(cdu->paramCount, 0u);
    EXPECT_NE(log().find("flushARG"), std::string::npos);
    EXPECT_NE(log().find("- P2:02"), std::string::npos);
}

TEST_F(CduTest, GetlocPAnswersTheSubchannelOfTheLastSector)
{
    exchange(0x02, { 0x00, 0x02, 0x03 });
    exchange(0x03);
    // Long enough for one audio sector, so the last subchannel block read is sector 3's, all 0x03.
    advance(451584 + 2000);
    exchange(0x09);
    EXPECT_EQ(exchange(0x11), Bytes(8, 0x03));
}

// An empty drive shows its lid open (0x10) in every answer, and each command
// that needs a disc answers with interrupt 5: the stat byte with its error
// bit and the code 0x80.
TEST_F(CduTest, EmptyDriveLooksEmpty)
{
    // SetUp has already written and opened a disc, so the files are removed and the machine is
    // rebuilt.
    destroy();
    std::filesystem::remove_all(root.path / "disc");
    create(false);
    ASSERT_FALSE(isoHasDisc());
    struct Case {
        const char* name;
        uint8_t code;
        std::initializer_list<uint8_t> params;
        uint8_t interrupt;
        Bytes bytes;
    } cases[] = {
        { "Nop", 0x01, {}, 3, { 0x10 } },
        { "Nop again: the lid stays open", 0x01, {}, 3, { 0x10 } },
        { "Setloc", 0x02, { 0x00, 0x02, 0x00 }, 3, { 0x10 } },
        { "ReadN", 0x06, {}, 5, { 0x11, 0x80 } },
        { "ReadS", 0x1B, {}, 5, { 0x11, 0x80 } },
        { "SeekL", 0x15, {}, 5, { 0x11, 0x80 } },
        { "SeekP", 0x16, {}, 5, { 0x11, 0x80 } },
        { "Play", 0x03, {}, 5, { 0x11, 0x80 } },
        { "GetTN", 0x13, {}, 5, { 0x11, 0x80 } },
        { "GetTD", 0x14, { 0x01 }, 5, { 0x11, 0x80 } },
        { "GetlocP", 0x11, {}, 5, { 0x11, 0x80 } },
        { "CheckID", 0x1A, {}, 5, { 0x11, 0x80 } },
        { "Pause", 0x09, {}, 3, { 0x10 } },
        { "Nop after Pause", 0x01, {}, 3, { 0x10 } },
    };
    for (const Case& c : cases) {
        command(c.code, c.params);
        Bytes bytes = answer();
        EXPECT_EQ(cdu->interrupt, c.interrupt) << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.name;
        if (c.interrupt == 5) {
            // The error must also end the busy state, or a program polling it would wait forever.
            EXPECT_EQ(rd08(PORT0) & 0x80, 0) << c.name << ": still busy";
        }
        acknowledge();
    }
    // No read or play keeps going behind the error.
    advance(451584 * 2);
    EXPECT_EQ(cdu->interrupt, 0);
    EXPECT_EQ(iso->playPosition, 0);
    EXPECT_NE(log().find("#cduSync(0600): no disc"), std::string::npos);
}

TEST_F(CduTest, ReadPastTheEndOfTheDiscAnswersAnError)
{
    exchange(0x01);
    // 00:02:05 is image sector 5, so the reading has one good sector and then runs off the end.
    exchange(0x02, { 0x00, 0x02, static_cast<uint8_t>(SECTORS - 1) }); // the last sector
    command(0x06);
    EXPECT_EQ(answer(), Bytes({ 0x40 }));
    acknowledge();
    ASSERT_GE(cyclesUntil([] { return cdu->interrupt != 0; }), 0);
    EXPECT_EQ(cdu->interrupt, 4);
    EXPECT_EQ(iso->dataSector[14], SECTORS - 1);
    answer();
    acknowledge();
    ASSERT_GE(cyclesUntil([] { return cdu->interrupt != 0; }), 0);
    // Interrupt 1 comes between sectors, as in an ordinary read; the failure shows up at the next
    // sector.
    EXPECT_EQ(cdu->interrupt, 1);
    answer();
    acknowledge();
    ASSERT_GE(cyclesUntil([] { return cdu->interrupt != 0; }), 0);
    EXPECT_EQ(cdu->interrupt, 5);
    EXPECT_EQ(answer(), Bytes({ 0x05, 0x04 }));
    acknowledge();
    // The error leaves no pending state, so the read does not try again, and another audio period
    // brings no interrupt.
    EXPECT_EQ(cdu->command, 0u);
    advance(451584);
    EXPECT_EQ(cdu->interrupt, 0);
}

}
