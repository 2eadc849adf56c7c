// What a user of the built launcher sees when a run ends or cannot start: the
// exit status and the one-line outcome on standard error, for bad files, guest
// faults, the frame limit and the options that end at once; the run root
// taken from the running file; signals that end a run cleanly; and what
// `make run` builds.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/exe_file.h"
#include "support/run_root.h"

namespace {

namespace fs = std::filesystem;

// Generous: a sanitized build on a loaded two-core machine.
constexpr double RUN_LIMIT_SECONDS = 120;

// What one launcher process left behind. `ended` is false both when the process could not be
// started, with status -1 and empty texts, and when the wait ran out of time, so the table tests
// assert it before they look at the status.
struct Launch {
    bool ended;
    int status;
    std::string out;
    std::string err;
};

// Runs the launcher of the root (or program) to its end, in cwd (the root
// when empty).
Launch launch(const RunRoot& root, const std::vector<std::string>& arguments, ChildProcess::Options options = {},
              std::string program = "")
{
    // A directory the caller chose is kept. That is how the tests that start the launcher from
    // elsewhere get a working directory apart from the run root, while the output files below
    // still land in the root.
    if (options.cwd.empty())
        options.cwd = root.path.string();
    // Both paths are built from the root and not from cwd, so root.read finds the texts wherever
    // the process ran. Launches in one root share these two names, which is why the texts are
    // copied into the result before returning.
    options.out = (root.path / "out.txt").string();
    options.err = (root.path / "err.txt").string();
    ChildProcess child;
    Launch result { false, -1, "", "" };
    if (!child.start(program.empty() ? (root.path / "launcher").string() : program, arguments, options))
        return result;
    // The wait comes first, so `ended` tells whether the process finished by itself within the
    // limit. stop() then runs in either case, before the status and the two files are read.
    result.ended = child.wait(RUN_LIMIT_SECONDS);
    child.stop();
    result.status = child.exitStatus();
    result.out = root.read("out.txt");
    result.err = root.read("err.txt");
    return result;
}

// Writes the bytes as they are, zero bytes included, since the length comes from the string. The
// stream is a temporary: it is flushed and closed at the end of the statement, so a launcher
// started next finds the whole file.
void writeFile(const RunRoot& root, const std::string& name, const std::string& bytes)
{
    std::ofstream(root.path / name, std::ios::binary) << bytes;
}

// lui t1, 0x6000; lw t0, 0(t1): a load from an address nothing answers.
const std::vector<uint32_t> faultCode = { 0x3C096000, 0x8D280000, 0x00000000 };
// beq zero, zero, self: spins where it starts.
const std::vector<uint32_t> idleCode = { 0x1000FFFF, 0x00000000 };

// The report's path as the launcher prints it when started by its full path. A launcher started as
// ./launcher prints a relative path instead, so StartedAsDotSlashKeepsTheConsoleLines spells that
// one out.
std::string reportPath(const RunRoot& root) { return root.path.string() + "/sys/log/ps1/app-plugin.log"; }

// One row of the bad-file table: how to spoil a run root, how to call the launcher in it, and the
// refusal to expect.
struct BadFileCase {
    const char* name;
    // Called on the case's own root before the launch. It may add files or take away parts of the
    // root, such as the BIOS or the log directory.
    std::function<void(const RunRoot&)> setup;
    std::vector<std::string> arguments;
    // The word ROOT stands for the run root's path, which is not known until the loop has made the
    // root.
    std::string expected; // the line on standard error
    // True when the refusal must come before anything is started: standard output is empty and the
    // plugin's log does not exist. False when the launcher gets further and must add a second line
    // that says the run was not started and names the report.
    bool checkedBeforeStart;
};

TEST(OutcomesBadFiles, EndWithStatusTwoAndNameTheFileAndTheReason)
{
    auto nothing = [](const RunRoot&) {};
    // The image itself is a good one, so in the cases that use it the address after the @ is the
    // sole reason to refuse.
    auto raw = [](const RunRoot& root) { writeFile(root, "raw.bin", rawImage(idleCode)); };
    // The sizes follow from a header of 2048 bytes. psxExe(idleCode) has a body of two words, 8
    // bytes; cut to 2048 + 4 it keeps 4 of them, hence "names 8 bytes, the file holds 4". The
    // address 180010000 has nine digits, one more than 32 bits can hold. The rows with --headless
    // are the ones that get past the checks before the start.
    const BadFileCase cases[] = {
        { "missing", nothing, { "missing.exe" }, "launcher: cannot load 'missing.exe': No such file or directory\n",
          true },
        { "directory", [](const RunRoot& root) { fs::create_directory(root.path / "adir"); }, { "adir" },
          "launcher: cannot load 'adir': it is a directory\n", true },
        { "FIFO", [](const RunRoot& root) { mkfifo((root.path / "fifo").c_str(), 0644); }, { "fifo" },
          "launcher: cannot load 'fifo': it is a pipe, not a regular file\n", true },
        { "empty", [](const RunRoot& root) { writeFile(root, "empty.exe", ""); }, { "empty.exe" },
          "launcher: cannot load 'empty.exe': the file is empty\n", true },
        { "empty raw", [](const RunRoot& root) { writeFile(root, "empty.bin", ""); }, { "empty.bin@80010000" },
          "launcher: cannot load 'empty.bin@80010000': the file is empty\n", true },
        { "no signature, no address", [](const RunRoot& root) { writeFile(root, "data.bin", "just some bytes"); },
          { "data.bin" },
          "launcher: cannot load 'data.bin': it is not a PS-X EXE, and a raw image needs @ADDRESS after its name\n",
          true },
        { "header cut short", [](const RunRoot& root) { writeFile(root, "short.exe", "PS-X EXE"); }, { "short.exe" },
          "launcher: cannot load 'short.exe': the PS-X EXE header is cut short (8 of 2048 bytes)\n", true },
        { "PS-X EXE of 2047 bytes",
          [](const RunRoot& root) { writeFile(root, "short.exe", psxExe({}).substr(0, 2047)); }, { "short.exe" },
          "launcher: cannot load 'short.exe': the PS-X EXE header is cut short (2047 of 2048 bytes)\n", true },
        { "PS-X EXE body shorter than its header's size",
          [](const RunRoot& root) { writeFile(root, "cut.exe", psxExe(idleCode).substr(0, 2048 + 4)); },
          { "cut.exe" },
          "launcher: cannot load 'cut.exe': the PS-X EXE is cut short: its header names 8 bytes, the file holds 4\n",
          true },
        { "junk after the address", raw, { "raw.bin@80010000junk" },
          "launcher: cannot load 'raw.bin@80010000junk': bad load address '80010000junk' (expected up to 8 "
          "hexadecimal digits)\n",
          true },
        { "address over 32 bits", raw, { "raw.bin@180010000" },
          "launcher: cannot load 'raw.bin@180010000': bad load address '180010000' (expected up to 8 hexadecimal "
          "digits)\n",
          true },
        { "negative address", raw, { "raw.bin@-80010000" },
          "launcher: cannot load 'raw.bin@-80010000': bad load address '-80010000' (expected up to 8 hexadecimal "
          "digits)\n",
          true },
        { "unmapped raw address", raw, { "--headless", "raw.bin@60000000" },
          "launcher: cannot load 'raw.bin': nothing is mapped at address 60000000\n", false },
        { "raw image over the BIOS", raw, { "--headless", "raw.bin@BFC00000" },
          "launcher: cannot load 'raw.bin': a raw image must lie in RAM or the scratchpad; BFC00000 is in the BIOS "
          "ROM\n",
          false },
        { "raw image in the I/O registers", raw, { "--headless", "raw.bin@1F801000" },
          "launcher: cannot load 'raw.bin': a raw image must lie in RAM or the scratchpad; 1F801000 is in the I/O "
          "registers\n",
          false },
        { "unmapped PS-X EXE load address",
          [](const RunRoot& root) { writeFile(root, "far.exe", psxExe(idleCode, 0x60000000)); },
          { "--headless", "far.exe" }, "launcher: cannot load 'far.exe': nothing is mapped at address 60000000\n",
          false },
        { "--keys of a FIFO", [](const RunRoot& root) { mkfifo((root.path / "keys.fifo").c_str(), 0644); },
          { "--keys", "keys.fifo" },
          "launcher: option '--keys': cannot read 'keys.fifo': it is a pipe, not a regular file\n", true },
        { "--keys of /dev/zero", nothing, { "--keys", "/dev/zero" },
          "launcher: option '--keys': cannot read '/dev/zero': it is a device, not a regular file\n", true },
        { "--keys of a missing file", nothing, { "--keys", "none.ini" },
          "launcher: option '--keys': cannot read 'none.ini': No such file or directory\n", true },
        { "missing default BIOS", [](const RunRoot& root) { fs::remove(root.path / "rom/scph1001"); }, {},
          "launcher: cannot load the BIOS 'ROOT/rom/scph1001': No such file or directory\n", true },
        { "default BIOS is a directory",
          [](const RunRoot& root) {
              // The file has to go first: a directory cannot be created under a name that a
              // regular file holds.
              fs::remove(root.path / "rom/scph1001");
              fs::create_directory(root.path / "rom/scph1001");
          },
          {}, "launcher: cannot load the BIOS 'ROOT/rom/scph1001': it is a directory\n", true },
        { "log directory cannot be made",
          [](const RunRoot& root) {
              // With a plain file in the place of the directory, creating the directory fails with
              // "Not a directory" whatever the user's permissions are, so this case also works for
              // root.
              fs::remove_all(root.path / "log");
              writeFile(root, "log", "a file where the directory goes");
          },
          {}, "launcher: cannot create the log directory 'ROOT/log': Not a directory\n", true },
        { "unknown option with a hint", nothing, { "idle.exe", "--hedless" },
          "launcher: unknown option '--hedless'; did you mean '--headless'? (--help lists the options)\n", true },
        { "short option", nothing, { "-q" },
          "launcher: unknown option '-q', the only short option is -h; did you mean '--quiet'? (--help lists the "
          "options)\n",
          true },
        { "missing BIOS", nothing, { "--bios", "nobios.rom" },
          "launcher: cannot load the BIOS 'nobios.rom': No such file or directory\n", true },
        { "BIOS is a directory", [](const RunRoot& root) { fs::create_directory(root.path / "adir"); },
          { "--bios", "adir" }, "launcher: cannot load the BIOS 'adir': it is a directory\n", true },
    };
    for (const BadFileCase& c : cases) {
        // A new root for each case. Some setups remove the BIOS or the log directory, and the
        // check that no plugin log exists would be spoiled by a log left from an earlier case.
        RunRoot root;
        c.setup(root);
        Launch result = launch(root, c.arguments);
        std::string expected = c.expected;
        // The case is const, so the path goes into a copy. One replacement is enough, as no row
        // holds ROOT twice: 'ROOT/log' becomes the root's path followed by /log.
        if (size_t at = expected.find("ROOT"); at != std::string::npos)
            expected.replace(at, 4, root.path.string());
        // A launcher that did not end has no meaningful status, so this assertion gives up the
        // whole table. The checks after it let the next cases run.
        ASSERT_TRUE(result.ended) << c.name << ": the launcher did not end";
        EXPECT_EQ(result.status, 2) << c.name << "\n" << result.err;
        // Searched for and not compared with the whole text, because the cases that get past the
        // first checks print further lines.
        EXPECT_NE(result.err.find(expected), std::string::npos) << c.name << "\n" << result.err;
        if (c.checkedBeforeStart) {
            EXPECT_EQ(result.out, "") << c.name << ": nothing is started";
            EXPECT_FALSE(fs::exists(root.path / "sys/log/ps1/app-plugin.log")) << c.name;
        } else {
            EXPECT_NE(result.err.find("launcher: run not started: a file could not be loaded; report in " +
                                      reportPath(root) + "\n"),
                      std::string::npos)
                << c.name << "\n" << result.err;
            // Runs that did take place leave this phrase in the report, with code 2 after the
            // frame limit and code 4 after a signal. Its absence shows that the machine never ran.
            EXPECT_EQ(root.read("sys/log/ps1/app-plugin.log").find("run stopped with code"), std::string::npos)
                << c.name << ": the machine was not started";
        }
    }
}

TEST(OutcomesBadFiles, UnreadableFileEndsWithStatusTwo)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their permissions";
    RunRoot root;
    // A valid program, so that the permissions taken away next are the one thing that can make the
    // load fail.
    writeFile(root, "locked.exe", psxExe(idleCode));
    fs::permissions(root.path / "locked.exe", fs::perms::none);
    Launch result = launch(root, { "locked.exe" });
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("launcher: cannot load 'locked.exe': Permission denied\n"), std::string::npos)
        << result.err;
}

