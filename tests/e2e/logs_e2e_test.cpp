// The logs as a user of the built launcher meets them: two runs in one root at
// once, a log directory on a full disk, the size limit and the channel
// controls, a run killed while it logs, resident memory while logging a lot;
// and a program that sends a large GPU list in a loop, which must reach its
// frame limit and end at once on a signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/run_root.h"
#include "support/tiny_disk.h"

namespace {

namespace fs = std::filesystem;

// A launcher started in its root, standard output and errors to files there.
struct Started {
    ChildProcess process;
    std::string errFile;

    bool start(const RunRoot& root, const std::string& name, const std::vector<std::string>& arguments)
    {
        ChildProcess::Options options;
        options.cwd = root.path.string();
        options.out = (root.path / (name + "-out.txt")).string();
        errFile = name + "-err.txt";
        options.err = (root.path / errFile).string();
        return process.start((root.path / "launcher").string(), arguments, options);
    }
};

std::string program(const char* name) { return (fs::path(RUN_ROOT) / "guest" / name).string(); }

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The run's own stop report and closing lines are in the directory it named.
void expectCompleteRun(const RunRoot& root, const std::string& logDirectory, const std::string& what)
{
    std::string report = root.read(logDirectory + "/ps1/app-plugin.log");
    EXPECT_NE(report.find("run stopped with code 2\n"), std::string::npos) << what << ": " << logDirectory;
    EXPECT_TRUE(endsWith(root.read(logDirectory + "/ps1/gpu-api.log"), "] end of file\n\n")) << what;
    EXPECT_NE(root.read(logDirectory + "/ps1/app-usage-memory.log").find("Ok"), std::string::npos) << what;
}

// Two runs from one root at the same time, one paced and one not: the second
// finds the directories held and logs beside them; both end complete, and the
// report path each names is its own.
TEST(LogsEndToEnd, TwoLaunchersInOneRootKeepTheirOwnLogs)
{
    RunRoot root;
    Started paced;
    ASSERT_TRUE(paced.start(root, "paced", { "--headless", "--frames", "150", program("default.exe") }));
    // The first run holds its directories once its report file is there.
    ASSERT_TRUE(pollUntil([&] { return root.read("sys/log/ps1/app-plugin.log").find("sysname") != std::string::npos; }));
    Started unpaced;
    ASSERT_TRUE(unpaced.start(root, "unpaced", { "--headless", "--unpaced", "--frames", "150", program("default.exe") }));
    ASSERT_TRUE(unpaced.process.wait()) << "the second run did not end";
    ASSERT_TRUE(paced.process.wait()) << "the first run did not end";
    EXPECT_EQ(paced.process.exitStatus(), 0) << root.read(paced.errFile);
    EXPECT_EQ(unpaced.process.exitStatus(), 0) << root.read(unpaced.errFile);

    std::string first = root.read(paced.errFile);
    std::string second = root.read(unpaced.errFile);
    EXPECT_NE(first.find("report in " + (root.path / "sys/log/ps1/app-plugin.log").string()), std::string::npos)
        << first;
    EXPECT_NE(second.find(root.path.string() + "/sys/log is in use by another run; this run's logs are in " +
                          root.path.string() + "/sys/log.2"),
              std::string::npos)
        << second;
    EXPECT_NE(second.find("report in " + (root.path / "sys/log.2/ps1/app-plugin.log").string()), std::string::npos)
        << second;
    expectCompleteRun(root, "sys/log", "the first run");
    expectCompleteRun(root, "sys/log.2", "the second run");
    EXPECT_NE(root.read("log/app-memory.log").find("Ok"), std::string::npos);
    EXPECT_NE(root.read("log.2/app-memory.log").find("Ok"), std::string::npos);
    EXPECT_TRUE(fs::exists(root.path / "sys/log.2/ps1/data/gpu-vram-argb.dat"));
}

// The device logs on a 2 MB disk: the run reaches its frame limit with
// status 0, and the summary names the logs that stopped, each of which ends
// with its stop line.
TEST(LogsEndToEnd, FullDiskUnderTheLogsEndsTheRunAsAsked)
{
    RunRoot root;
    TinyDisk disk(root.path / "sys" / "log", "2m");
    if (!disk.error.empty())
        GTEST_SKIP() << disk.error;
    fs::create_directories(root.path / "sys/log/ps1/data");
    RunRoot::Result run = root.run("--headless --unpaced --frames 1500 " + program("default.exe"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("the frame limit of 1500 fields was reached"), std::string::npos) << run.err;
    std::smatch named;
    ASSERT_TRUE(std::regex_search(run.err, named, std::regex("; logs stopped, no space left: ([^\n]+)\n"))) << run.err;
    std::string names = named[1];
    for (size_t at = 0; at < names.size();) {
        size_t end = names.find(", ", at);
        std::string name = names.substr(at, end == std::string::npos ? std::string::npos : end - at);
        std::string text = root.read("sys/log/" + name);
        EXPECT_TRUE(std::regex_search(text, std::regex("log stopped: \\d+ bytes written, no space left\n$"))) << name;
        at = end == std::string::npos ? names.size() : end + 2;
    }
    EXPECT_NE(root.read("sys/log/ps1/app-plugin.log").find("run stopped with code 2"), std::string::npos);
}

struct ControlCase {
    const char* options;
    int status;
    std::vector<const char*> present; // below sys/log/ps1
    std::vector<const char*> absent;
    const char* cutFile;              // the file that ends with the cut line, or none
    const char* cutText;
};

const char* const DEVICE_LOGS[] = { "sys-rtc.log", "sys-memorymap.log", "cpu-trace.log", "dma-api.log",
                                    "gpu-api.log", "gpu-drawdib.log",   "gte-api.log",   "cdu-api.log",
                                    "sio-api.log", "sio-pad.log",       "spu-api.log",   "tty.log" };

TEST(LogsEndToEnd, LimitAndChannelControls)
{
    const ControlCase cases[] = {
        { "", 0, { "gpu-api.log", "gte-api.log", "dma-api.log" }, {}, nullptr, nullptr },
        { "--log-limit 64K", 0, { "gpu-api.log" }, {}, "gpu-api.log", "log cut at 65536 bytes; " },
        { "--log-limit 0", 0, { "gpu-api.log" }, {}, nullptr, nullptr },
        { "--no-logs",
          0,
          { "app-plugin.log", "app-usage-memory.log", "data/gpu-vram-argb.dat", "data/spu-buffer.dat" },
          { "sys-rtc.log", "sys-memorymap.log", "cpu-trace.log", "dma-api.log", "gpu-api.log", "gpu-drawdib.log",
            "gte-api.log", "cdu-api.log", "sio-api.log", "sio-pad.log", "spu-api.log", "tty.log" },
          nullptr,
          nullptr },
        { "--log gpu,cdu", 0, { "gpu-api.log", "cdu-api.log", "app-plugin.log" },
          { "gte-api.log", "dma-api.log", "sys-rtc.log", "spu-api.log", "tty.log" }, nullptr, nullptr },
        { "--log -gte,-dma", 0, { "gpu-api.log", "cdu-api.log", "sys-rtc.log", "tty.log" },
          { "gte-api.log", "dma-api.log" }, nullptr, nullptr },
        { "--log gpu,bogus", 2, {}, {}, nullptr, nullptr },
        { "--log-limit 12Q", 2, {}, {}, nullptr, nullptr },
    };
    for (const ControlCase& c : cases) {
        RunRoot root;
        // Files of an earlier run: a channel turned off leaves none behind.
        for (const char* name : DEVICE_LOGS)
            std::ofstream(root.path / "sys/log/ps1" / name) << "an earlier run\n";
        RunRoot::Result run =
            root.run(std::string("--headless --unpaced --frames 60 ") + c.options + " " + program("default.exe"));
        EXPECT_EQ(run.status, c.status) << c.options << "\n" << run.err;
        if (c.status != 0)
            continue;
        EXPECT_NE(root.read("sys/log/ps1/app-plugin.log").find("run stopped with code 2"), std::string::npos)
            << c.options;
        for (const char* name : c.present)
            EXPECT_TRUE(fs::exists(root.path / "sys/log/ps1" / name)) << c.options << ": " << name;
        for (const char* name : c.absent)
            EXPECT_FALSE(fs::exists(root.path / "sys/log/ps1" / name)) << c.options << ": " << name;
        for (const char* name : DEVICE_LOGS) {
            std::string text = root.read(std::string("sys/log/ps1/") + name);
            bool cut = text.find("\nlog cut at ") != std::string::npos;
            EXPECT_EQ(cut, c.cutFile && std::string(name) == c.cutFile) << c.options << ": " << name;
        }
        if (c.cutFile) {
            std::string text = root.read(std::string("sys/log/ps1/") + c.cutFile);
            size_t cut = text.find(c.cutText);
            ASSERT_NE(cut, std::string::npos) << c.options;
            EXPECT_LE(cut, 65536u) << c.options;
            EXPECT_TRUE(std::regex_search(text, std::regex("log cut at 65536 bytes; [1-9]\\d* entries dropped\n\n\\[")))
                << c.options;
        }
    }
}

// The text of a log without its opening time line.
std::string afterFirstLine(const std::string& text) { return text.substr(text.find('\n') + 1); }

// A run killed with SIGKILL past several windows of its GPU log: the file
// holds every entry up to the kill, as the same program's uninterrupted run
// writes them (the last one may be the part written when the kill came),
// then only zero bytes.
TEST(LogsEndToEnd, KilledRunLeavesItsLogsCompleteUpToTheKill)
{
    RunRoot reference;
    RunRoot::Result whole = reference.run("--headless --unpaced --frames 6000 " + program("default.exe"));
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::string expected = afterFirstLine(reference.read("sys/log/ps1/gpu-api.log"));

    RunRoot root;
    Started run;
    ASSERT_TRUE(run.start(root, "killed", { "--headless", "--unpaced", program("default.exe") }));
    fs::path gpuLog = root.path / "sys/log/ps1/gpu-api.log";
    constexpr uintmax_t PAST_WINDOWS = 2500 * 1024;
    ASSERT_TRUE(pollUntil([&] {
        std::error_code error;
        return fs::file_size(gpuLog, error) > PAST_WINDOWS && !error;
    }));
    run.process.signal(SIGKILL);
    ASSERT_TRUE(run.process.wait());
    ASSERT_TRUE(run.process.killedBySignal());

    std::string text = root.read("sys/log/ps1/gpu-api.log");
    size_t end = text.find('\0');
    if (end != std::string::npos) {
        EXPECT_EQ(text.find_first_not_of('\0', end), std::string::npos) << "only zero bytes follow the last entry";
        text.resize(end);
    }
    ASSERT_GT(text.size(), 2u * 1024 * 1024);
    ASSERT_LT(text.size(), expected.size()) << "the reference run is too short to compare";
    std::string written = afterFirstLine(text);
    EXPECT_EQ(expected.compare(0, written.size(), written), 0) << "the killed run's log is not whole up to the kill";
}

// A field of /proc/PID/status in kB, -1 when it cannot be read.
long statusKb(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

uintmax_t sizeOf(const fs::path& path)
{
    std::error_code error;
    uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

// The list program sends tens of megabytes of GPU log a second; over a
// long unpaced run with every log on and no size limit the launcher's
// resident memory stays where it was once the logging had begun.
TEST(LogsEndToEnd, ResidentMemoryStaysFlatOverALongLoggingRun)
{
    RunRoot root;
    Started run;
    ASSERT_TRUE(run.start(root, "long", { "--headless", "--unpaced", "--log-limit", "0", program("list_loop.exe") }));
    fs::path gpuLog = root.path / "sys/log/ps1/gpu-api.log";
    ASSERT_TRUE(pollUntil([&] { return sizeOf(gpuLog) > 8u * 1024 * 1024; })) << root.read(run.errFile);
    long early = statusKb(run.process.pid, "VmRSS");
    constexpr uintmax_t LOGGED = 160u * 1024 * 1024;
    ASSERT_TRUE(pollUntil([&] { return sizeOf(gpuLog) > LOGGED; }, 240)) << "the run logged too little";
    long peak = statusKb(run.process.pid, "VmHWM");
    run.process.terminate();
    ASSERT_GT(early, 0);
    ASSERT_GT(peak, 0);
    // The whole log would be resident if files were mapped whole.
    EXPECT_LT(peak - early, 32 * 1024) << "early " << early << " kB, peak " << peak << " kB";
}

TEST(LogsEndToEnd, LargeListInALoopReachesItsFrameLimit)
{
    RunRoot root;
    RunRoot::Result run = root.run("--headless --unpaced --frames 30 " + program("list_loop.exe"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("the frame limit of 30 fields was reached"), std::string::npos) << run.err;
    std::string gpu = root.read("sys/log/ps1/gpu-api.log");
    size_t lists = 0;
    for (size_t at = 0; (at = gpu.find("dmaLinkedList(", at)) != std::string::npos; at++)
        lists++;
    EXPECT_GE(lists, 2u) << "the program sent its list again and again";
}

// SIGTERM while the program is deep in its lists: the run ends within a
// second of host time, with its stop report written.
TEST(LogsEndToEnd, LargeListInALoopEndsWithinASecondOfSigterm)
{
    RunRoot root;
    Started run;
    ASSERT_TRUE(run.start(root, "looping", { "--headless", "--unpaced", program("list_loop.exe") }));
    fs::path gpuLog = root.path / "sys/log/ps1/gpu-api.log";
    ASSERT_TRUE(pollUntil([&] { return sizeOf(gpuLog) > 16u * 1024 * 1024; })) << root.read(run.errFile);
    auto sent = std::chrono::steady_clock::now();
    run.process.signal(SIGTERM);
    ASSERT_TRUE(run.process.wait());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_LT(seconds, 1.0);
    EXPECT_EQ(run.process.exitStatus(), 143);
    EXPECT_NE(root.read(run.errFile).find("SIGTERM was received"), std::string::npos) << root.read(run.errFile);
    std::string report = root.read("sys/log/ps1/app-plugin.log");
    EXPECT_NE(report.find("run stopped with code 4\n"), std::string::npos);
    EXPECT_NE(report.find("register dump"), std::string::npos);
}

// Escape on the launcher's terminal is answered as fast, inside the lists.
TEST(LogsEndToEnd, LargeListInALoopEndsWithinASecondOfEscape)
{
    RunRoot root;
    int master = -1;
    int terminal = -1;
    ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    struct Pty {
        int master, terminal;
        ~Pty()
        {
            close(master);
            close(terminal);
        }
    } pty { master, terminal };
    std::string launcher = (root.path / "launcher").string();
    std::string err = (root.path / "err.txt").string();
    std::string looping = program("list_loop.exe");
    ChildProcess child;
    ASSERT_TRUE(child.forkRun([&] {
        setsid();
        dup2(terminal, 0);
        int out = open("/dev/null", O_WRONLY);
        int errors = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(errors, 2);
        if (chdir(root.path.c_str()) != 0)
            return 126;
        execl(launcher.c_str(), launcher.c_str(), "--headless", "--unpaced", looping.c_str(), nullptr);
        return 127;
    }));
    fs::path gpuLog = root.path / "sys/log/ps1/gpu-api.log";
    ASSERT_TRUE(pollUntil([&] { return sizeOf(gpuLog) > 16u * 1024 * 1024 || child.wait(0); })) << root.read("err.txt");
    ASSERT_TRUE(child.running()) << root.read("err.txt");
    auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(write(master, "\x1b", 1), 1);
    ASSERT_TRUE(child.wait());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_LT(seconds, 1.0);
    EXPECT_EQ(child.exitStatus(), 0) << root.read("err.txt");
    EXPECT_NE(root.read("err.txt").find("run ended: Escape was pressed"), std::string::npos) << root.read("err.txt");
}

}
