// The debugger link with the real client: the built launcher waits with
// "--gdb" on a free port, and gdb-multiarch in batch mode connects, steps,
// breaks, reads and writes registers and memory, watches a store, interrupts
// a running loop, sees a guest fault as a signal and kills the run.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "support/run_root.h"
#include "support/child_process.h"
#include "x11_screen.h"

namespace {

namespace fs = std::filesystem;

// Starts a program in directory with both output streams in one file,
// under the shared guard that kills and reaps it on every path.
bool startIn(ChildProcess& process, const std::vector<std::string>& arguments, const fs::path& directory,
    const fs::path& output, const std::string& display = "")
{
    ChildProcess::Options options;
    options.cwd = directory.string();
    options.out = output.string();
    options.errToOut = true;
    // An empty display adds nothing to the environment options; only the window test passes one,
    // the address of its own X server.
    if (!display.empty())
        options.env.push_back("DISPLAY=" + display);
    // The first argument is the program itself, so the list must not be empty; the rest become its
    // parameters.
    return process.start(arguments[0], std::vector<std::string>(arguments.begin() + 1, arguments.end()), options);
}

// True once the process has ended (reaped, status set).
bool ended(ChildProcess& process) { return !process.running() || process.wait(0); }

// Asks the kernel for a port: the zeroed address binds port 0, getsockname reads back the number
// chosen, and the probe is closed because the launcher has to bind that same port itself.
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

bool haveGdb() { return toolExists("gdb-multiarch"); }

// A number printed by the session as "name=hex".
uint32_t printed(const std::string& output, const std::string& name)
{
    std::smatch match;
    // The first match wins, so a session prints each name once. The equals sign must follow the
    // name directly, so "spin" does not match "spinpc=", and the word boundary keeps a name from
    // matching the tail of a longer one.
    if (!std::regex_search(output, match, std::regex("\\b" + name + "=([0-9a-f]+)")))
        return 0xFFFFFFFF;
    return static_cast<uint32_t>(std::stoul(match[1], nullptr, 16));
}

// Waits up to 60 s for a line in a file of the run root.
bool waitForText(const RunRoot& root, ChildProcess& process, const std::string& file, const std::string& text)
{
    // 1200 rounds of 50 ms make the 60 s. A process that ends early stops the wait at once.
    for (int i = 0; i < 1200 && !ended(process); i++) {
        if (root.read(file).find(text) != std::string::npos)
            return true;
        usleep(50000);
    }
    // One more read after the loop catches a line written between the last look and the end of the
    // process or of the wait.
    return root.read(file).find(text) != std::string::npos;
}

// A debugging session: the launcher waits with "--gdb" on a free port, gdb
// runs the commands after connecting, in batch mode, each on its own (an
// error in one is shown and the next runs). Both are guarded; the output is
// gdb's, the launcher has ended.
struct Session {
    // Owned by the session so that the tests can still read the logs after both processes are
    // gone.
    RunRoot root;
    std::string output;
    bool launcherEnded = false;
    // Stays -1 unless the launcher exits by itself; death by a signal does not change it, so it
    // cannot pass for an exit status.
    int launcherStatus = -1;

    explicit Session(const std::vector<std::string>& commands)
    {
        fs::path guest = fs::path(RUN_ROOT) / "guest";
        uint16_t port = freePort();
        ChildProcess launcher;
        if (!startIn(launcher,
                { (root.path / "launcher").string(), "--headless", "--gdb", std::to_string(port),
                    (guest / "gdb_target.exe").string() },
                root.path, root.path / "launcher.txt")) {
            ADD_FAILURE() << "the launcher could not be started";
            return;
        }
        // gdb may only be started once this line is out: before that nothing need be listening on
        // the port, and "target remote" would be refused.
        if (!waitForText(root, launcher, "launcher.txt", "gdb: waiting for a debugger")) {
            ADD_FAILURE() << "the launcher does not wait for gdb: " << root.read("launcher.txt");
            return;
        }
        // "-nx" keeps the user's gdb start-up files from changing the session, and "-batch" turns
        // confirmation off, so "delete" and "kill" ask nothing. The ELF gives gdb the symbols the
        // commands name, while the launcher runs the exe.
        std::vector<std::string> arguments = { "gdb-multiarch", "-nx", "-batch",
            "-ex", "file " + (guest / "gdb_target.elf").string(),
            "-ex", "target remote 127.0.0.1:" + std::to_string(port) };
        for (const std::string& command : commands) {
            arguments.push_back("-ex");
            arguments.push_back(command);
        }
        {
            // The inner scope ends gdb before the launcher is waited for: should gdb hang, the
            // guard kills it here and its connection closes, instead of staying open during the
            // wait below.
            ChildProcess gdb;
            if (!startIn(gdb, arguments, root.path, root.path / "gdb.txt"))
                ADD_FAILURE() << "gdb-multiarch could not be started";
            else if (!gdb.wait())
                ADD_FAILURE() << "gdb did not finish: " << root.read("gdb.txt");
        }
        output = root.read("gdb.txt");
        launcherEnded = launcher.wait();
        if (launcherEnded && WIFEXITED(launcher.status))
            launcherStatus = WEXITSTATUS(launcher.status);
    }