// One row of the table of runs. Unlike the bad-file cases, these rows share one run root and must
// not spoil it for the rows after them.
struct RunCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    // Every part must be found, in any order. An empty list checks nothing.
    std::vector<std::string> errHas;    // lines or parts of standard error
    std::vector<std::string> errLacks;
    // When empty it matches any output, since a search for the empty string succeeds at position
    // 0.
    std::string outHas;                 // a part of standard output
};

TEST(OutcomesRuns, StatusAndSummaryLine)
{
    RunRoot root;
    writeFile(root, "fault.exe", psxExe(faultCode));
    writeFile(root, "fault.bin", rawImage(faultCode));
    writeFile(root, "idle.exe", psxExe(idleCode));
    // Each instruction word read from this image is FFFFFFFF. Its 0x1000 bytes reach past offset
    // 0x180, so the exception vector at BFC00180 holds the same reserved word as the reset address
    // BFC00000.
    writeFile(root, "ff.rom", std::string(0x1000, '\xFF'));
    // The end of the summary line with its newline. Where a row appends it to the reason, the two
    // must stand next to each other and nothing may follow the path.
    const std::string report = "; report in " + reportPath(root) + "\n";
    // RUN_ROOT is the build directory, the one the make test below hands to cmake and ninja. The
    // ROM and the guest programs are used from there by their full paths and are not copied into
    // the temporary root.
    const std::string ownRom = std::string(RUN_ROOT) + "/rom/ourboot";
    const std::string guest = std::string(RUN_ROOT) + "/guest/";
    // The fault rows follow from faultCode loaded at 80010000: lui puts 6000 in the upper half of
    // t1, giving 60000000, and the lw that reads it is the second word, hence pc 80010004. A
    // guest's own exit value becomes the status, and reaching the frame limit gives 0, but a
    // screenshot that cannot be written turns that 0 into 1. A file named without an address is
    // announced with @ FFFFFFFF.
    const RunCase cases[] = {
        { "guest fault", { "--headless", "fault.exe" }, 1,
          { "launcher: run ended: guest fault: bus error on data, address 60000000 (pc 80010004: "
            "lw t0, $0000(t1))" + report },
          {}, "" },
        { "raw image without a PS-X EXE runs", { "--headless", "fault.bin@80010000" }, 1,
          { "loading.. 'fault.bin' @ 80010000\n", "(pc 80010004: lw t0, $0000(t1))" + report }, {}, "" },
        { "exit(7)", { "--headless", guest + "exit_value.exe" }, 7,
          { "launcher: run ended: the program ended with value 7" + report }, {}, "" },
        { "return 3 from main", { "--headless", guest + "return_value.exe" }, 3,
          { "launcher: run ended: the program ended with value 3" + report }, {}, "" },
        { "frame limit", { "--headless", "--unpaced", "--frames", "3", "idle.exe" }, 0,
          { "launcher: run ended: the frame limit of 3 fields was reached" + report }, {}, "" },
        { "quiet", { "--headless", "--unpaced", "--frames", "3", "--quiet", "idle.exe" }, 0,
          {}, { "launcher: ", "loading..", "rootdir : ", "evt:", "/sys/vantrel" }, "" },
        { "quiet fault", { "--headless", "--quiet", "fault.exe" }, 1, {}, { "launcher: " }, "" },
        { "options after the file, joined values", { "idle.exe", "--headless", "--unpaced", "--frames=3" }, 0,
          { "loading.. 'idle.exe' @ FFFFFFFF\n", "launcher: run ended: the frame limit of 3 fields was reached" + report },
          {}, "" },
        { "a file after --", { "--headless", "--unpaced", "--frames", "3", "--", "idle.exe" }, 0,
          { "loading.. 'idle.exe' @ FFFFFFFF\n", "frame limit of 3 fields" }, {}, "" },
        { "-h", { "-h" }, 0, {}, { "launcher" }, "usage: launcher [options] [file[@address] ...]\n" },
        { "--version", { "--version" }, 0, {}, { "launcher" }, "vantrel " },
        { "screenshot that cannot be written",
          { "--headless", "--unpaced", "--frames", "2", "--screenshot", "/nonexistent/shot.png" }, 1,
          { "screenshot: cannot write '/nonexistent/shot.png': No such file or directory\n", "frame limit of 2 fields" },
          {}, "" },
        { "screenshot written", { "--headless", "--unpaced", "--frames", "2", "--screenshot", "shot.png" },
          0, { "screenshot: written to 'shot.png'\n", "frame limit of 2 fields" }, {}, "" },
        // The reserved word at the reset address enters the ROM's vector
        // (BEV is on after reset), whose own reserved word stops the boot.
        { "BIOS that stops the boot", { "--headless", "--bios", "ff.rom" }, 1,
          { "launcher: the boot stopped: guest fault: reserved instruction (pc BFC00180: ???" }, {}, "" },
        { "--bios with our own ROM's path", { "--headless", "--unpaced", "--frames", "2", "--bios", ownRom }, 0,
          { "launcher: run ended: the frame limit of 2 fields was reached" + report }, {}, "" },
    };
    // The rows run in order in the same root. A wrong status or text is reported and the loop goes
    // on; a launcher that hangs ends the test.
    for (const RunCase& c : cases) {
        Launch result = launch(root, c.arguments);
        ASSERT_TRUE(result.ended) << c.name;
        EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.err;
        for (const std::string& part : c.errHas)
            EXPECT_NE(result.err.find(part), std::string::npos) << c.name << ": no '" << part << "' in\n" << result.err;
        for (const std::string& part : c.errLacks)
            EXPECT_EQ(result.err.find(part), std::string::npos) << c.name << ": '" << part << "' in\n" << result.err;
        EXPECT_NE(result.out.find(c.outHas), std::string::npos) << c.name << "\n" << result.out;
    }
}

