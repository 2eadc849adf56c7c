// The installed tool as a developer uses it: an install into a temporary
// prefix, a C program built outside the tree with the installed Makefile
// template and with the CMake toolchain file, run by the installed command,
// and debugged by gdb-multiarch with source lines, locals and a backtrace
// through a kernel call.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

const char* PROGRAM = R"(#include <ps1-kernel.h>

static int square(int x)
{
    return x * x;
}

int main(void)
{
    int total = 0;
    for (int i = 0; i < 4; i++)
        total += square(i);
    printf("total %d\n", total);
    return 0;
}
)";

// A file that cannot be opened gives an empty string and no error, so a caller may poll a log
// before the launcher has created it.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text)
{
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a compiler or CMake is started on it.
    std::ofstream(path) << text;
}

struct Ran {
    // Stays -1 when the program could not be started or did not end within the wait, so a check
    // for status 0 fails in both cases.
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program to its end under the guard, its output streams captured.
Ran run(const std::vector<std::string>& command, const fs::path& cwd)
{
    ChildProcess process;
    ChildProcess::Options options;
    options.cwd = cwd.string();
    options.out = "";
    options.err = "";
    Ran ran;
    // The first element is the program and the rest are its arguments, so the command must not be
    // empty.
    if (!process.start(command[0], std::vector<std::string>(command.begin() + 1, command.end()), options))
        return ran;
    if (process.wait(240))
        ran.status = process.exitStatus();
    ran.out = process.output();
    ran.err = process.errors();
    return ran;
}

// Binds to port 0 on the loopback address, which makes the system pick an unused port, then reads
// the choice back with getsockname. The probe is closed before returning so that the launcher can
// listen on that number.
uint16_t freePort()
{
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    close(probe);
    return ntohs(address.sin_port);
}

// One installed prefix for the whole suite of this file.
class Installed : public ::testing::Test {
protected:
    static fs::path top;
    static fs::path prefix;
    // Empty means the install succeeded. The suite's set-up stores its failure here and SetUp
    // reports it for the test about to run.
    static std::string installErrors;

    static void SetUpTestSuite()
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vantrel-install-XXXXXX";
        top = mkdtemp(pattern);
        prefix = top / "prefix";
        // RUN_ROOT is handed to cmake --install as the build tree, so the project must have been
        // built before these tests run.
        Ran installed = run({ CMAKE_COMMAND, "--install", RUN_ROOT, "--prefix", prefix.string() }, top);
        if (installed.status != 0)
            installErrors = "cmake --install failed: " + installed.out + installed.err;
    }
    static void TearDownTestSuite() { fs::remove_all(top); }

    // A fatal failure in SetUp makes GoogleTest skip the test body, so a broken install is
    // reported with CMake's own output and not as a series of missing files.
    void SetUp() override { ASSERT_TRUE(installErrors.empty()) << installErrors; }

    fs::path sdk() const { return prefix / "share/vantrel/sdk"; }
    fs::path command() const { return prefix / "bin/vantrel"; }

    // A fresh source directory holding the program.
    fs::path sourceDir(const std::string& name) const
    {
        // The directory lies under the shared top, so tests need different names to keep their
        // build products apart.
        fs::path dir = top / name;
        fs::create_directories(dir);
        writeFile(dir / "main.c", PROGRAM);
        return dir;
    }
};

fs::path Installed::top;
fs::path Installed::prefix;
std::string Installed::installErrors;

TEST_F(Installed, LaysOutTheRunRootTheCommandTheManualAndTheSdk)
{
    // The check does not stop at the first missing file, so one run lists all that are absent.
    for (const char* file : { "bin/vantrel", "lib/vantrel/launcher", "lib/vantrel/sys/vantrel", "lib/vantrel/rom/scph1001",
             "lib/vantrel/rom/ourboot.elf", "share/man/man1/vantrel.1", "share/vantrel/sdk/program.mk",
             "share/vantrel/sdk/toolchain.cmake", "share/vantrel/sdk/bin/psxexe-pack", "share/vantrel/sdk/lib/crt0.o",
             "share/vantrel/sdk/lib/libvantrel.a", "share/vantrel/sdk/lib/link.ld", "share/vantrel/sdk/include/ps1-kernel.h" })
        EXPECT_TRUE(fs::exists(prefix / file)) << file;
    // fs::exists above follows the link and so proves that its target is there; this line checks
    // that the command itself is a link.
    EXPECT_TRUE(fs::is_symlink(prefix / "bin/vantrel"));
    EXPECT_TRUE(fs::is_directory(prefix / "lib/vantrel/sys/log/ps1"));
    // The manual names every option the launcher takes.
    std::string manual = readFile(prefix / "share/man/man1/vantrel.1");
    // The option names are taken from the launcher's own help, so a new option without a manual
    // entry fails here with no list to keep up to date.
    Ran help = run({ command().string(), "--help" }, top);
    ASSERT_EQ(help.status, 0) << help.err;
    std::istringstream usage(help.out + help.err);
    std::string word;
    int options = 0;
    while (usage >> word) {
        if (word.rfind("--", 0) != 0 || word.size() < 3)
            continue;
        // Cuts off a value or a comma that is joined to the name: "--name=N" and "--name," both
        // become "--name".
        std::string name = word.substr(0, word.find_first_of("=,"));
        options++;
        // Manual page source writes a literal hyphen as a backslash and a hyphen, so "--log-limit"
        // is searched for as "\-\-log\-limit".
        std::string escaped;
        for (char c : name)
            escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(manual.find(escaped), std::string::npos) << "the manual lacks " << name;
    }
    // Without this, help text in which no option was recognised would pass, since the loop would
    // have checked nothing.
    EXPECT_GT(options, 5) << help.out << help.err;
}

