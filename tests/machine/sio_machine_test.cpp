// A guest program reads both controller slots through the serial port on the
// whole machine, driven through the plugin's exports in this process.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "../guest/tests/pad_read.h"
#include "app/api.h"
#include "app/cpu-core.h"
#include "app/memmap.h"
#include "app/stop.h"
#include "support/plugin_run.h"

namespace {

namespace fs = std::filesystem;

// The guest program does the reading and leaves a record in its memory; the test copies that
// record out once the run has ended and compares the replies, the port status and the interrupt
// count. The pad and port logs then confirm the same exchange from the device side.
TEST(SioMachine, GuestReadsBothPadsWithAcknowledgeInterrupts)
{
    PluginRun run;
    ASSERT_EQ(genSYSreset(), 0);
    std::string program = (fs::path(RUN_ROOT) / "guest" / "pad_read.exe").string();
    genSYSload(program.data());
    EXPECT_EQ(genSYSstart(), static_cast<int>(STOP_EXIT));
    EXPECT_EQ(machineExitValue(), 0u);

    PadReadResult result;
    memcpy(&result, mapPointer(PAD_READ_RESULT), sizeof result);
    ASSERT_EQ(result.magic, PAD_READ_MAGIC) << run.log("app-plugin.log");
    const uint8_t expected[PAD_READ_BYTES] = { 0x00, 0x41, 0x5A, 0xFF, 0xFF };
    EXPECT_EQ(memcmp(result.first, expected, sizeof expected), 0);
    EXPECT_EQ(memcmp(result.second, expected, sizeof expected), 0);
    // Of the low three status bits, 0 and 2 are set (transmitter ready and idle) and 1 is clear
    // (no received byte left unread).
    EXPECT_EQ(result.statusAfter & 0x0007, 0x0005);
    // One interrupt for every byte of both slots, the last byte included.
    EXPECT_EQ(result.interrupts, 2u * PAD_READ_BYTES);

    std::string pad = run.log("sio-pad.log");
    EXPECT_NE(pad.find("[PAD0] select : 1\n"), std::string::npos) << pad;
    EXPECT_NE(pad.find("[PAD1] select : 1\n"), std::string::npos) << pad;
    EXPECT_NE(pad.find("[PAD0] write  : 42\n"), std::string::npos) << pad;
    std::string sio = run.log("sio-api.log");
    // The rate follows from baud value 0x88: 33868800 / 136 / 8 = 31129, rounded down.
    EXPECT_NE(sio.find("> byterate 31129 Hz\n"), std::string::npos) << sio;
    EXPECT_NE(sio.find("> irqDSR\n"), std::string::npos);
}

}