// Looks closer at the two options that end at once than the table does: the table searches for the
// start of each text, while here the contents count.
TEST(OutcomesRuns, HelpAndVersionTexts)
{
    RunRoot root;
    Launch help = launch(root, { "-h" });
    for (const char* option : { "--quiet", "--bios FILE", "--version", "--help" })
        EXPECT_NE(help.out.find(option), std::string::npos) << option << "\n" << help.out;
    Launch version = launch(root, { "--version" });
    // regex_match has to cover the whole output, so a second line or a missing newline fails.
    // Something like "vantrel 1.2.3" and a newline passes.
    EXPECT_TRUE(std::regex_match(version.out, std::regex(R"(vantrel \d+\.\d+\.\d+\n)"))) << version.out;
    // Joining the two texts lets one comparison show that both are empty.
    EXPECT_EQ(help.err + version.err, "");
}

// The program faults at its second instruction without touching the stack pointer, so the register
// dump in the report still shows the value it started with.
TEST(OutcomesRuns, RawImageStartsWithTheStackBelowTheTopOfRam)
{
    RunRoot root;
    writeFile(root, "fault.bin", rawImage(faultCode));
    Launch result = launch(root, { "--headless", "fault.bin@80010000" });
    EXPECT_EQ(result.status, 1);
    std::string report = root.read("sys/log/ps1/app-plugin.log");
    EXPECT_NE(report.find("80010004: 8D280000: lw"), std::string::npos) << report;
    // A raw image has no header to name a stack, so this is the launcher's own choice: 801FFF00 is
    // 0x100 bytes below 80200000, the end of the 2 MB of RAM.
    EXPECT_NE(report.find("sp    :801FFF00"), std::string::npos) << report;
}