    std::string pluginLog() const { return root.read("sys/log/ps1/app-plugin.log"); }
};

// One session walks through the guest's labels, and each command depends on the stop before it.
// The register and the memory cell are written at the branch, so that the guest has used them by
// the time it reaches bp_here. "delete" then clears the breakpoints and the watchpoint, which
// leaves the timer's SIGINT to stop the spinning loop. The fault is reached by moving the pc, and
// "kill" comes last because it ends the run.
TEST(GdbEndToEnd, SessionWithTheRealClient)
{
    ASSERT_TRUE(haveGdb()) << "gdb-multiarch is missing: scripts/install-deps.sh installs it";
    // The interrupt is gdb's own Ctrl-C: a SIGINT to itself while "continue"
    // waits on the spinning program.
    Session session({
        "printf \"entry=%x start=%x\\n\", $pc, &_start",
        "break branch_here",
        "continue",
        "printf \"atbranch=%x\\n\", $pc",
        "stepi",
        "printf \"stepped=%x a0=%x target=%x\\n\", $pc, $a0, &branch_target",
        "set $a1 = 0x1234abcd",
        "set var *(int*)&cell_in = 0x5a5a0101",
        "printf \"a1=%x cell=%x\\n\", $a1, *(int*)&cell_in",
        "break bp_here",
        "continue",
        "printf \"atbp=%x results0=%x results1=%x\\n\", $pc, ((int*)&results)[0], ((int*)&results)[1]",
        "watch *(int*)&watched",
        "continue",
        "printf \"watchpc=%x after=%x watched=%x\\n\", $pc, &after_store, *(int*)&watched",
        "delete",
        "python import threading, os, signal; threading.Timer(1.0, lambda: os.kill(os.getpid(), signal.SIGINT)).start()",
        "continue",
        "printf \"spinpc=%x spin=%x\\n\", $pc, &spin",
        "set $pc = fault_here",
        "continue",
        "printf \"faultpc=%x fault=%x\\n\", $pc, &fault_here",
        "kill",
    });
    const std::string& output = session.output;
    // The exit status and the logs checked below are final only once the launcher has ended, so
    // nothing further is checked without that.
    ASSERT_TRUE(session.launcherEnded) << "kill did not end the run";

    uint32_t start = printed(output, "start");
    // A missing value reads as 0xFFFFFFFF, and two missing values would compare equal; this check
    // makes the comparison with the entry below mean something.
    EXPECT_NE(start, 0xFFFFFFFFu) << output;
    EXPECT_EQ(printed(output, "entry"), start) << "paused at the program's first instruction\n" << output;
    EXPECT_NE(output.find("Breakpoint 1, "), std::string::npos) << output;
    EXPECT_EQ(printed(output, "stepped"), printed(output, "target")) << "a step over the branch lands on its target";
    // The branch is at +0, its delay slot at +4 and the target at +12, so one stepi runs two
    // instructions and skips the word at +8. If nothing was printed, 0xFFFFFFFF + 12 wraps to 0xB
    // and the check fails.
    EXPECT_EQ(printed(output, "stepped"), printed(output, "atbranch") + 12);
    EXPECT_EQ(printed(output, "a0"), 1u) << "the delay slot ran with the branch";
    EXPECT_EQ(printed(output, "a1"), 0x1234ABCDu);
    EXPECT_EQ(printed(output, "cell"), 0x5A5A0101u);
    // The results are read from guest memory at bp_here, so they show that the values written by
    // gdb reached the running program and not just gdb's own view, which the two checks above
    // cover.
    EXPECT_EQ(printed(output, "results0"), 0x1234ABCDu) << "the guest saw the register gdb wrote\n" << output;
    EXPECT_EQ(printed(output, "results1"), 0x5A5A0101u) << "the guest saw the memory gdb wrote";
    EXPECT_NE(output.find("Old value = 0"), std::string::npos) << output;
    EXPECT_NE(output.find("New value = 119"), std::string::npos) << output;
    EXPECT_EQ(printed(output, "watchpc"), printed(output, "after")) << "gdb stops after the watched store";
    EXPECT_NE(output.find("Program received signal SIGINT"), std::string::npos) << output;
    uint32_t spin = printed(output, "spin");
    uint32_t spinPc = printed(output, "spinpc");
    // The interrupt arrives at no fixed point of the loop, so either of its two words is a correct
    // place to stop.
    EXPECT_TRUE(spinPc == spin || spinPc == spin + 4) << std::hex << spinPc;
    EXPECT_NE(output.find("Program received signal SIGSEGV"), std::string::npos) << output;
    // The load is the second instruction after the label, and the pc must stay on it, not move
    // past it.
    EXPECT_EQ(printed(output, "faultpc"), printed(output, "fault") + 4) << "stopped at the faulting load";
    EXPECT_NE(output.find("killed"), std::string::npos) << output;

    EXPECT_NE(session.pluginLog().find("run stopped with code 6DB"), std::string::npos) << session.pluginLog();
    EXPECT_EQ(session.launcherStatus, 0) << "a kill from gdb is a run ended as asked";
    EXPECT_NE(session.root.read("launcher.txt").find("the debugger killed it"), std::string::npos);
    EXPECT_NE(session.root.read("log/app-memory.log").find(": Ok\n"), std::string::npos) << "the run ended cleanly";
}

// The first "continue" reports the break as a signal and leaves the machine paused with the pc
// still on the instruction. The second lets the fault take its course, which ends the run with
// status 1, where a kill from gdb gives 0.
TEST(GdbEndToEnd, UnhandledBreakIsATrapAndContinuingEndsTheRun)
{
    ASSERT_TRUE(haveGdb()) << "gdb-multiarch is missing: scripts/install-deps.sh installs it";
    Session session({
        "set $pc = break_here",
        "continue",
        "printf \"trappc=%x break=%x\\n\", $pc, &break_here",
        "continue",
    });
    ASSERT_TRUE(session.launcherEnded) << "continuing after the fault did not end the run";
    EXPECT_NE(session.output.find("Program received signal SIGTRAP"), std::string::npos) << session.output;
    EXPECT_EQ(printed(session.output, "trappc"), printed(session.output, "break")) << session.output;
    EXPECT_NE(session.output.find("Program terminated with signal SIGTRAP"), std::string::npos) << session.output;
    EXPECT_NE(session.pluginLog().find("unhandled exception: break"), std::string::npos) << session.pluginLog();
    EXPECT_NE(session.pluginLog().find("run stopped with code 1"), std::string::npos);
    EXPECT_EQ(session.launcherStatus, 1) << "ended as the fault ends it without gdb";
}

// The descriptors of a process that are sockets.
int socketCount(pid_t pid)
{
    int count = 0;
    std::error_code error;
    // With the error code form a directory that cannot be opened gives an empty walk and a count
    // of 0, so a zero says something only about a process that is still alive.
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code readError;
        fs::path target = fs::read_symlink(entry.path(), readError);
        // Socket links read "socket:[inode]"; the comparison adds 1 for that prefix and 0
        // otherwise. A link that cannot be read gives an empty path and is not counted.
        count += target.string().rfind("socket:", 0) == 0;
    }
    return count;
}

