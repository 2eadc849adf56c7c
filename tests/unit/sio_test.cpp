// The serial port: registers, the transmit batch, the receive ring, the byte
// rate, the byte event and the port's interrupt.
#include "sio_fixture.h"

namespace {

TEST_F(SioTest, CreationRegistersAOneShotEventAndIdleTransmitter)
{
    // 0x0005 is bits 0 and 2, the transmitter ready and idle; no answer waits and no interrupt is
    // requested.
    EXPECT_EQ(status(), 0x0005);
    EXPECT_STREQ(event().name, "SIO");
    EXPECT_EQ(event().repeat, 0);
    EXPECT_EQ(event().div, 14112);
    EXPECT_EQ(event().rem, 0);
    EXPECT_EQ(sio->selected, nullptr);
    // The start-up firing finds nothing to do.
    EXPECT_EQ(fire(), 14112);
    EXPECT_EQ(status(), 0x0005);
    EXPECT_EQ(cpu->istat, 0u);
    // The one-shot event is not loaded again while there is no byte to wait for, so a second
    // firing yields -1.
    EXPECT_EQ(fire(), -1);
}

struct RateCase {
    uint16_t mode;
    uint16_t baud;
    int32_t rate;
};

TEST_F(SioTest, ByteRateFollowsModeAndBaud)
{
    // The rate is 33868800 / baud / factor / bits, cut to a whole number: 33868800 / 136 / 8 gives
    // 31129, and a factor of 16 makes it 1945. Mode bits 0-1 pick the factor, where 0 counts as 1,
    // and bits 2-3 the byte length from 5 bits up.
    const RateCase cases[] = {
        { 0x000D, 0x0088, 31129 }, // factor 1, 8 bits
        { 0x000E, 0x0088, 1945 },  // factor 16
        { 0x000F, 0x0088, 486 },   // factor 64
        { 0x0001, 0x0088, 49807 }, // 5 bits
        { 0x0005, 0x0001, 5644800 }, // 6 bits
        { 0x0000, 0x0000, 6773760 }, // baud 0 divides as 1
    };
    for (const RateCase& c : cases) {
        wr16(SIO_BAUD, c.baud);
        wr16(SIO_MODE, c.mode);
        EXPECT_EQ(sio->byteRate, c.rate) << std::hex << c.mode << " " << c.baud;
        EXPECT_TRUE(contains(sioLog(), "> byterate " + std::to_string(c.rate) + " Hz\n"));
    }
    EXPECT_EQ(sio->mode, 0x0000);
    EXPECT_EQ(sio->baud, 0x0000);
}

TEST_F(SioTest, RegisterAccessesAreLoggedWithTheProgramCounter)
{
    cpu->pc = 0x80012340;
    usualRate();
    // Bit 4 is an acknowledge and is not stored, so 0x1013 reads back as 0x1003.
    wr16(SIO_CTRL, 0x1013);
    EXPECT_EQ(rd16(SIO_CTRL), 0x1003u);
    wr08(SIO_DATA, 0x01);
    fire();
    status();
    EXPECT_EQ(rd08(SIO_DATA), 0x00);
    std::string log = sioLog();
    for (const char* line : { "80012340: wr16(1048) : 000D\n", "80012340: wr16(104E) : 0088\n",
             "80012340: wr16(104A) : 1013\n", "80012340: rd16(104A) = 1003\n", "80012340: wr08(1040) : 01\n",
             "> SIO0bufRx[0] : 00\n", "> irqDSR\n", "80012340: rd08(1040) = 00\n" })
        EXPECT_TRUE(contains(log, line)) << line << log;
    EXPECT_FALSE(contains(log, "1044"));
    EXPECT_FALSE(contains(log, "> irqRx"));
}

TEST_F(SioTest, AnAnswerIsReadyWhenTheEventFiresAndTheAcknowledgeBecomesTheInterrupt)
{
    fire();
    wr16(SIO_CTRL, 0x1003);
    wr08(SIO_DATA, 0x01);
    // 0x0085 is the idle transmitter plus bit 7. The answer already sits in the ring, but bit 1
    // stays clear until the event fires.
    EXPECT_EQ(status(), 0x0085);
    EXPECT_EQ(sio->rxCount, 1);
    EXPECT_EQ(cpu->istat, 0u);
    EXPECT_GT(fire(), 0);
    // 0x0207: bit 1 now shows the answer, and bit 7 has gone over into bit 9.
    EXPECT_EQ(status(), 0x0207);
    EXPECT_EQ(cpu->istat, IRQ_SIO);
    std::string log = sioLog();
    size_t first = log.find("> irqDSR");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("> irqDSR", first + 1), std::string::npos);
    EXPECT_FALSE(contains(log, "> irqRx"));
}