TEST(OutcomesRuns, BiosByPathBootsInsteadOfTheMissingDefault)
{
    RunRoot root;
    // Moved and not copied: with nothing left under the default name, the boot can come from
    // nowhere but the path given with --bios.
    fs::rename(root.path / "rom" / "scph1001", root.path / "my.rom");
    Launch result = launch(root, { "--headless", "--unpaced", "--frames", "2", "--bios", "my.rom" });
    EXPECT_EQ(result.status, 0) << result.err;
    std::string plugin = root.read("sys/log/ps1/app-plugin.log");
    EXPECT_EQ(plugin.find("unable to load '" + root.path.string() + "/rom/scph1001'"), std::string::npos) << plugin;
    // The signal test waits for this same text as the mark of the boot's end.
    EXPECT_NE(plugin.find("80030000 = "), std::string::npos) << "the boot reached its break\n" << plugin;
}

// A second directory with the program in it, from which the launcher is
// started through a symbolic link or PATH.
struct ElsewhereDir {
    fs::path path;
    ElsewhereDir()
    {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/vantrel-elsewhere-XXXXXX";
        path = mkdtemp(pattern);
        fs::create_directories(path / "bin");
        // The program goes here and the tests that use this directory put none in the run root.
        // Loading 'idle.exe' therefore shows that guest files are found from the working
        // directory, while the ROM and logs belong to the launcher's root.
        std::ofstream(path / "idle.exe", std::ios::binary) << psxExe(idleCode);
    }
    // remove_all deletes a symbolic link itself and does not follow it, so the launcher in the run
    // root stays.
    ~ElsewhereDir() { fs::remove_all(path); }
};