TEST_F(Installed, TheMakefileTemplateBuildsAProgramTheCommandRuns)
{
    fs::path dir = sourceDir("make");
    Ran built = run({ "make", "-f", (sdk() / "program.mk").string(), "SRC=main.c" }, dir);
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    ASSERT_TRUE(fs::exists(dir / "main.elf"));
    ASSERT_TRUE(fs::exists(dir / "main.exe"));
    // The frame limit bounds the run should the program fail to finish by itself.
    Ran ran = run({ command().string(), "--headless", "--unpaced", "--frames", "600", "main.exe" }, dir);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "total 14\n") << "standard output is the program's text alone";
    EXPECT_NE(ran.err.find("loading.. 'main.exe'"), std::string::npos) << ran.err;
    Ran quiet = run({ command().string(), "--quiet", "--headless", "--unpaced", "--frames", "600", "main.exe" }, dir);
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "total 14\n");
    EXPECT_EQ(quiet.err, "") << "--quiet drops the emulator's lines";
}

TEST_F(Installed, TheToolchainFileBuildsAProgramTheCommandRuns)
{
    fs::path dir = sourceDir("cmake");
    // The project does not define vantrel_exe itself; the command has to come from the toolchain
    // file named when configuring. The test then expects main.exe beside the other products in the
    // build directory.
    writeFile(dir / "CMakeLists.txt",
        "cmake_minimum_required(VERSION 3.20)\nproject(demo C)\nadd_executable(main main.c)\nvantrel_exe(main)\n");
    Ran configured = run({ CMAKE_COMMAND, "-S", dir.string(), "-B", (dir / "build").string(),
                             "-DCMAKE_TOOLCHAIN_FILE=" + (sdk() / "toolchain.cmake").string() },
        dir);
    ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
    Ran built = run({ CMAKE_COMMAND, "--build", (dir / "build").string() }, dir);
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    ASSERT_TRUE(fs::exists(dir / "build/main.exe"));
    Ran ran = run({ command().string(), "--headless", "--unpaced", "--frames", "600", "build/main.exe" }, dir);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "total 14\n");
}

TEST_F(Installed, GdbStepsThroughSourceLinesAndBacktracesThroughAKernelCall)
{
    ASSERT_TRUE(toolExists("gdb-multiarch")) << "gdb-multiarch is missing: scripts/install-deps.sh installs it";
    fs::path dir = sourceDir("gdb");
    Ran built = run({ "make", "-f", (sdk() / "program.mk").string(), "SRC=main.c" }, dir);
    ASSERT_EQ(built.status, 0) << built.out << built.err;

    uint16_t port = freePort();
    ChildProcess launcher;
    ChildProcess::Options options;
    options.cwd = dir.string();
    // The output goes to a file because the test has to read it while the launcher is still
    // running.
    options.out = (dir / "launcher.txt").string();
    options.errToOut = true;
    ASSERT_TRUE(launcher.start(command().string(), { "--headless", "--gdb", std::to_string(port), "main.exe" }, options));
    // gdb may connect once the launcher says it is waiting. The poll also ends when the launcher
    // has ended, so an early exit does not use up the whole wait.
    ASSERT_TRUE(pollUntil([&] { return readFile(dir / "launcher.txt").find("gdb: waiting") != std::string::npos || !launcher.running() || launcher.wait(0); }))
        << readFile(dir / "launcher.txt");

    // The order matters: the program's symbols are loaded before connecting, and the boot ROM's
    // before the break on k_printf, which is a kernel function. From the stop at the start of
    // main, the first next reaches the for line and the second the loop body, where total is still
    // 0. With confirm off, add-symbol-file asks no question.
    std::vector<std::string> gdb = { "gdb-multiarch", "-nx", "-batch", "-ex", "set confirm off",
        "-ex", "file main.elf", "-ex", "target remote 127.0.0.1:" + std::to_string(port),
        "-ex", "add-symbol-file " + (prefix / "lib/vantrel/rom/ourboot.elf").string(),
        "-ex", "break main", "-ex", "continue", "-ex", "next", "-ex", "next", "-ex", "print total",
        "-ex", "break k_printf", "-ex", "continue", "-ex", "backtrace", "-ex", "kill" };
    Ran session = run(gdb, dir);
    // The two streams are joined so that the checks do not depend on which one gdb uses for a
    // message.
    std::string text = session.out + session.err;
    EXPECT_NE(text.find("Breakpoint 1, main () at main.c:"), std::string::npos) << text;
    EXPECT_NE(text.find("for (int i = 0; i < 4; i++)"), std::string::npos) << "next stays in main, line by line\n" << text;
    EXPECT_NE(text.find("$1 = 0"), std::string::npos) << "the local is known\n" << text;
    EXPECT_NE(text.find("k_printf (format="), std::string::npos) << text;
    EXPECT_NE(text.find("in main () at main.c:13"), std::string::npos) << "the backtrace reaches main\n" << text;
    // The kill at the end of the gdb session must also bring the launcher to its end.
    EXPECT_TRUE(launcher.wait());
}

}
