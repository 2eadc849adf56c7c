#pragma once

// The serial port and its two devices on a machine of memory map and CPU,
// reached through the I/O page as a program reaches them, with the port's
// byte event driven cycle by cycle.
#include <string>

#include "app/cpu-cop0.h"
#include "cpu_fixture.h"
#include "sio/api.h"
#include "sio/pad.h"

constexpr uint32_t SIO_DATA = 0x1F801040, SIO_STAT = 0x1F801044, SIO_MODE = 0x1F801048;
constexpr uint32_t SIO_CTRL = 0x1F80104A, SIO_BAUD = 0x1F80104E;

struct SioTest : MachineTest {
    void SetUp() override
    {
        MachineTest::SetUp();
        ASSERT_EQ(sioInit(), 0);
        // The scheduler starts from full periods, as it does once the
        // machine's other events are registered around this one.
        schedReset(cpu->sched);
        cpu->istat = 0;
    }

    void TearDown() override
    {
        sioTerm();
        logClose(logSIO);
        logClose(logPAD);
        MachineTest::TearDown();
    }

    std::string sioLog() const { return readLog("ps1/sio-api.log"); }
    std::string padLog() const { return readLog("ps1/sio-pad.log"); }

    static uint16_t status() { return rd16(SIO_STAT); }
    static const SchedEvent& event() { return cpu->sched->events[sio->event]; }

    // Advances the CPU's scheduler one cycle at a time until the armed byte
    // event has fired; the cycles it took, or -1 when it is not armed.
    static int64_t fire()
    {
        int64_t cycles = 0;
        while (event().active && cycles < 1000000) {
            schedAdvance(cpu->sched, 1);
            cycles += 1;
        }
        return event().active || cycles == 0 ? -1 : cycles;
    }

    // Mode 0x000D and baud 0x0088: 31129 bytes per second.
    static void usualRate()
    {
        wr16(SIO_MODE, 0x000D);
        wr16(SIO_BAUD, 0x0088);
    }

    // Sends one byte and waits for its answer to become ready.
    static uint8_t transfer(uint8_t byte)
    {
        wr08(SIO_DATA, byte);
        fire();
        return rd08(SIO_DATA);
    }
};