TEST_F(SioTest, ReceiveInterruptAndAcknowledgeInterruptBothRaise)
{
    // 0x1803 adds bit 11, the receive interrupt, to 0x1003. Both causes share status bit 9 and one
    // interrupt, so only the log tells them apart.
    wr16(SIO_CTRL, 0x1803);
    wr08(SIO_DATA, 0x01);
    fire();
    EXPECT_EQ(status(), 0x0207);
    EXPECT_EQ(cpu->istat, IRQ_SIO);
    std::string log = sioLog();
    EXPECT_LT(log.find("> irqRx"), log.find("> irqDSR"));
}

TEST_F(SioTest, WithoutInterruptEnablesTheAcknowledgeStaysAndNothingIsRaised)
{
    wr16(SIO_CTRL, 0x0003);
    wr08(SIO_DATA, 0x01);
    fire();
    EXPECT_EQ(status(), 0x0087);
    EXPECT_EQ(cpu->istat, 0u);
}

TEST_F(SioTest, TransmitInterruptIsRaisedInsideTheWrite)
{
    wr16(SIO_CTRL, 0x0403);
    wr08(SIO_DATA, 0x01);
    // 0x0285 comes without any firing: control bit 10 makes the write itself set bit 9, while bit
    // 1 still waits for the event.
    EXPECT_EQ(status(), 0x0285);
    EXPECT_EQ(cpu->istat, IRQ_SIO);
}

TEST_F(SioTest, AcknowledgeWriteClearsTheRequestAndDeselects)
{
    wr16(SIO_CTRL, 0x1003);
    wr08(SIO_DATA, 0x81);
    wr08(SIO_DATA, 0x52);
    fire();
    ASSERT_EQ(status() & SIO_STAT_IRQ, SIO_STAT_IRQ);
    ASSERT_EQ(sio->pads[0]->state, PAD_ADDRESS_CARD);
    // Bit 1 is absent from this value, so the same write also drops the select and puts the pad
    // back to idle.
    wr16(SIO_CTRL, 0x0010);
    EXPECT_EQ(status() & SIO_STAT_IRQ, 0);
    EXPECT_EQ(sio->control, 0x0000);
    EXPECT_EQ(sio->selected, nullptr);
    EXPECT_EQ(sio->pads[0]->state, PAD_IDLE);
    // The acknowledge bit is never stored: a later write keeps the request.
    sio->status |= SIO_STAT_IRQ;
    wr16(SIO_CTRL, 0x0002);
    EXPECT_EQ(status() & SIO_STAT_IRQ, SIO_STAT_IRQ);
}

TEST_F(SioTest, ControlSelectsTheSlotByBit13)
{
    wr16(SIO_CTRL, 0x0002);
    EXPECT_EQ(sio->selected, sio->pads[0]);
    wr16(SIO_CTRL, 0x2002);
    EXPECT_EQ(sio->selected, sio->pads[1]);
    // Bit 13 only names the slot; without bit 1 nothing is selected.
    wr16(SIO_CTRL, 0x2001);
    EXPECT_EQ(sio->selected, nullptr);
}

