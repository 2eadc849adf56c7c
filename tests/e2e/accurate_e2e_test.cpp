// The accuracy setting through the built launcher: "--accurate" or the
// settings file's "accurate = 1" make the stop report and gpu-api.log say
// the console's rules ran; without either, neither says anything new.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/run_root.h"

namespace {

namespace fs = std::filesystem;

const fs::path program = fs::path(RUN_ROOT) / "guest" / "default.exe";
const std::string REPORT_LINE = "rules             : accurate (--accurate: the console's drawing rules)";
const std::string GPU_LINE = "drawing: the console's rules (--accurate)";

struct ModeCase {
    const char* name;
    const char* options;
    const char* settingsFile; // vantrel.ini in the run root, or none
    bool accurate;
};

TEST(AccurateEndToEnd, TheLogsSayWhichRulesRan)
{
    const ModeCase cases[] = {
        { "default", "", nullptr, false },
        { "option", "--accurate ", nullptr, true },
        { "settings file", "", "[keys]\nCross = X\n[settings]\naccurate = 1\n", true },
        { "settings file off", "", "[settings]\naccurate = 0\n", false },
    };
    for (const ModeCase& c : cases) {
        RunRoot root;
        if (c.settingsFile)
            std::ofstream(root.path / "vantrel.ini") << c.settingsFile;
        RunRoot::Result result =
            root.run(std::string("--headless --unpaced --frames 3 ") + c.options + program.string());
        ASSERT_EQ(result.status, 0) << c.name << ": " << result.err;
        EXPECT_EQ(result.err.find("vantrel.ini"), std::string::npos) << c.name << ": " << result.err;
        std::string report = root.read("sys/log/ps1/app-plugin.log");
        std::string gpuLog = root.read("sys/log/ps1/gpu-api.log");
        EXPECT_EQ(report.find(REPORT_LINE) != std::string::npos, c.accurate) << c.name;
        EXPECT_EQ(gpuLog.find(GPU_LINE) != std::string::npos, c.accurate) << c.name;
    }
}

} // namespace
