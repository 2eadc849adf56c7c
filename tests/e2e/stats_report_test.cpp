/*
 * Checks the cycle report in app-plugin.log from two sides. The first two tests call u64ToDec and
 * statsReport inside the test process, setting the global counters by hand. The last two start the
 * launcher headless in a run root, wait for it to finish and match the log it left behind. Those
 * two cut the log down with reportOf, so their patterns begin in the middle of the first report
 * line.
 */
#include <gtest/gtest.h>

#include <regex>

#include "app/api.h"
#include "app/cpu-core.h"
#include "support/plugin_run.h"
#include "support/run_root.h"

namespace {

TEST(StatsReport, DecimalDigits)
{
    struct Case {
        uint64_t value;
        const char* text;
    } cases[] = { { 0, "0" }, { 9, "9" }, { 10, "10" }, { 33868800, "33868800" },
                  { 18446744073709551615ull, "18446744073709551615" } };
    for (const Case& c : cases) {
        // The longest value has 20 digits, which with the terminator fit in 24 bytes.
        char buffer[24];
        char* end = u64ToDec(c.value, buffer);
        EXPECT_STREQ(buffer, c.text);
        // The returned pointer stands on the terminator, not past it: for 33868800 it is buffer +
        // 8.
        EXPECT_EQ(end, buffer + strlen(c.text));
    }
}

// Without the marker, find gives npos and substr throws std::out_of_range, so a log that lacks a
// report ends the test here.
std::string reportOf(const std::string& log) { return log.substr(log.find("system-cycles-cpu")); }

TEST(StatsReport, SecondsAndWideCounts)
{
    PluginRun run;
    // Counts are right-aligned in 12 columns, and the seconds are the count divided by 33868800:
    // 3386880 gives 0.100 and 7 rounds to 0.000. The last count has 14 digits, so it must push
    // past the column without losing any; its text stops before the seconds.
    struct Case {
        uint64_t cycles;
        const char* line;
    } cases[] = {
        { 33868800, "system-cycles-cpu :     33868800 (~1.000 s)\n" },
        { 3386880, "system-cycles-cpu :      3386880 (~0.100 s)\n" },
        { 7, "system-cycles-cpu :            7 (~0.000 s)\n" },
        { 33868800000000ull, "system-cycles-cpu : 33868800000000 (~" },
    };
    nativeCycles = 0;
    cpu->pc = 0x00800000;
    for (const Case& c : cases) {
        cpu->cycles = c.cycles;
        statsReport();
        EXPECT_NE(run.log("app-plugin.log").find(c.line), std::string::npos) << c.line;
    }
    // The unmapped pc gets the short form; no host time means no ratio.
    std::string log = run.log("app-plugin.log");
    EXPECT_NE(log.find("stopped at 00800000\n"), std::string::npos) << log;
    EXPECT_NE(log.find("native-to-system  :            0 ("), std::string::npos) << log;
}

TEST(StatsReport, StopPositionRegistersAndGpuCounts)
{
    RunRoot root;
    std::string program = (std::filesystem::path(RUN_ROOT) / "guest" / "default.exe").string();
    root.run("--headless --unpaced --frames 6 " + program);
    std::string log = root.read("sys/log/ps1/app-plugin.log");
    // Asserted before reportOf, which would throw instead of showing the log.
    ASSERT_NE(log.find("system-cycles-cpu"), std::string::npos) << log;
    std::string report = reportOf(log);
    EXPECT_NE(log.find("run stopped with code 2\n"), std::string::npos);
    // The first line has no four-digit prefix because reportOf cuts it off; the following lines
    // must each carry one.
    std::regex head(R"(system-cycles-cpu : +\d+ \(~\d\.\d{3} s\)\n  \d{4}: native-cycles-cpu : +\d+ \(~\d+\.\d{3} s\)\n)"
                    R"(  \d{4}: native-cycles-gpu : +\d+ \(\d+\.\d\d%\)\n  \d{4}: native-cycles-spu : +\d+ \(\d+\.\d\d%\)\n)"
                    R"(  \d{4}: native-to-system  : +\d+ \(\d+ max\)\n  \d{4}: \n  \d{4}: stopped at\n)"
                    R"(  \d{4}: [0-9A-F]{8}: [0-9A-F]{8}: .+\n  \d{4}: \n  \d{4}: register dump\n)");
    EXPECT_TRUE(std::regex_search(report, head)) << report;
    std::regex registerLine(R"(  \d{4}: \S+ *:[0-9A-F]{8}  \S+ *:[0-9A-F]{8}    \S+ *:[0-9A-F]{8}  \S+ *:[0-9A-F]{8}\n)");
    auto lines = std::distance(std::sregex_iterator(report.begin(), report.end(), registerLine), std::sregex_iterator());
    // Four name and value pairs on each of 32 lines make 128 entries.
    EXPECT_EQ(lines, 32);
    EXPECT_NE(report.find(": zr    :00000000  index :"), std::string::npos);
    EXPECT_NE(report.find("  .     :"), std::string::npos) << "unnamed cp0 registers show a dot";
    std::regex gpuLine(R"(GPU\[([0-9A-F]{2})\]:(\d+) *tme:\d+\n)");
    // Starting at -1 lets command 00 pass the first comparison.
    int previous = -1, count = 0;
    for (auto it = std::sregex_iterator(report.begin(), report.end(), gpuLine); it != std::sregex_iterator(); ++it) {
        int code = std::stoi((*it)[1], nullptr, 16);
        EXPECT_GT(code, previous) << "increasing command order";
        EXPECT_GT(std::stoul((*it)[2]), 0u);
        previous = code;
        count++;
    }
    EXPECT_GT(count, 2) << "the default program draws with several commands";
}

TEST(StatsReport, RunThatNeverStartedStillReports)
{
    // Without genSYSreset the host skips loading and running: the report shows
    // no host time and a zero ratio.
    RunRoot root(std::filesystem::path(TEST_BINARY_DIR) / "no-bios" / "sys");
    std::filesystem::copy_file(std::filesystem::path(RUN_ROOT) / "sys" / "vantrel", root.path / "sys" / "vantrel",
                               std::filesystem::copy_options::overwrite_existing);
    // A BIOS of zeros runs into unmapped memory during the boot, which stops it.
    std::ofstream(root.path / "rom" / "scph1001", std::ios::binary | std::ios::trunc) << std::string(4, '\0');
    // The temporary stream above closes at the end of its statement, so the four zero bytes are in
    // the file before the launcher starts.
    root.run("--headless");
    std::string report = reportOf(root.read("sys/log/ps1/app-plugin.log"));
    EXPECT_NE(report.find("native-cycles-cpu :            0 (~0.000 s)"), std::string::npos) << report;
    EXPECT_NE(report.find("native-to-system  :            0 ("), std::string::npos) << report;
    EXPECT_NE(report.find("stopped at"), std::string::npos);
}

}