// An empty ring answers the byte at its read index, which is the slot after
// the last answer read, and nothing moves.
TEST_F(SioTest, EmptyRingAnswersTheByteAtItsReadIndex)
{
    wr16(SIO_CTRL, 0x0003);
    wr08(SIO_DATA, 0x01);
    wr08(SIO_DATA, 0x42);
    fire();
    EXPECT_EQ(rd08(SIO_DATA), 0x00);
    EXPECT_EQ(status() & SIO_STAT_RX_NOT_EMPTY, SIO_STAT_RX_NOT_EMPTY);
    EXPECT_EQ(rd08(SIO_DATA), 0x41);
    EXPECT_EQ(status() & SIO_STAT_RX_NOT_EMPTY, 0);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(rd08(SIO_DATA), 0x00);
        // Two answers were read, so the index rests at 2, a slot not yet written, hence the 0x00
        // both times.
        EXPECT_EQ(sio->rxRead, 2);
        EXPECT_EQ(sio->rxCount, 0);
    }
}

TEST_F(SioTest, ReadingTwiceAfterOneAnswer)
{
    wr16(SIO_CTRL, 0x0003);
    wr08(SIO_DATA, 0x01);
    fire();
    EXPECT_EQ(rd08(SIO_DATA), 0x00);
    EXPECT_EQ(status() & SIO_STAT_RX_NOT_EMPTY, 0);
    EXPECT_EQ(rd08(SIO_DATA), 0x00);
    EXPECT_EQ(sio->rxRead, 1);
}

TEST_F(SioTest, SeventeenUnreadAnswersOverwriteTheOldest)
{
    wr16(SIO_CTRL, 0x0003);
    for (int i = 0; i < 17; i++)
        wr08(SIO_DATA, 0x01);
    // Pad answers 00 41 5A FF FF over and over: the 17th is 0x41, in slot 0.
    EXPECT_EQ(sio->rxCount, 17);
    // The ring has 16 slots, so the write index has wrapped to 1 while rxCount goes on to 17.
    // Reading starts at slot 0, where 0x41 has replaced the first 0x00.
    EXPECT_EQ(sio->rxWrite, 1);
    fire();
    EXPECT_EQ(rd08(SIO_DATA), 0x41);
    EXPECT_EQ(rd08(SIO_DATA), 0x41);
    EXPECT_EQ(rd08(SIO_DATA), 0x5A);
}

TEST_F(SioTest, BatchOfTwoExchangesTheFirstByteOnTheSecond)
{
    // Control bits 8-9 set the batch, here two bytes. One exchange is made for the pair, with its
    // first byte: 0x81 reaches the pad and 0x01 is dropped.
    wr16(SIO_CTRL, 0x0103);
    wr08(SIO_DATA, 0x81);
    EXPECT_EQ(status(), 0x0001);
    EXPECT_EQ(sio->pads[0]->state, PAD_IDLE);
    EXPECT_EQ(sio->rxCount, 0);
    wr08(SIO_DATA, 0x01);
    EXPECT_EQ(sio->pads[0]->state, PAD_ADDRESS_CARD);
    EXPECT_EQ(sio->rxCount, 1);
    EXPECT_EQ(sio->txCount, 0);
    EXPECT_EQ(status(), 0x0085);
}

TEST_F(SioTest, BatchSizesAreOneTwoFourAndEight)
{
    for (uint16_t bits = 0; bits < 4; bits++) {
        wr16(SIO_CTRL, static_cast<uint16_t>(0x0003 | bits << 8));
        int before = sio->rxCount;
        int batch = 1 << bits;
        // Each byte of a batch but the last must leave the ring as it was. Nothing is read in
        // between, so rxCount grows by one per round.
        for (int i = 1; i < batch; i++)
            wr08(SIO_DATA, 0x81);
        EXPECT_EQ(sio->rxCount, before) << batch;
        wr08(SIO_DATA, 0x81);
        EXPECT_EQ(sio->rxCount, before + 1) << batch;
    }
}