// The run is headless because a connection to an X display would itself count as a socket.
TEST(GdbEndToEnd, WithoutTheOptionNoSocketIsOpened)
{
    RunRoot root;
    ChildProcess launcher;
    ASSERT_TRUE(startIn(launcher,
        { (root.path / "launcher").string(), "--headless", (fs::path(RUN_ROOT) / "guest/gdb_target.exe").string() },
        root.path, root.path / "launcher.txt"));
    // The program spins in its loop once it runs past its first stores.
    bool running = false;
    for (int i = 0; i < 1200 && !running && !ended(launcher); i++) {
        // The loading message is accepted from either the plugin log or the launcher's own output.
        running = root.read("sys/log/ps1/app-plugin.log").find("loading") != std::string::npos ||
                  root.read("launcher.txt").find("loading.. '") != std::string::npos;
        usleep(50000);
    }
    ASSERT_TRUE(running) << root.read("launcher.txt");
    // Gives the program time to get past loading, so that a socket opened a little later would be
    // seen too.
    usleep(200000);
    EXPECT_EQ(socketCount(launcher.pid), 0);
    EXPECT_FALSE(ended(launcher)) << "the program runs on without waiting for anything";
    EXPECT_FALSE(fs::exists(root.path / "sys/log/ps1/gdb.log")) << "the link was never created";
}

