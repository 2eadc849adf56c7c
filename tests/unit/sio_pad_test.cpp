// The devices behind the serial port: the digital pad's transfer, the hand-over
// to the memory card, the reset to idle and the keyboard poll.
#include "sio_fixture.h"

#include <set>
#include <vector>

namespace {

std::set<PlatformKey> heldKeys;

bool held(PlatformKey key)
{
    return heldKeys.count(key) != 0;
}

struct PadTest : SioTest {
    void SetUp() override
    {
        SioTest::SetUp();
        // The set lives at file scope so that the plain function held can reach it; being shared,
        // it has to be emptied before each test.
        heldKeys.clear();
        // Transmitter, slot 1 select and acknowledge interrupt on; a byte sent without the select
        // would stop the run.
        wr16(SIO_CTRL, 0x1003);
    }

    static void poll(std::initializer_list<PlatformKey> keys)
    {
        heldKeys = keys;
        padPollKeys(held);
    }

    // One whole pad read: the address byte and four more.
    static std::vector<uint8_t> read(uint8_t address = 0x01)
    {
        std::vector<uint8_t> answers;
        // The typed constants give the list one element type together with address; a plain 0x42
        // would be an int.
        for (uint8_t byte : { address, uint8_t { 0x42 }, uint8_t { 0x00 }, uint8_t { 0x00 }, uint8_t { 0x00 } })
            answers.push_back(transfer(byte));
        return answers;
    }
};

using Bytes = std::vector<uint8_t>;

TEST_F(PadTest, DigitalPadReadWithNoKeyHeld)
{
    padPoll();
    EXPECT_EQ(read(), (Bytes { 0x00, 0x41, 0x5A, 0xFF, 0xFF }));
    EXPECT_EQ(sio->pads[0]->state, PAD_IDLE);
    std::string log = padLog();
    EXPECT_TRUE(contains(log, "[PAD0] select : 1\n")) << log;
    EXPECT_TRUE(contains(log, "[PAD0] write  : 42\n")) << log;
    std::string sioText = sioLog();
    EXPECT_TRUE(contains(sioText, "> SIO0bufRx[0] : 00\n"));
    EXPECT_TRUE(contains(sioText, "> SIO0bufRx[4] : FF\n"));
}

TEST_F(PadTest, EveryAnswerIsAcknowledgedAndInterrupts)
{
    padPoll();
    wr08(SIO_DATA, 0x01);
    // Each round checks the byte already sent and then sends the next, which leaves the fifth for
    // after the loop. Bit 7 is up as soon as the byte is written; firing the event turns it into
    // bit 9 and the interrupt.
    for (uint8_t byte : { 0x42, 0x00, 0x00, 0x00 }) {
        EXPECT_EQ(status() & SIO_STAT_DSR, SIO_STAT_DSR);
        fire();
        EXPECT_EQ(status() & (SIO_STAT_DSR | SIO_STAT_IRQ), SIO_STAT_IRQ);
        EXPECT_EQ(cpu->istat, IRQ_SIO);
        cpu->istat = 0;
        wr16(SIO_CTRL, 0x1013);
        rd08(SIO_DATA);
        wr08(SIO_DATA, byte);
    }
    fire();
    EXPECT_EQ(cpu->istat, IRQ_SIO);
}

TEST_F(PadTest, EnterAndXHeldDuringThePoll)
{
    poll({ PLATFORM_KEY_ENTER, PLATFORM_KEY_X });
    // A held key clears its bit: Enter takes bit 3 from the first button byte, 0xFF to 0xF7, and X
    // takes bit 6 from the second, 0xFF to 0xBF.
    EXPECT_EQ(read(), (Bytes { 0x00, 0x41, 0x5A, 0xF7, 0xBF }));
}

struct KeyCase {
    PlatformKey key;
    uint8_t buttons1;
    uint8_t buttons2;
};

TEST_F(PadTest, EachKeyClearsItsButtonBit)
{
    const KeyCase cases[] = {
        { PLATFORM_KEY_S, 0xFF, 0x7F },         { PLATFORM_KEY_X, 0xFF, 0xBF },
        { PLATFORM_KEY_D, 0xFF, 0xDF },         { PLATFORM_KEY_E, 0xFF, 0xEF },
        { PLATFORM_KEY_PAGE_DOWN, 0xFF, 0xF7 }, { PLATFORM_KEY_DELETE, 0xFF, 0xFB },
        { PLATFORM_KEY_PAGE_UP, 0xFF, 0xFD },   { PLATFORM_KEY_INSERT, 0xFF, 0xFE },
        { PLATFORM_KEY_UP, 0xEF, 0xFF },        { PLATFORM_KEY_RIGHT, 0xDF, 0xFF },
        { PLATFORM_KEY_DOWN, 0xBF, 0xFF },      { PLATFORM_KEY_LEFT, 0x7F, 0xFF },
        { PLATFORM_KEY_SPACE, 0xFE, 0xFF },     { PLATFORM_KEY_ENTER, 0xF7, 0xFF },
    };
    for (const KeyCase& c : cases) {
        poll({ c.key });
        EXPECT_EQ(sio->pads[0]->buttons1, c.buttons1) << c.key;
        EXPECT_EQ(sio->pads[0]->buttons2, c.buttons2) << c.key;
    }
}

TEST_F(PadTest, EveryKeyHeldLeavesOnlyTheUnusedBits)
{
    std::initializer_list<PlatformKey> all = { PLATFORM_KEY_S, PLATFORM_KEY_X, PLATFORM_KEY_D, PLATFORM_KEY_E,
        PLATFORM_KEY_PAGE_DOWN, PLATFORM_KEY_DELETE, PLATFORM_KEY_PAGE_UP, PLATFORM_KEY_INSERT, PLATFORM_KEY_UP,
        PLATFORM_KEY_RIGHT, PLATFORM_KEY_DOWN, PLATFORM_KEY_LEFT, PLATFORM_KEY_SPACE, PLATFORM_KEY_ENTER };
    poll(all);
    // Six keys clear bits 0 and 3 to 7 of the first byte, which leaves bits 1 and 2, 0x06. The
    // other eight empty the second.
    EXPECT_EQ(read(), (Bytes { 0x00, 0x41, 0x5A, 0x06, 0x00 }));
    // The second slot's pad never has a button pressed.
    wr16(SIO_CTRL, 0x0000);
    wr16(SIO_CTRL, 0x3003);
    EXPECT_EQ(read(), (Bytes { 0x00, 0x41, 0x5A, 0xFF, 0xFF }));
    EXPECT_TRUE(contains(padLog(), "[PAD1] select : 1\n"));
}

TEST_F(PadTest, ThePollResultHoldsUntilTheNextPoll)
{
    poll({ PLATFORM_KEY_LEFT });
    // Letting go without a poll changes nothing: reads use the buttons stored by the last poll.
    heldKeys.clear();
    EXPECT_EQ(read()[3], 0x7F);
    EXPECT_EQ(read()[3], 0x7F);
    poll({});
    EXPECT_EQ(read()[3], 0xFF);
}

TEST_F(PadTest, TheBytesAfterTheAddressAreNotExamined)
{
    std::vector<uint8_t> answers;
    // 0x81 as the fourth byte is not taken for the card's address, because it does not open the
    // transfer.
    for (uint8_t byte : { 0x01, 0xAA, 0x55, 0x81, 0x02 })
        answers.push_back(transfer(byte));
    EXPECT_EQ(answers, (Bytes { 0x00, 0x41, 0x5A, 0xFF, 0xFF }));
    EXPECT_TRUE(contains(padLog(), "[PAD0] write  : 81\n"));
}

TEST_F(PadTest, ASixthByteOpensANewTransfer)
{
    read();
    // The fifth byte put the pad back to idle, so 0x81 is an address again; the log prints it in
    // decimal, 129.
    EXPECT_EQ(transfer(0x81), 0xFF);
    EXPECT_EQ(sio->pads[0]->state, PAD_ADDRESS_CARD);
    EXPECT_TRUE(contains(padLog(), "[PAD0] select : 129\n"));
}

TEST_F(PadTest, ResetLeavesThePositionForTheNextAddressByte)
{
    transfer(0x01);
    transfer(0x42);
    wr16(SIO_CTRL, 0x0000);
    EXPECT_EQ(sio->pads[0]->state, PAD_IDLE);
    // Dropping the select resets the state but not position. The 2 left there does not shift the
    // next read, since an address byte starts the answers over.
    EXPECT_EQ(sio->pads[0]->position, 2u);
    wr16(SIO_CTRL, 0x1003);
    EXPECT_EQ(read(), (Bytes { 0x00, 0x41, 0x5A, 0xFF, 0xFF }));
}

TEST_F(PadTest, AnUnknownAddressIsAnsweredAndTheNextByteStops)
{
    EXPECT_EQ(transfer(0x02), 0x00);
    EXPECT_EQ(sio->pads[0]->state, 0x02u);
    // The address byte itself becomes the state; only the byte after it finds no device and stops
    // the run.
    EXPECT_EQ(stopOf([] { wr08(SIO_DATA, 0x42); }), STOP_ERROR);
}

// The poll clears both devices before it reads the keys.
TEST_F(PadTest, PollReleasesBothDevicesFirst)
{
    sio->pads[0]->buttons1 = 0x00;
    sio->pads[1]->buttons2 = 0x00;
    poll({});
    EXPECT_EQ(sio->pads[0]->buttons1, 0xFF);
    EXPECT_EQ(sio->pads[1]->buttons2, 0xFF);
}

TEST(PadKeys, NoKeyIsDownWithoutAWindow)
{
    // Values outside the range, PLATFORM_KEY_COUNT and -1, must answer false as well.
    for (int key = 0; key < PLATFORM_KEY_COUNT; key++)
        EXPECT_FALSE(platformKeyDown(static_cast<PlatformKey>(key))) << key;
    EXPECT_FALSE(platformKeyDown(PLATFORM_KEY_COUNT));
    EXPECT_FALSE(platformKeyDown(static_cast<PlatformKey>(-1)));
}

}