TEST_F(SioTest, DisabledTransmitterKeepsItsBytesInsideTheBuffer)
{
    wr16(SIO_CTRL, 0x0002);
    for (int i = 0; i < 40; i++)
        wr08(SIO_DATA, static_cast<uint8_t>(0x81 + i));
    EXPECT_EQ(status(), 0x0000);
    // Of the 40 bytes no more than SIO_BUFFER_SIZE are kept, and the first, 0x81, is among them,
    // as the exchange below shows.
    EXPECT_EQ(sio->txCount, SIO_BUFFER_SIZE);
    EXPECT_EQ(sio->rxCount, 0);
    EXPECT_EQ(sio->selected, sio->pads[0]);
    EXPECT_EQ(sio->pads[0]->state, PAD_IDLE);
    // Enabled again, the next byte exchanges the oldest one kept.
    wr16(SIO_CTRL, 0x0003);
    wr08(SIO_DATA, 0x01);
    EXPECT_EQ(sio->pads[0]->state, PAD_ADDRESS_CARD);
    EXPECT_EQ(sio->txCount, 0);
}

TEST_F(SioTest, TransmitWithoutASelectedDeviceStops)
{
    wr16(SIO_CTRL, 0x0001);
    EXPECT_EQ(stopOf([] { wr08(SIO_DATA, 0x01); }), STOP_ERROR);
    wr16(SIO_CTRL, 0x0002);
    wr16(SIO_CTRL, 0x0001);
    EXPECT_EQ(stopOf([] { wr08(SIO_DATA, 0x01); }), STOP_ERROR);
}

TEST_F(SioTest, UnservedWidthsStop)
{
    // The unary plus turns each lambda into a plain function pointer; lambdas have distinct types
    // and could not share a list otherwise.
    const auto accesses = {
        +[] { rd16(SIO_DATA); }, +[] { rd32(SIO_DATA); }, +[] { wr16(SIO_DATA, 1); },
        +[] { rd08(SIO_STAT); }, +[] { rd32(SIO_STAT); }, +[] { wr16(SIO_STAT, 0); },
        +[] { rd16(SIO_MODE); }, +[] { wr08(SIO_MODE, 0); }, +[] { rd16(SIO_BAUD); },
        +[] { wr32(SIO_CTRL & ~3u, 0); }, +[] { wr08(SIO_CTRL, 0); },
    };
    int index = 0;
    for (auto access : accesses)
        EXPECT_EQ(stopOf(access), STOP_ERROR) << index++;
}

// The event's counter holds the period loaded when it last fired, so the
// first answer waits out the start-up period and the next one a byte time.
TEST_F(SioTest, AnswersBecomeReadyOnePeriodAfterTheEventLastFired)
{
    EXPECT_EQ(fire(), 14112);
    usualRate();
    wr16(SIO_CTRL, 0x0003);
    wr08(SIO_DATA, 0x01);
    EXPECT_EQ(fire(), 14112);
    // 33868800 / 31129 is 1088 with 448 left over, the new period. It was loaded by the firing
    // just made, which itself still waited 14112.
    EXPECT_EQ(event().div, 1088);
    EXPECT_EQ(event().rem, 448);
    EXPECT_EQ(rd08(SIO_DATA), 0x00);
    wr08(SIO_DATA, 0x42);
    EXPECT_EQ(status() & SIO_STAT_RX_NOT_EMPTY, 0);
    EXPECT_EQ(fire(), 1088);
    EXPECT_EQ(status() & SIO_STAT_RX_NOT_EMPTY, SIO_STAT_RX_NOT_EMPTY);
    EXPECT_EQ(rd08(SIO_DATA), 0x41);
}

TEST_F(SioTest, EventWithAnEmptyRingDoesNothing)
{
    wr16(SIO_CTRL, 0x1803);
    // Bit 7 is set by hand with nothing in the ring. Both interrupts are enabled, yet the event
    // leaves the bit alone: an acknowledge turns into the interrupt only together with an answer.
    sio->status |= SIO_STAT_DSR;
    fire();
    EXPECT_EQ(status(), 0x0085);
    EXPECT_EQ(cpu->istat, 0u);
}

}