TEST(GdbEndToEnd, PortTakenEndsTheRunWithAMessage)
{
    int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t size = sizeof address;
    // The bind used port 0, so the real number has to be read back before it can be passed to the
    // launcher.
    getsockname(taken, reinterpret_cast<sockaddr*>(&address), &size);
    RunRoot root;
    RunRoot::Result result = root.run("--headless --gdb " + std::to_string(ntohs(address.sin_port)) + " " +
                                      (fs::path(RUN_ROOT) / "guest/gdb_target.exe").string());
    // The listener has to stay open until the launcher has returned; closed earlier, the port
    // would be free and the run would start.
    close(taken);
    // Status 2 marks a run that never started, apart from the 1 of a guest fault and the 0 of a
    // kill from gdb.
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find("launcher: cannot listen on 127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
                              ": Address already in use\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("launcher: run not started: the debugger's port could not be opened"), std::string::npos)
        << result.err;
    // No stop code may be logged, since the machine never ran.
    EXPECT_EQ(root.read("sys/log/ps1/app-plugin.log").find("run stopped with code"), std::string::npos);
}

TEST(GdbEndToEnd, PausedMachineKeepsItsWindowAndEscapeEndsTheRun)
{
    XvfbServer server;
    if (!server.start())
        GTEST_SKIP() << "Xvfb is not available: " << server.problem;
    RunRoot root;
    ChildProcess launcher;
    ASSERT_TRUE(startIn(launcher,
        { (root.path / "launcher").string(), "--gdb", std::to_string(freePort()),
            (fs::path(RUN_ROOT) / "guest/gdb_target.exe").string() },
        root.path, root.path / "launcher.txt", server.display));
    ASSERT_TRUE(waitForText(root, launcher, "launcher.txt", "gdb: waiting for a debugger")) << root.read("launcher.txt");
    WindowGeometry geometry {};
    // Polls until the window appears, as it need not exist yet when the waiting message is
    // printed; an id of 0 means not found.
    for (int i = 0; i < 1200 && geometry.id == 0; i++) {
        geometry = server.geometry("halcyrune (beta)");
        if (geometry.id == 0)
            usleep(50000);
    }
    ASSERT_NE(geometry.id, 0) << "no window while waiting for the debugger";
    EXPECT_NE(server.run("xprop -id " + std::to_string(geometry.id) + " WM_CLASS").find("halcyrune"), std::string::npos);
    EXPECT_FALSE(ended(launcher)) << "the machine waits";
    // Escape is sent in two ways: to the window once it is active, then addressed to its id.
    // Neither command's result is checked; the proof is that the launcher ends.
    server.run("xdotool windowactivate --sync " + std::to_string(geometry.id) + " key Escape");
    server.run("xdotool key --window " + std::to_string(geometry.id) + " Escape");
    ASSERT_TRUE(launcher.wait()) << "Escape did not end the paused run";
    // This code differs from the 6DB of a kill from gdb, so the log tells which side ended the
    // run.
    EXPECT_NE(root.read("sys/log/ps1/app-plugin.log").find("run stopped with code DEADFEED"), std::string::npos);
}

}
