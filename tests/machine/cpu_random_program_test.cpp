// Random guest code on the whole machine: whatever the words are, the host
// must not fault (the sanitizer build checks every access), r0 stays 0 and a
// run ends either by a stop code or by its budget.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "app/api.h"
#include "app/cpu-block.h"
#include "app/cpu-core.h"
#include "app/memmap.h"
#include "support/plugin_run.h"

namespace {

// Instruction words built from the assigned opcodes with random fields, and
// base registers steered towards RAM, the scratchpad and the I/O page.
struct RandomCode {
    std::mt19937 engine;
    explicit RandomCode(uint32_t seed) : engine(seed) {}

    uint32_t word()
    {
        static const uint32_t ops[] = { 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 16,
                                        18, 18, 32, 33, 34, 35, 35, 36, 37, 38, 40, 41, 42, 43, 43, 46, 50, 58 };
        uint32_t op = ops[engine() % std::size(ops)];
        uint32_t fields = engine() & 0x03FFFFFF;
        if (op == 2 || op == 3) // jumps stay inside the code area
            fields = (0x00100000 + (engine() % 0x400) * 4) >> 2;
        return (op << 26) | fields;
    }
};

TEST(CpuRandomProgram, HostSurvivesAndKeepsRegisterZero)
{
    PluginRun run;
    RandomCode code(7);
    uint8_t* area = mapPointer(0x80100000);
    int stopped = 0;
    for (int round = 0; round < 300; round++) {
        for (uint32_t i = 0; i < 0x400; i++) {
            uint32_t word = code.word();
            memcpy(area + i * 4, &word, 4);
        }
        for (int r = 1; r < 32; r++) {
            static const uint32_t bases[] = { 0x80100000, 0x1F800000, 0x1F801000, 0x80000000, 0xA0100000 };
            cpu->gpr[r] = bases[code.engine() % std::size(bases)] + (code.engine() % 0x1000) * 4;
        }
        // An exception the code raises enters the vector, whose reserved
        // word stops the run there.
        uint32_t reserved = 0xFC000000;
        memcpy(mapPointer(EXCEPTION_VECTOR), &reserved, 4);
        cpuCodeWritten(EXCEPTION_VECTOR, 4);
        cpu->cp0[CP0_SR] = 0x10900000;
        cpu->cp0[CP0_CAUSE] = 0;
        cpu->pc = 0x80100000;
        cpu->slice = 0;
        uint32_t result = runSlice(3000);
        if (result != 0)
            stopped++;
        ASSERT_EQ(cpu->gpr[0], 0u) << "round " << round;
        EXPECT_TRUE(result == 0 || result == STOP_ERROR) << std::hex << result;
    }
    EXPECT_GT(stopped, 0);
}

}
