// The second serial port with nothing connected, through the memory map:
// registers that store and read back at each width, the status without CTS,
// no interrupt and no stop.
#include <functional>

#include "cpu_fixture.h"
#include "sio/port2.h"

namespace {

struct SioPort2Test : MachineTest {
    void SetUp() override { ASSERT_EQ(sio2Init(), 0); }
    void TearDown() override
    {
        sio2Term();
        logClose(logSIO2);
    }
};

constexpr uint32_t DATA = 0x1F801050, STAT = 0x1F801054, MODE = 0x1F801058, CTRL = 0x1F80105A,
                   MISC = 0x1F80105C, BAUD = 0x1F80105E;
// Without CTS the status has only the transmitter's two bits, while no byte
// waits.
constexpr uint32_t READY_IDLE = 0x0005;

TEST_F(SioPort2Test, RegistersStoreAndReadBack)
{
    struct Case {
        const char* name;
        std::function<void()> write;
        std::function<uint32_t()> read;
        uint32_t value;
    } cases[] = {
        { "mode keeps bits 0-7", [] { wr16(MODE, 0xFF4E); }, [] { return uint32_t { rd16(MODE) }; }, 0x004E },
        { "control keeps its bits", [] { wr16(CTRL, 0xFFFF & ~0x0050); }, [] { return uint32_t { rd16(CTRL) }; },
          0x1FAF },
        { "acknowledge is not kept", [] { wr16(CTRL, 0x0015); }, [] { return uint32_t { rd16(CTRL) }; }, 0x0005 },
        { "baud", [] { wr16(BAUD, 0x00DC); }, [] { return uint32_t { rd16(BAUD) }; }, 0x00DC },
        { "misc", [] { wr16(MISC, 0x1234); }, [] { return uint32_t { rd16(MISC) }; }, 0x1234 },
        { "a byte of baud", [] { wr08(BAUD + 1, 0x12); }, [] { return uint32_t { rd16(BAUD) }; }, 0x12DC },
        { "a byte read", [] {}, [] { return uint32_t { rd08(BAUD + 1) }; }, 0x12 },
        { "word over mode and control", [] { wr32(MODE, 0x0001004D); }, [] { return rd32(MODE); }, 0x0001004D },
        { "word over misc and baud", [] { wr32(MISC, 0x00885678); }, [] { return rd32(MISC); }, 0x00885678 },
        { "nothing is received", [] {}, [] { return rd32(DATA); }, 0 },
        { "status before a byte", [] {}, [] { return rd32(STAT); }, READY_IDLE },
    };
    for (const Case& c : cases) {
        uint32_t value = 0;
        EXPECT_EQ(stopOf([&] {
                      c.write();
                      value = c.read();
                  }),
                  0u)
            << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
}

TEST_F(SioPort2Test, AByteWrittenIsNeverSent)
{
    wr16(MODE, 0x004E);
    wr16(BAUD, 0x00DC);
    wr16(CTRL, 0x0C25); // transmit and receive enabled, RTS, both interrupts
    EXPECT_EQ(rd16(STAT), READY_IDLE);
    wr08(DATA, 0x41);
    // However long a program waits, the byte stays and nothing arrives.
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(rd16(STAT), 0u);
    EXPECT_EQ(cpu->istat, 0u);
    EXPECT_EQ(rd08(DATA), 0u);
    // A reset empties the transmitter and every register.
    wr16(CTRL, 0x0040);
    EXPECT_EQ(rd16(STAT), READY_IDLE);
    EXPECT_EQ(rd16(CTRL), 0u);
    EXPECT_EQ(rd16(MODE), 0u);
    EXPECT_EQ(rd16(BAUD), 0u);
    logClose(logSIO2);
    std::string log = readLog("ps1/sio-port2.log");
    EXPECT_TRUE(contains(log, "wr08(1050) : 41")) << log;
    EXPECT_TRUE(contains(log, "rd16(1054) = 0000\n  (999 more times)")) << log;
}

}
