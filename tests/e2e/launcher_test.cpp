/*
 * Runs the built launcher in temporary root directories and checks what it prints, its exit status
 * and the logs it leaves. Most tests build a RunRoot, run the launcher in it and then read the log
 * files back from the same root, which must therefore outlive the checks. Console lines are
 * expected on standard error, since standard output belongs to the program being run. Two tests
 * start the process through runNamed instead, to control the name the launcher sees as its own.
 */
#include <gtest/gtest.h>

#include <regex>

#include "support/child_process.h"
#include "support/exe_file.h"
#include "support/run_root.h"
#include "support/temp_root.h"

namespace {

// The order is part of the check: entry i is compared with the i-th export line of the log, and
// the table of expected bindings in the partial plugin test follows the same order.
const char* const exportNames[] = { "genSYSinit", "genSYSterm", "genSYSreset", "genSYSstart",
                                    "genSYSload", "enter", "leave" };

// The export lines of app-system.log, in order: name and whether bound.
std::vector<std::pair<std::string, bool>> exportLines(const std::string& log)
{
    std::vector<std::pair<std::string, bool>> lines;
    std::regex line(R"(  \d{4}: (\w+) +: \[([0-9A-F]{8,16})\]\n)");
    // An export counts as unbound when its address is exactly eight zeros; any other address of 8
    // to 16 hex digits counts as bound.
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        lines.emplace_back((*it)[1], (*it)[2] != "00000000");
    return lines;
}

// A program that spins where it starts.
void writeIdleProgram(const RunRoot& root, const std::string& name)
{
    // The first word is a MIPS branch with offset -1, counted from the instruction after it, so it
    // jumps to itself. The second is the no-operation in its delay slot.
    std::ofstream(root.path / name, std::ios::binary) << psxExe({ 0x1000FFFF, 0x00000000 });
}

TEST(Launcher, MissingPluginEndsCleanly)
{
    // The plugin directory given here does not exist, so the launcher has nothing to load at
    // sys/vantrel.
    RunRoot root(std::filesystem::path("/nonexistent"));
    writeIdleProgram(root, "prog.exe");
    RunRoot::Result result = root.run("prog.exe");
    EXPECT_EQ(result.status, 2) << "a failure status";
    EXPECT_NE(result.err.find("launcher: cannot load the plugin '" + root.path.string() + "/sys/vantrel': "),
              std::string::npos)
        << result.err;
    std::string launcher = (root.path / "launcher").string();
    std::string dir = root.path.string();
    // The console lines go to standard error; standard output is the program's.
    EXPECT_EQ(result.out, "");
    // The check value and the processor speed differ between builds and machines, so they are
    // copied out of the actual output and the rest is compared literally. Both labels are 10
    // characters long, and the check value is 19: four groups of four digits and three hyphens.
    // The leading 2 counts the launcher's name and its one argument.
    std::string expected = "2(" + launcher + ")\n\nappname : launcher\nrootdir : " + dir +
        "\ncrcsum  : " + result.err.substr(result.err.find("crcsum  : ") + 10, 19) + "\ncpuspeed: " +
        result.err.substr(result.err.find("cpuspeed: ") + 10, result.err.find(" MHz") - result.err.find("cpuspeed: ") - 10) +
        " MHz\n\n" + dir + "/sys/vantrel\n";
    // Just the opening is compared, because the message about the plugin follows it.
    EXPECT_EQ(result.err.substr(0, expected.size()), expected) << result.err;
    // Time stamps are replaced by [TIME] so that the text can be compared whole: with no plugin
    // loaded, the log holds its opening and closing lines and no export lines.
    std::string system = withoutTimeStamps(root.read("log/app-system.log"));
    EXPECT_EQ(system, "[TIME] app-system.log\n\n\n[TIME] end of file\n\n");
    std::string memory = root.read("log/app-memory.log");
    EXPECT_NE(memory.find("[src/sys/api]\n  "), std::string::npos) << memory;
    EXPECT_NE(memory.find(": Ok\n"), std::string::npos) << memory;
}

// Runs without a program idle in the boot ROM's loop; the frame limit ends them.
const char* const quickRun = "--headless --frames 2";

TEST(Launcher, SummaryLinesAndCrcOfItsOwnFile)
{
    RunRoot root;
    RunRoot::Result result = root.run(quickRun);
    EXPECT_EQ(result.status, 0);
    // The groups capture, in order, the directory in the launcher's name, the root directory, the
    // check value and the directory of the plugin path. The 4 counts the name and the three
    // arguments in quickRun.
    std::regex summary(R"(^4\((.*)/launcher\)\n\nappname : launcher\nrootdir : (.*)\n)"
                       R"(crcsum  : ([0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4})\ncpuspeed: \d+ MHz\n\n(.*)/sys/vantrel\n)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(result.err, match, summary)) << result.err;
    EXPECT_EQ(result.out, "") << "standard output is the program's alone";
    EXPECT_EQ(match[2], root.path.string());
    EXPECT_EQ(match[4], root.path.string());
    // This is the value shown when the launcher cannot read its own file, as the test with a
    // renamed launcher expects.
    EXPECT_NE(match[3], "DEAD-ADDE-DEAD-ADDE");
    EXPECT_NE(match[3], "0000-0000-0000-0000");
    EXPECT_EQ(result.err.find("loading.."), std::string::npos) << "no file named, not even rom/libps is loaded";
}

TEST(Launcher, BindsAllSevenExportsInOrder)
{
    RunRoot root;
    RunRoot::Result result = root.run(quickRun);
    EXPECT_EQ(result.status, 0);
    std::string system = root.read("log/app-system.log");
    EXPECT_NE(system.find("plugin[" + root.path.string() + "/sys/vantrel]"), std::string::npos) << system;
    auto lines = exportLines(system);
    // Fatal, because the loop below indexes seven entries.
    ASSERT_EQ(lines.size(), 7u) << system;
    for (size_t i = 0; i < 7; i++) {
        EXPECT_EQ(lines[i].first, exportNames[i]);
        EXPECT_TRUE(lines[i].second) << exportNames[i];
    }
    EXPECT_NE(root.read("log/app-memory.log").find(": Ok\n"), std::string::npos);
    // The plugin keeps its logs below its own directory, sys, and reports that as its root, while
    // its working directory is the launcher's root.
    std::string plugin = root.read("sys/log/ps1/app-plugin.log");
    EXPECT_NE(plugin.find("sysname : vantrel\n"), std::string::npos) << plugin;
    EXPECT_NE(plugin.find("rootdir : " + root.path.string() + "/sys\n"), std::string::npos) << plugin;
    EXPECT_NE(plugin.find("workdir : " + root.path.string() + "\n"), std::string::npos) << plugin;
    EXPECT_NE(root.read("sys/log/ps1/app-usage-memory.log").find(": Ok\n"), std::string::npos);
}

TEST(Launcher, PluginWithoutSomeExports)
{
    // This plugin is a separate build that lacks some of the exports.
    RunRoot root(std::filesystem::path(TEST_BINARY_DIR) / "partial" / "sys");
    writeIdleProgram(root, "some.exe");
    RunRoot::Result result = root.run("some.exe");
    EXPECT_EQ(result.status, 0);
    // enter and genSYSinit / genSYSterm run; without genSYSreset nothing is
    // loaded or started, and without leave the host just unloads.
    EXPECT_NE(result.out.find("partial: enter\npartial: genSYSinit\npartial: genSYSterm\n"), std::string::npos)
        << result.out;
    EXPECT_EQ(result.err.find("loading"), std::string::npos);
    auto lines = exportLines(root.read("log/app-system.log"));
    ASSERT_EQ(lines.size(), 7u);
    // In the order of exportNames: genSYSinit, genSYSterm and enter are bound, the other four are
    // not.
    bool expected[] = { true, true, false, false, false, true, false };
    for (size_t i = 0; i < 7; i++)
        EXPECT_EQ(lines[i].second, expected[i]) << exportNames[i];
    EXPECT_NE(root.read("log/app-memory.log").find(": Ok\n"), std::string::npos);
}

// Runs the program from the directory cwd under the name given as its first
// argument (which need not be a file), standard input closed; its console
// lines (standard error).
std::string runNamed(const std::string& cwd, const std::string& name, const std::string& program)
{
    ChildProcess launcher;
    ChildProcess::Options options;
    options.cwd = cwd;
    options.err = "";
    // Changes what the launcher receives as its own name; the file executed is still program.
    options.argv0 = name;
    if (!launcher.start(program, { "--headless", "--frames", "1" }, options))
        return "";
    // The failure is recorded without returning, so the process is still stopped and its output is
    // still handed back.
    if (!launcher.wait())
        ADD_FAILURE() << program << " did not end";
    launcher.stop();
    return launcher.errors();
}

TEST(Launcher, UnreadableOwnPathGivesDeadCrc)
{
    RunRoot root;
    // Started through a name that is not a file: the check value cannot be taken.
    std::string out = runNamed(root.path.string(), "launcher-renamed", "./launcher");
    EXPECT_NE(out.find("4(launcher-renamed)\n"), std::string::npos) << out;
    // The name has no directory part, so the root becomes "." and the plugin path is relative. It
    // resolves because the launcher was started inside the root.
    EXPECT_NE(out.find("rootdir : .\n"), std::string::npos) << out;
    EXPECT_NE(out.find("crcsum  : DEAD-ADDE-DEAD-ADDE\n"), std::string::npos) << out;
    EXPECT_NE(out.find("./sys/vantrel\n"), std::string::npos) << out;
}

TEST(Launcher, BackslashesInOwnPathBecomeSlashes)
{
    RunRoot root;
    std::string dir = root.path.filename().string();
    // Started from the parent directory, so the name is relative with a single backslash, such as
    // "DIR\launcher", while the file executed is "./DIR/launcher". The first line must show the
    // name as given, and the paths derived from it must use slashes.
    std::string out = runNamed(root.path.parent_path().string(), dir + "\\launcher", "./" + dir + "/launcher");
    EXPECT_NE(out.find("4(" + dir + "\\launcher)\n"), std::string::npos) << "shown unchanged\n" << out;
    EXPECT_NE(out.find("appname : launcher\nrootdir : " + dir + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n" + dir + "/sys/vantrel\n"), std::string::npos) << out;
    // Finding the log under the real root shows that the converted relative path led to the right
    // directory.
    EXPECT_NE(root.read("log/app-system.log").find("plugin[" + dir + "/sys/vantrel]"), std::string::npos);
}

}
