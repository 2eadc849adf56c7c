// The io_windows and spu_words guest programs run through the plugin's
// exports in this process: registers reached through every window onto the
// I/O page, and 32-bit accesses to the 16-bit sound registers. The results
// the programs leave in RAM, the drawn fills and the sound state are checked.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "../guest/tests/io_windows.h"
#include "../guest/tests/sdk_dma.h"
#include "../guest/tests/spu_words.h"
#include "app/api.h"
#include "app/memmap.h"
#include "gpu/api.h"
#include "spu/api.h"
#include "support/plugin_run.h"

namespace {

namespace fs = std::filesystem;

// Runs a guest program to its end and copies its result block out of RAM.
template <typename Result>
Result runProgram(const char* name, uint32_t address)
{
    EXPECT_EQ(genSYSreset(), 0);
    std::string program = (fs::path(RUN_ROOT) / "guest" / name).string();
    genSYSload(program.data());
    genSYSstart();
    Result result;
    std::memcpy(&result, mapPointer(address), sizeof result);
    return result;
}

TEST(GuestIo, EveryWindowReachesTheGpuTimersAndInterruptController)
{
    PluginRun run;
    auto result = runProgram<IoWindowsResult>("io_windows.exe", IO_WINDOWS_RESULT);
    ASSERT_EQ(result.magic, IO_WINDOWS_MAGIC) << run.log("sys-memorymap.log");
    for (int w = 0; w < 3; w++) {
        EXPECT_EQ(result.gpuVersion[w], 2u) << "window " << w;
        EXPECT_EQ(result.gpuStat[w] & GPU_STAT_READY_DMA.mask(), GPU_STAT_READY_DMA.mask()) << "window " << w;
        EXPECT_EQ(result.timerTarget[w], 0x100u + w) << "window " << w;
        EXPECT_EQ(result.timerMoved[w], 1u) << "window " << w;
        EXPECT_EQ(result.irqMask[w], (w + 1u) << 1) << "window " << w;
        EXPECT_EQ(result.irqMask16[w], (w + 1u) << 1) << "window " << w;
        uint32_t c = IO_WINDOWS_FILL_COLOUR(w);
        uint32_t want = ((c >> 16) & 0xF8) | (c & 0xF800) | ((c & 0xF8) << 16);
        for (uint32_t y = IO_WINDOWS_FILL_Y; y < IO_WINDOWS_FILL_Y + 16; y += 5)
            for (uint32_t x = IO_WINDOWS_FILL_X(w); x < IO_WINDOWS_FILL_X(w) + 16; x += 5)
                EXPECT_EQ(*surfacePixel(x, y), want) << "fill through window " << w << " at " << x << ", " << y;
    }
    EXPECT_EQ(run.log("sys-memorymap.log").find(":  wr"), std::string::npos) << "no bus error";
    EXPECT_EQ(run.log("app-plugin.log").find("null("), std::string::npos);
}

TEST(GuestIo, SoundRegisterWordsAreTwoHalfwords)
{
    PluginRun run;
    auto result = runProgram<SpuWordsResult>("spu_words.exe", SPU_WORDS_RESULT);
    ASSERT_EQ(result.magic, SPU_WORDS_MAGIC) << run.log("app-plugin.log");
    EXPECT_EQ(result.mainVolume, SPU_WORDS_MAIN_VOLUME);
    EXPECT_EQ(result.mainVolumeLow, SPU_WORDS_MAIN_VOLUME & 0xFFFF);
    EXPECT_EQ(result.mainVolumeHigh, SPU_WORDS_MAIN_VOLUME >> 16);
    EXPECT_EQ(result.mainVolumeBytes, SPU_WORDS_MAIN_VOLUME);
    EXPECT_EQ(result.keyOn, SPU_WORDS_KEY_ON);
    EXPECT_EQ(result.keyOnLow, SPU_WORDS_KEY_ON & 0xFFFF);
    EXPECT_EQ(result.keyOnHigh, SPU_WORDS_KEY_ON >> 16);
    EXPECT_EQ(result.keyOff, SPU_WORDS_KEY_OFF);
    EXPECT_EQ(result.voiceVolume, SPU_WORDS_VOICE_VOLUME);
    // Key-on started voices 0, 2, 21 and 23; key-off stopped 0 and 23.
    for (int v = 0; v < 24; v++)
        EXPECT_EQ(spu->voices[v].keyOn, v == 2 || v == 21 ? 1 : 0) << "voice " << v;
    EXPECT_EQ(spu->voices[SPU_WORDS_VOICE].volL, 0x0800);
    EXPECT_EQ(spu->voices[SPU_WORDS_VOICE].volR, 0x1234);
    std::string log = run.log("spu-api.log");
    size_t left = log.find(": main-vol-l      : 3FFF"), right = log.find(": main-vol-r      : 2AAA");
    ASSERT_NE(left, std::string::npos) << log;
    ASSERT_NE(right, std::string::npos) << log;
    EXPECT_LT(left, right) << "the low half is stored first";
}

// The SDKs' DMA sequences against the console's rules, and the two
// transfers aimed at the BIOS ROM (bus errors: nothing written, DICR bit 15,
// interrupt 3).
TEST(GuestIo, SdkDmaSequencesAndTransfersAtTheRom)
{
    PluginRun run;
    auto r = runProgram<SdkDmaResult>("sdk_dma.exe", SDK_DMA_RESULT);
    ASSERT_EQ(r.magic, SDK_DMA_MAGIC) << run.log("app-plugin.log");
    EXPECT_EQ(r.resetChcr, 0x00000201u);
    EXPECT_EQ(r.dpcr, 0x07654321u | 0x08000800u | 0x00080000u);
    uint32_t otLastAddress = (r.otAddress + 4 * (SDK_DMA_OT_ENTRIES - 1)) & 0x00FFFFFF;
    EXPECT_EQ(r.otFirst, 0x00FFFFFFu);
    EXPECT_EQ(r.otLast, otLastAddress - 4);
    EXPECT_EQ(r.otcChcr, 0x00000002u);
    EXPECT_EQ(r.listMadr, 0x00FFFFFFu);
    EXPECT_EQ(r.listDicr, 1u << 31 | 1u << 26 | 0x00D40000u);
    auto status = [](uint32_t control) {
        uint32_t mode = (control >> 4) & 3;
        return (control & 0x3F) | ((control >> 5) & 1) << 7 | (mode == 2) << 8 | (mode == 3) << 9;
    };
    EXPECT_EQ(r.spuStatWrite, status(0xC020));
    EXPECT_EQ(r.spuStatRead, status(0xC030));
    EXPECT_EQ(r.spuMatches, 1u);
    EXPECT_EQ(r.spuMadr, (r.soundBack + 4 * SDK_DMA_SOUND_WORDS) & 0x00FFFFFF);
    EXPECT_EQ(r.romAfter[0], r.romBefore[0]);
    EXPECT_EQ(r.romAfter[1], r.romBefore[1]);
    EXPECT_EQ(r.busDicr & (1u << 31 | 1u << 15), 1u << 31 | 1u << 15);
    EXPECT_EQ(r.busIrq, 0x8u);
    EXPECT_TRUE(run.log("dma-api.log").find("> gpu: bus error at [C7FF00], outside RAM") != std::string::npos);
}

}
