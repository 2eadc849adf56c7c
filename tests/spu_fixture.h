#pragma once

// The machine with the DMA controller, the GPU and the SPU, headless so that
// no sound device is opened, under a temporary root with the data directory.
#include <fstream>
#include <vector>

#include "app/settings.h"
#include "gpu_fixture.h"
#include "spu/api.h"
#include "spu/direct-x.h"
#include "spu/mix.h"

struct SpuMachineTest : GpuMachineTest {
    RunSettings savedSettings {};

    void SetUp() override
    {
        GpuMachineTest::SetUp();
        savedSettings = settings;
        settings.headless = true;
        ASSERT_EQ(spuInit(), 0);
    }

    void TearDown() override
    {
        if (spu)
            spuTerm();
        logClose(logSPU);
        settings = savedSettings;
        GpuMachineTest::TearDown();
    }

    std::string spuLog() const { return readLog("ps1/spu-api.log"); }

    std::vector<char> dataFile(const char* name) const
    {
        std::ifstream in(root / "log" / "ps1" / "data" / name, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }

    static uint32_t voiceReg(int voice, uint32_t r) { return 0x1F801C00 + 16 * voice + r; }
};