// The shared checks for a launcher started from ElsewhereDir: the root it prints, the plugin it
// names and the logs it writes must all belong to the run root. The failed assertion below leaves
// this function but not the test that called it.
void expectRunInItsOwnRoot(const RunRoot& root, const Launch& result, const char* how)
{
    ASSERT_TRUE(result.ended) << how;
    EXPECT_EQ(result.status, 0) << how << "\n" << result.out << result.err;
    EXPECT_NE(result.err.find("rootdir : " + root.path.string() + "\n"), std::string::npos) << how << "\n" << result.err;
    EXPECT_NE(result.err.find(root.path.string() + "/sys/vantrel\n"), std::string::npos) << how;
    EXPECT_NE(result.err.find("loading.. 'idle.exe' @ FFFFFFFF\n"), std::string::npos) << how << "\n" << result.err;
    EXPECT_NE(result.err.find("frame limit of 2 fields"), std::string::npos) << how << "\n" << result.err;
    // The plugin's working directory is the run root too, although the process was started in
    // another directory.
    EXPECT_NE(root.read("sys/log/ps1/app-plugin.log").find("workdir : " + root.path.string() + "\n"),
              std::string::npos)
        << how;
    EXPECT_NE(root.read("log/app-memory.log").find(": Ok\n"), std::string::npos) << how;
}

TEST(OutcomesRoot, SymbolicLinkInAnotherDirectory)
{
    RunRoot root;
    ElsewhereDir elsewhere;
    // The link differs from its target in both name and directory, so the root can be found only
    // by following it to the real file.
    fs::create_symlink(root.path / "launcher", elsewhere.path / "bin" / "vl");
    ChildProcess::Options options;
    options.cwd = elsewhere.path.string();
    Launch result = launch(root, { "--headless", "--unpaced", "--frames", "2", "idle.exe" }, options,
                           (elsewhere.path / "bin" / "vl").string());
    expectRunInItsOwnRoot(root, result, "symbolic link");
}

TEST(OutcomesRoot, PathLookupFromAnotherDirectory)
{
    RunRoot root;
    ElsewhereDir elsewhere;
    fs::create_symlink(root.path / "launcher", elsewhere.path / "bin" / "vl");
    // The test directory is put in front of the usual PATH, so its launcher is found first and the
    // rest of the search path still works. The fallback covers an environment without PATH, where
    // getenv returns null.
    const std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    // Two rounds: the launcher's own directory on PATH, then a directory that holds just a link
    // with another name. Neither name has a slash, so both are left to the PATH search.
    for (const auto& [directory, name] : { std::pair { root.path, std::string("launcher") },
                                           std::pair { elsewhere.path / "bin", std::string("vl") } }) {
        ChildProcess::Options options;
        options.cwd = elsewhere.path.string();
        options.env = { "PATH=" + directory.string() + ":" + path };
        Launch result = launch(root, { "--headless", "--unpaced", "--frames", "2", "idle.exe" }, options, name);
        expectRunInItsOwnRoot(root, result, name.c_str());
    }
}

