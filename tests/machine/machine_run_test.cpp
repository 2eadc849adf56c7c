// Whole-machine runs: guest programs built by the cross tools, run through the
// plugin's exports in-process and through the built launcher.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../guest/tests/sort_crc.h"
#include "app/api.h"
#include "app/cpu-core.h"
#include "app/memmap.h"
#include "app/stop.h"
#include "platform/keyboard.h"
#include "support/exe_file.h"
#include "support/plugin_run.h"
#include "support/run_root.h"
#include "sys/counters.h"

namespace {

namespace fs = std::filesystem;

// Each test boots a machine and judges it by what is left behind: registers, guest memory, exit
// status or log text. In-process tests hold a PluginRun and call genSYSreset before placing a
// program, since the boot itself sets the pc; genSYSstart then runs the guest and returns its stop
// code. Launcher tests use a RunRoot instead and see the run from outside, through the process
// status, its error output and its log files.
const fs::path guestDir = fs::path(RUN_ROOT) / "guest";

TEST(MachineRun, GuestSortAndCrcLeaveTheHostsResults)
{
    PluginRun run;
    ASSERT_EQ(genSYSreset(), 0);
    EXPECT_EQ(cpu->pc, 0x80030000u);
    std::string program = (guestDir / "sort_crc.exe").string();
    genSYSload(program.data());
    EXPECT_EQ(genSYSstart(), static_cast<int>(STOP_EXIT));
    EXPECT_EQ(machineExitValue(), 0u);

    // The routine from the shared header also runs natively here, so the expected values are
    // computed by the same source the guest was built from.
    std::vector<uint32_t> buffer(SORT_CRC_COUNT);
    uint32_t table[256];
    SortCrcResult expected {};
    sortCrcRun(&expected, buffer.data(), table);
    SortCrcResult actual;
    memcpy(&actual, mapPointer(SORT_CRC_RESULT), sizeof actual);
    EXPECT_EQ(actual.magic, SORT_CRC_MAGIC);
    EXPECT_EQ(actual.crc, expected.crc);
    EXPECT_EQ(actual.sorted, 1u);
    EXPECT_EQ(actual.checksum, expected.checksum);
    EXPECT_EQ(actual.minimum, expected.minimum);
    EXPECT_EQ(actual.maximum, expected.maximum);
    // Three cycles per instruction, counted at synchronisations of 24 or more.
    EXPECT_EQ(cpu->cycles % 3, 0u);
    // 72 is 24 instructions times 3 cycles, so at least one synchronisation was counted.
    EXPECT_GE(cpu->cycles, 72u);
}

// No program is loaded, so the machine stays in the idle loop the boot leaves it in until the
// frame limit ends the run.
TEST(MachineRun, FrameLimitEndsAnIdleRunWithItsOwnCode)
{
    PluginRun run({ "--unpaced", "--frames", "3" });
    ASSERT_EQ(genSYSreset(), 0);
    EXPECT_EQ(genSYSstart(), static_cast<int>(STOP_FRAMES));
    // Two fields per frame of 525 half-lines: three fields take about 1.5 frames.
    EXPECT_GT(cpu->cycles, 2u * SYSTEM_CLOCK / 60);
    // A field lasts about 1/60 second, so three fields fall between the bounds of 2/60 and 4/60
    // second.
    EXPECT_LT(cpu->cycles, 2u * SYSTEM_CLOCK / 30);
}

// Counter 2 in its divided mode, then a 32-bit target of 0x10000000: the
// register keeps 16 bits (0), and video timing goes on, so the frame limit
// still ends the run.
TEST(MachineRun, WideCounter2TargetKeepsVideoTiming)
{
    PluginRun run({ "--unpaced", "--frames", "30" });
    ASSERT_EQ(genSYSreset(), 0);
    // The program puts 0x1F80 in the upper half of t0, stores 0x0208 to the mode register at
    // 0x1F801124 and 0x10000000 to the target at 0x1F801128. The sixth word, at 0x80010014, jumps
    // to itself with a nop in its delay slot, so the guest never ends by itself.
    const uint32_t words[] = { 0x3C081F80, 0x34090208, 0xAD091124, 0x3C091000, 0xAD091128, 0x08004005, 0x00000000 };
    memcpy(mapPointer(0x80010000), words, sizeof words);
    // The words were copied in without genSYSload, so the pc must be moved off the idle loop by
    // hand, after the reset that would overwrite it.
    cpu->pc = 0x80010000;
    EXPECT_EQ(genSYSstart(), static_cast<int>(STOP_FRAMES));
    EXPECT_EQ(rtc->unit[2].target, 0u);
    EXPECT_GT(cpu->cycles, 14u * SYSTEM_CLOCK / 60);
}

TEST(MachineRun, EscapeEndsTheRunWithItsCode)
{
    PluginRun run;
    ASSERT_EQ(genSYSreset(), 0);
    // The key is posted before the start because genSYSstart does not return until the run has
    // stopped.
    keyboardPostEscape();
    // The code DEADFEED has its top bit set and comes back as a negative int, hence the comparison
    // as unsigned.
    EXPECT_EQ(static_cast<uint32_t>(genSYSstart()), STOP_ESCAPE);
    EXPECT_FALSE(keyboardWaiting()) << "the Escape was taken";
    EXPECT_NE(run.log("app-plugin.log").find("run stopped with code DEADFEED\n"), std::string::npos);
}

TEST(MachineRun, BootLogsTheBreakAndMemoryMap)
{
    PluginRun run;
    ASSERT_EQ(genSYSreset(), 0);
    std::string plugin = run.log("app-plugin.log");
    EXPECT_NE(plugin.find("80030000 = "), std::string::npos) << plugin;
    // No breakpoint register was set, so the boot must pass its break without reporting one; the
    // next test is the counterpart.
    EXPECT_EQ(plugin.find("execution breakpoint"), std::string::npos);
    std::string memmap = run.log("sys-memorymap.log");
    size_t gt = memmap.find("Generating LUT[mapGT]");
    size_t rd = memmap.find("Generating LUT[mapRD]");
    size_t wr = memmap.find("Generating LUT[mapWR]");
    ASSERT_NE(gt, std::string::npos);
    EXPECT_LT(gt, rd);
    EXPECT_LT(rd, wr);
}

TEST(MachineRun, BreakpointAtTheBootBreakRestartsAt40)
{
    PluginRun run;
    // The register is set before the reset because the reset itself runs the boot up to
    // 0x80030000, where the breakpoint has to be met.
    cpu->cp0[CP0_BPC] = 0x80030000;
    ASSERT_EQ(genSYSreset(), 0);
    EXPECT_EQ(cpu->pc, 0x00000040u);
    EXPECT_NE(run.log("app-plugin.log").find("80030000 = 80030000\n\n"), std::string::npos);
    EXPECT_NE(run.log("app-plugin.log").find("execution breakpoint\n\n"), std::string::npos);
}

// A raw image over the idle loop that stores to the BIOS: a bus error.
std::string busErrorProgram()
{
    // Loaded at 0x80030000, the store is the third word and so sits at 0x80030008; it writes 0xAA
    // to 0x60000000 + 0x10 = 0x60000010.
    const uint32_t words[] = {
        0x3C086000, // lui  t0, 0x6000 (nothing there)
        0x240900AA, // addiu t1, zero, 0xAA
        0xAD090010, // sw   t1, 0x10(t0)
        0x00000000,
    };
    // The length is passed because the image contains zero bytes, the very first among them on a
    // little-endian host; a plain C string would end there.
    return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

TEST(MachineRun, LauncherRunsAProgramUntilItStopsTheMachine)
{
    RunRoot root;
    RunRoot::Result result = root.run("--headless " + (guestDir / "sort_crc.exe").string());
    EXPECT_EQ(result.status, 0);
    // FFFFFFFF is what the log shows for a file named without an @address.
    size_t libps = result.err.find("loading.. '" + root.path.string() + "/rom/libps' @ FFFFFFFF\n");
    size_t program = result.err.find("loading.. '" + (guestDir / "sort_crc.exe").string() + "' @ FFFFFFFF\n");
    ASSERT_NE(libps, std::string::npos) << result.err;
    ASSERT_NE(program, std::string::npos) << result.err;
    EXPECT_LT(libps, program) << "rom/libps comes first";
    std::string plugin = root.read("sys/log/ps1/app-plugin.log");
    // The missing rom/libps is reported but does not end the run: the status above is still the
    // guest's 0.
    EXPECT_NE(plugin.find("unable to load '" + root.path.string() + "/rom/libps'"), std::string::npos) << plugin;
    EXPECT_NE(root.read("log/app-memory.log").find(": Ok\n"), std::string::npos);
    EXPECT_NE(root.read("sys/log/ps1/app-usage-memory.log").find(": Ok\n"), std::string::npos);
}

TEST(MachineRun, BusErrorIsLoggedAndEndsTheRun)
{
    RunRoot root;
    // The temporary stream closes at the end of this statement, so the image is complete on disk
    // before the launcher opens it.
    std::ofstream(root.path / "bus.bin", std::ios::binary) << busErrorProgram();
    RunRoot::Result result = root.run("--headless bus.bin@80030000");
    EXPECT_EQ(result.status, 1) << "a guest fault";
    EXPECT_NE(result.err.find("launcher: run ended: guest fault: bus error on data, address 60000010 "
                              "(pc 80030008: sw t1, $0010(t0)); report in "),
              std::string::npos)
        << result.err;
    std::string memmap = root.read("sys/log/ps1/sys-memorymap.log");
    EXPECT_NE(memmap.find("80030008:  wr32(60000010) : 000000AA"), std::string::npos) << memmap;
}

// Raw images named without a PS-X EXE start the CPU at the last one's
// address with the stack at 0x801FFF00; a PS-X EXE anywhere on the line sets
// the start itself.
TEST(MachineRun, RawImagesStartAtTheLastOnesAddressUnlessAnExeIsNamed)
{
    // An sp of 0 stands for "unchanged from the boot". The files are loaded but never started, so
    // pc and sp are exactly what loading left.
    struct Case {
        const char* name;
        std::vector<std::string> files;
        uint32_t pc;
        uint32_t sp;
    } cases[] = {
        { "one raw image", { "raw@80010000" }, 0x80010000, 0x801FFF00 },
        { "two raw images", { "raw@80010000", "raw@80020000" }, 0x80020000, 0x801FFF00 },
        { "raw image, then PS-X EXE", { "raw@80020000", "exe" }, 0x80040000, 0x801F0000 },
        { "PS-X EXE, then raw image", { "exe", "raw@80020000" }, 0x80040000, 0x801F0000 },
        { "raw image that cannot be placed", { "raw@60000000" }, 0x80030000, 0 },
    };
    for (const Case& c : cases) {
        // A new machine for each case keeps the pc and sp set by one case out of the next.
        PluginRun run;
        run.root.write("raw", rawImage({ 0x1000FFFF, 0 }));
        run.root.write("exe", psxExe({ 0x1000FFFF, 0 }, 0x80040000, 0x801F0000));
        ASSERT_EQ(genSYSreset(), 0);
        uint32_t bootSp = cpu->gpr[29];
        for (const std::string& name : c.files) {
            // Only "raw" and "exe" exist on disk; the @address is part of the text handed to
            // genSYSload, which takes a writable buffer.
            std::string text = (run.root.path / name).string();
            genSYSload(text.data());
        }
        EXPECT_EQ(cpu->pc, c.pc) << c.name;
        // Register 29 is sp. For raw@60000000 the expected sp is bootSp and the pc stays at
        // 0x80030000, as if nothing had been loaded.
        EXPECT_EQ(cpu->gpr[29], c.sp ? c.sp : bootSp) << c.name;
    }
}

}
