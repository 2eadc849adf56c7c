// The profiler through the launcher: a guest program of known shape gives
// the exact instruction counts per function, self and with its callees, the
// calls and the folded stacks; ELF files that cannot serve are named with
// the reason and the run goes on without a profile, its status unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/child_process.h"
#include "support/run_root.h"

namespace {

namespace fs = std::filesystem;

const fs::path guest = fs::path(RUN_ROOT) / "guest";

// profile_shape's structure: instructions per call of each function, the
// loop's count, the entry's own instructions.
constexpr int CALLS = 100;
// The counts are self costs: f_b's 8 leaves out the 6 of f_c, which it calls. With 100 calls the
// callees add 100 * (5 + 8 + 6) = 1900 instructions. If the guest program's code changes, these
// constants must follow.
constexpr int F_A = 5, F_B = 8, F_C = 6;
constexpr int ENTRY_SETUP = 5, LOOP_BODY = 7, ENTRY_END = 2;
constexpr int CYCLES = 3;

struct Row {
    double self, total;
    long calls;
};

// Reads the rows of profile.txt by trial: a line counts as a row if five numbers and a name can be
// extracted from it, so the summary line drops out when "instructions," fails to parse as the
// second number. Cycles and cost per call are read just to reach the name, which runs to the end
// of the line and may hold spaces.
std::map<std::string, Row> tableOf(const std::string& text)
{
    std::map<std::string, Row> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Row row {};
        long selfCycles;
        double perCall;
        std::string name;
        if (fields >> row.self >> row.total >> row.calls >> selfCycles >> perCall && std::getline(fields >> std::ws, name))
            rows[name] = row;
    }
    return rows;
}

TEST(Profile, AProgramOfKnownShapeGivesItsExactCounts)
{
    RunRoot root;
    RunRoot::Result result = root.run("--headless --unpaced --frames 30 --profile " + (guest / "profile_shape.elf").string() + " " +
                                      (guest / "profile_shape.exe").string());
    ASSERT_EQ(result.status, 0) << result.err;
    // The loop's own instructions belong to the entry: 5 + 100 * 7 + 2 = 707. Adding the callees'
    // 1900 gives 2607 instructions, or 7821 cycles at 3 each.
    long entry = ENTRY_SETUP + CALLS * LOOP_BODY + ENTRY_END;
    long all = entry + CALLS * (F_A + F_B + F_C);
    std::string folded = root.read("profile.folded");
    std::ostringstream wanted;
    // Folded lines carry self cycles per call path, so f_c appears under f_b and the four values,
    // 2121, 1500, 2400 and 1800, add up to the 7821 of the summary.
    wanted << "_start " << entry * CYCLES << "\n"
           << "_start;f_a " << CALLS * F_A * CYCLES << "\n"
           << "_start;f_b " << CALLS * F_B * CYCLES << "\n"
           << "_start;f_b;f_c " << CALLS * F_C * CYCLES << "\n";
    EXPECT_EQ(folded, wanted.str());
    std::string text = root.read("profile.txt");
    EXPECT_EQ(text.substr(0, text.find('\n')), std::to_string(all) + " instructions, " + std::to_string(all * CYCLES) + " cycles")
        << text;
    std::map<std::string, Row> rows = tableOf(text);
    auto percent = [all](long part) { return 100.0 * static_cast<double>(part) / static_cast<double>(all); };
    // The size is checked before the lookups because operator[] inserts a zeroed row for a name
    // that is absent.
    ASSERT_EQ(rows.size(), 4u) << text;
    EXPECT_EQ(rows["f_b"].calls, CALLS);
    EXPECT_NEAR(rows["f_b"].self, percent(CALLS * F_B), 0.01);
    // A total includes callees: (800 + 600) / 2607 is about 53.70 %, against 30.69 % self. The
    // tolerance of 0.01 allows for the rounding of the printed figures.
    EXPECT_NEAR(rows["f_b"].total, percent(CALLS * (F_B + F_C)), 0.01);
    EXPECT_NEAR(rows["f_c"].total, percent(CALLS * F_C), 0.01);
    EXPECT_NEAR(rows["f_a"].self, percent(CALLS * F_A), 0.01);
    EXPECT_NEAR(rows["_start"].total, 100.0, 0.01);
    EXPECT_EQ(rows["_start"].calls, 1);
    // Ordered by self cost.
    EXPECT_LT(text.find("f_b\n"), text.find("_start\n"));
    // By self cost the order is f_b 800, _start 707, f_c 600, f_a 500. The newline in the search
    // ties the match to a name at the end of a line.
    EXPECT_LT(text.find("f_c\n"), text.find("f_a\n"));
}

TEST(Profile, ElfFilesThatCannotServeAreNamedAndTheRunGoesOn)
{
    RunRoot root;
    std::string stripped = (root.path / "stripped.elf").string();
    {
        ChildProcess strip;
        ASSERT_TRUE(strip.start("mipsel-linux-gnu-objcopy", { "--strip-all", (guest / "profile_shape.elf").string(), stripped }));
        ASSERT_TRUE(strip.wait());
        ASSERT_EQ(strip.exitStatus(), 0);
    }
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // launcher reads it.
    std::ofstream(root.path / "text.elf") << "not an ELF at all\n";
    struct Case {
        std::string elf;
        std::string reason;
    } cases[] = {
        { (root.path / "text.elf").string(), "it is not an ELF file" },
        { (fs::path(RUN_ROOT) / "launcher").string(), "it is not a 32-bit little-endian MIPS ELF" },
        { stripped, "it has no function symbols" },
        { (guest / "kernel_demo.elf").string(), "it does not match the program loaded" },
        { (root.path / "missing.elf").string(), "No such file or directory" },
    };
    // The cases share one run root, so a profile.txt left by one of them would also fail those
    // after it.
    for (const Case& c : cases) {
        RunRoot::Result result = root.run("--headless --unpaced --frames 30 --profile " + c.elf + " " + (guest / "profile_shape.exe").string());
        EXPECT_EQ(result.status, 0) << c.elf << "\n" << result.err;
        // Path and reason are searched as one string, which ties the reason to the file that was
        // passed.
        EXPECT_NE(result.err.find("launcher: --profile '" + c.elf + "': " + c.reason), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("the run goes on without a profile"), std::string::npos);
        EXPECT_FALSE(fs::exists(root.path / "profile.txt")) << c.elf;
    }
}

}