// A run root in a directory of 344 characters, started by its full path
// with a program named by its full path: nothing is cut on the way (the
// plugin, the logs, the ROM, the program).
TEST(OutcomesRoot, RunRootInADirectoryOf344Characters)
{
    RunRoot root;
    // The 202 are the 200 letters of the first directory and two slashes. A root of 30 characters
    // gives a rest of 112, and 30 + 1 + 200 + 1 + 112 is 344. The length is split over two
    // directories because a single name on Linux may not exceed 255 bytes.
    size_t rest = 344 - root.path.string().size() - 202;
    fs::path deep = root.path / std::string(200, 'd') / std::string(rest, 'e');
    ASSERT_EQ(deep.string().size(), 344u);
    fs::create_directories(deep / "log");
    fs::create_directories(deep / "sys" / "log" / "ps1" / "data");
    fs::create_directories(deep / "rom");
    // Copied and not linked, since a link would lead the launcher back to the short root. The
    // directories are made before this because copy_file does not create them.
    for (const char* file : { "launcher", "sys/vantrel", "rom/scph1001" })
        fs::copy_file(root.path / file, deep / file);
    std::ofstream(deep / "idle.exe", std::ios::binary) << psxExe(idleCode);
    ChildProcess::Options options;
    options.cwd = deep.string();
    // The outer root serves here just to hold the two output files; the program, the working
    // directory and the guest file all lie in the deep root.
    Launch result = launch(root, { "--headless", "--unpaced", "--frames", "2", (deep / "idle.exe").string() },
                           options, (deep / "launcher").string());
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("rootdir : " + deep.string() + "\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("frame limit of 2 fields"), std::string::npos) << result.err;
    std::ifstream in(deep / "sys/log/ps1/app-plugin.log", std::ios::binary);
    std::string plugin((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(plugin.find("workdir : " + deep.string() + "\n"), std::string::npos) << plugin;
    EXPECT_EQ(plugin.find("too long"), std::string::npos) << plugin;
}

// A run root without its log directories gets them: the run goes as usual
// and its logs are where they belong.
TEST(OutcomesRoot, MissingLogDirectoriesAreMade)
{
    RunRoot root;
    fs::remove_all(root.path / "log");
    // Takes the whole tree, so the launcher has to make the nested ps1/data as well as the top
    // directory.
    fs::remove_all(root.path / "sys" / "log");
    writeFile(root, "idle.exe", psxExe(idleCode));
    Launch result = launch(root, { "--headless", "--unpaced", "--frames", "2", "idle.exe" });
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(root.read("log/app-memory.log").find(": Ok\n"), std::string::npos);
    EXPECT_NE(root.read("sys/log/ps1/app-plugin.log").find("run stopped with code 2"), std::string::npos);
    // This dump lies in the deepest of the removed directories, so its presence shows that the
    // full tree was made again.
    EXPECT_TRUE(fs::exists(root.path / "sys/log/ps1/data/gpu-vram-argb.dat"));
}

TEST(OutcomesRoot, StartedAsDotSlashKeepsTheConsoleLines)
{
    RunRoot root;
    writeFile(root, "idle.exe", psxExe(idleCode));
    // The empty options make launch() use the root as the working directory, which is what
    // ./launcher is resolved against.
    Launch result = launch(root, { "--headless", "--unpaced", "--frames", "2", "idle.exe" }, {}, "./launcher");
    EXPECT_EQ(result.status, 0);
    // The 6 agrees with the five arguments passed above plus the program's name. The root stays
    // "." as typed, and the paths printed later start with it.
    EXPECT_NE(result.err.find("6(./launcher)\n\nappname : launcher\nrootdir : .\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("\n./sys/vantrel\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << "the idle program prints nothing";
    EXPECT_NE(result.err.find("; report in ./sys/log/ps1/app-plugin.log\n"), std::string::npos) << result.err;
}

// Every log file present and ending with its closing line.
void expectClosedLogs(const fs::path& directory, const char* how)
{
    // Without this count a directory that holds no logs would pass, as the loop would have nothing
    // to check. At least two are required below.
    int logs = 0;
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.path().extension() != ".log")
            continue;
        logs++;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The closing line must start on a line of its own with a bracketed time stamp and be
        // followed by one empty line, so a log cut off in the middle fails.
        EXPECT_TRUE(std::regex_search(text, std::regex(R"(\n\[[0-9/ :]+\] end of file\n\n$)")))
            << how << ": " << entry.path() << " has no closing line";
    }
    EXPECT_GT(logs, 1) << how << ": " << directory;
}

// Each signal gets a fresh root and a run of its own. The signal is held back until the run is
// surely going, so that it meets the machine at work and not the launcher during its start.
TEST(OutcomesSignals, EndTheRunCleanlyWithStatus128PlusTheSignal)
{
    struct Case {
        int signal;
        const char* name;
    } cases[] = { { SIGTERM, "SIGTERM" }, { SIGINT, "SIGINT" }, { SIGHUP, "SIGHUP" } };
    for (const Case& c : cases) {
        RunRoot root;
        ChildProcess child;
        ChildProcess::Options options;
        options.cwd = root.path.string();
        options.out = (root.path / "out.txt").string();
        options.err = (root.path / "err.txt").string();
        // No program and no frame limit: the idle screen runs until it is ended.
        ASSERT_TRUE(child.start((root.path / "launcher").string(), { "--headless" }, options));
        // The boot may show fields of its own (its GPU work takes time): the
        // run is going once a field comes after the boot's end in the report.
        auto fields = [&] {
            std::string log = root.read("sys/log/ps1/gpu-api.log");
            size_t n = 0;
            // The search goes on one character after the last match, so every occurrence in the
            // log is counted once.
            for (size_t at = log.find("#disp("); at != std::string::npos; at = log.find("#disp(", at + 1))
                n++;
            return n;
        };
        size_t atBootEnd = 0;
        // The count is taken in the same poll that finds the boot's end and kept outside the
        // lambda for the next wait. child.wait(0) only asks whether the launcher has already
        // exited, which ends the polling early after a failed start.
        bool booted = pollUntil([&] {
            atBootEnd = fields();
            return root.read("sys/log/ps1/app-plugin.log").find("80030000 = ") != std::string::npos || child.wait(0);
        });
        // The comparison is repeated after the poll because the poll also succeeds when the
        // launcher has exited, and that must not pass for a running machine.
        bool running = booted && pollUntil([&] { return fields() > atBootEnd || child.wait(0); }) && fields() > atBootEnd;
        ASSERT_TRUE(running) << c.name << ": the run did not start\n" << root.read("err.txt");
        child.signal(c.signal);
        // The files are read after the process has ended, since the logs get their closing lines
        // on the way out.
        ASSERT_TRUE(child.wait(RUN_LIMIT_SECONDS)) << c.name << ": the run did not end";
        // The launcher must catch the signal and exit by itself. A shell shows 143 for a process
        // killed by SIGTERM as well as for one that exits with 143, so the two are told apart
        // here.
        EXPECT_FALSE(child.killedBySignal()) << c.name;
        // That is 143 for SIGTERM, 130 for SIGINT and 129 for SIGHUP.
        EXPECT_EQ(child.exitStatus(), 128 + c.signal) << c.name;
        std::string err = root.read("err.txt");
        EXPECT_NE(err.find(std::string("launcher: run ended: ") + c.name + " was received; report in " +
                           reportPath(root) + "\n"),
                  std::string::npos)
            << err;
        // A run ended by a signal must still write the full closing report and the memory dumps,
        // as a run that ends in the usual way does.
        std::string plugin = root.read("sys/log/ps1/app-plugin.log");
        EXPECT_NE(plugin.find("run stopped with code 4\n"), std::string::npos) << c.name;
        EXPECT_NE(plugin.find("system-cycles-cpu : "), std::string::npos) << c.name;
        EXPECT_NE(plugin.find("stopped at"), std::string::npos) << c.name;
        EXPECT_NE(plugin.find("register dump"), std::string::npos) << c.name;
        for (const char* dump : { "gpu-vram-argb.dat", "gpu-vram-sbgr.dat", "spu-buffer.dat" })
            EXPECT_GT(fs::file_size(root.path / "sys/log/ps1/data" / dump), 0u) << c.name << " " << dump;
        expectClosedLogs(root.path / "sys/log/ps1", c.name);
        expectClosedLogs(root.path / "log", c.name);
        EXPECT_NE(root.read("log/app-memory.log").find(": Ok\n"), std::string::npos) << c.name;
        EXPECT_NE(root.read("sys/log/ps1/app-usage-memory.log").find(": Ok\n"), std::string::npos) << c.name;
    }
}

// In a terminal the console keyboard switches it to reading keys at once; a
// signal that ends the run gives the terminal its settings back.
TEST(OutcomesSignals, TerminalIsRestored)
{
    RunRoot root;
    int master = -1;
    int terminal = -1;
    ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    // Closes both ends of the pseudo-terminal on every way out, the early returns of failed
    // assertions included.
    struct Pty {
        int master, terminal;
        ~Pty()
        {
            close(master);
            close(terminal);
        }
    } pty { master, terminal };
    termios before {};
    ASSERT_EQ(tcgetattr(terminal, &before), 0);
    // A new terminal reads whole lines. If it did not, the wait below would take the starting
    // state for the switch made by the launcher.
    ASSERT_TRUE(before.c_lflag & ICANON);
    std::string launcher = (root.path / "launcher").string();
    std::string err = (root.path / "err.txt").string();
    ChildProcess child;
    // Started by hand because standard input has to be the pseudo-terminal. The child takes a
    // session of its own, which parts it from the terminal of the test runner, and returns 127
    // when execl fails, as a shell does for a command it cannot run.
    ASSERT_TRUE(child.forkRun([&] {
        setsid();
        dup2(terminal, 0);
        int out = open("/dev/null", O_WRONLY);
        int errors = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(errors, 2);
        chdir(root.path.c_str());
        execl(launcher.c_str(), launcher.c_str(), "--headless", nullptr);
        return 127;
    }));
    termios during {};
    bool switched = false;
    pollUntil([&] {
        // The settings belong to the terminal and not to a descriptor, so the parent sees here
        // what the child changed through its standard input.
        switched = tcgetattr(terminal, &during) == 0 && !(during.c_lflag & ICANON);
        return switched || child.wait(0);
    });
    ASSERT_TRUE(switched) << "the console keyboard did not take the terminal\n" << root.read("err.txt");
    child.signal(SIGTERM);
    ASSERT_TRUE(child.wait(RUN_LIMIT_SECONDS));
    EXPECT_EQ(child.exitStatus(), 128 + SIGTERM) << root.read("err.txt");
    termios after {};
    ASSERT_EQ(tcgetattr(terminal, &after), 0);
    // The local flags hold both the line mode and the echo, the settings a user would miss at the
    // prompt after the run.
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_NE(root.read("err.txt").find("launcher: run ended: SIGTERM was received"), std::string::npos)
        << root.read("err.txt");
}

// `make run` builds what it runs: the commands behind its build targets hold
// neither the test runner nor the benchmarks.
TEST(OutcomesBuild, MakeRunBuildsNoTestOrBenchmark)
{
    // The Makefile's directory is the parent of the test sources' directory; make is pointed to it
    // with -C.
    const std::string source = fs::path(TEST_SOURCE_DIR).parent_path().string();
    ChildProcess::Options captured;
    captured.out = "";
    captured.errToOut = true;
    ChildProcess make;
    // With -n make prints its commands and runs none, so the test builds nothing. BUILD names the
    // existing build directory, which lets the search below expect RUN_ROOT in the cmake command.
    ASSERT_TRUE(make.start("make", { "-s", "-n", "-C", source, "run", "BUILD=" RUN_ROOT }, captured));
    ASSERT_TRUE(make.wait()) << "make -n did not end";
    std::string dry = make.output();
    std::smatch match;
    // Captures all that follows --target up to the end of the line, which may be several names.
    // The match refers into `dry`, so that string has to outlive it.
    ASSERT_TRUE(std::regex_search(dry, match, std::regex("cmake --build " RUN_ROOT " .*--target ([^\n]+)\n"))) << dry;
    std::string targets = match[1];
    EXPECT_EQ(dry.find("ctest"), std::string::npos) << dry;

    // This ninja tool lists the commands behind the given targets and all they depend on, without
    // running them. A test or benchmark pulled in through a dependency would therefore show up
    // too.
    std::vector<std::string> arguments = { "-C", RUN_ROOT, "-t", "commands" };
    for (const std::string& target : words(targets))
        arguments.push_back(target);
    ChildProcess ninja;
    ASSERT_TRUE(ninja.start("ninja", arguments, captured));
    ASSERT_TRUE(ninja.wait()) << "ninja -t commands did not end";
    std::string commands = ninja.output();
    EXPECT_EQ(ninja.exitStatus(), 0) << commands;
    // These come first as proof that the listing is real: an empty one would pass the search for
    // unwanted names.
    for (const char* wanted : { "-o launcher", "-o sys/vantrel", "ourboot", "default.exe" })
        EXPECT_NE(commands.find(wanted), std::string::npos) << wanted << " is not built";
    for (const char* unwanted : { "unit_tests", "benchmarks", "partial", "gtest", "bench/" })
        EXPECT_EQ(commands.find(unwanted), std::string::npos) << unwanted << " is built by make run";
}

}

namespace {

// The logs below the directory --logs names, in the run root's layout,
// created when missing; the run root's own log directories untouched.
TEST(OutcomesLogs, LogsGoWhereTheOptionSays)
{
    RunRoot root;
    writeFile(root, "idle.exe", psxExe(idleCode));
    // Two levels, neither of which exists yet, so the launcher has to create the parents as well.
    fs::path elsewhere = root.path / "elsewhere" / "deeper";
    Launch result = launch(root, { "--headless", "--unpaced", "--frames", "2", "--logs", elsewhere.string(), "idle.exe" });
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::exists(elsewhere / "log" / "app-system.log"));
    EXPECT_TRUE(fs::exists(elsewhere / "sys" / "log" / "ps1" / "app-plugin.log"));
    EXPECT_TRUE(fs::exists(elsewhere / "sys" / "log" / "ps1" / "data" / "gpu-vram-sbgr.dat"));
    EXPECT_NE(result.err.find("report in " + (elsewhere / "sys" / "log").string() + "/ps1/app-plugin.log"), std::string::npos)
        << result.err;
    // Besides the absence of logs, this shows that the directories are still there, since is_empty
    // throws for a path that does not exist.
    EXPECT_TRUE(fs::is_empty(root.path / "log"));
    EXPECT_TRUE(fs::is_empty(root.path / "sys" / "log" / "ps1" / "data"));
}

TEST(OutcomesLogs, MissingLogDirectoriesAreCreatedAndOnesThatCannotBeSayWhy)
{
    RunRoot root;
    writeFile(root, "idle.exe", psxExe(idleCode));
    fs::remove_all(root.path / "log");
    fs::remove_all(root.path / "sys" / "log");
    Launch made = launch(root, { "--headless", "--unpaced", "--frames", "2", "idle.exe" });
    ASSERT_TRUE(made.ended);
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(fs::exists(root.path / "sys" / "log" / "ps1" / "app-plugin.log"));
    // A plain file where --logs expects a directory. The root is in working order again after the
    // first launch, so this option is what the second launch is refused for, with the status 2 of
    // the bad-file cases.
    writeFile(root, "plain-file", "x");
    Launch refused = launch(root, { "--headless", "--logs", (root.path / "plain-file").string(), "idle.exe" });
    ASSERT_TRUE(refused.ended);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("launcher: cannot create the log directory '" + (root.path / "plain-file").string() + "': Not a directory"),
              std::string::npos)
        << refused.err;
}

}
