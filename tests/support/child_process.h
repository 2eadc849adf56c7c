#pragma once

// A process a test starts (a launcher run, an X server, an X tool, a build
// tool, a forked copy of the runner), killed and reaped by the destructor on
// every path, a failed assertion included, so that no test leaves one behind.
// Waits poll with generous limits: the suite runs on slow, loaded machines.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// The limit for waiting on an event (a window, a file, a socket, a process's
// end): long enough for a sanitized build on two busy cores.
constexpr double WAIT_LIMIT_SECONDS = 60;

// The limit for a launcher's window to appear: a sanitized launcher started
// beside a full parallel test run boots and opens SDL far slower than alone.
constexpr double WINDOW_LIMIT_SECONDS = 180;

// Polls condition until it holds or seconds pass; whether it held.
template <typename Condition>
bool pollUntil(Condition condition, double seconds = WAIT_LIMIT_SECONDS, int intervalMs = 20)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
}

// The full path of a program looked up in the directories of a PATH text (by
// default the runner's own) as the shell would, or empty.
inline std::string findProgram(const std::string& name, const char* path = getenv("PATH"))
{
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : "";
    std::string directories = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t end = directories.find(':', start);
        std::string directory = directories.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            return "";
        start = end + 1;
    }
}

inline bool toolExists(const char* name) { return !findProgram(name).empty(); }

// The words of a text separated by spaces, as arguments.
inline std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> result;
    size_t at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
        size_t end = text.find(' ', at);
        result.push_back(text.substr(at, end - at));
        at = end;
    }
    return result;
}

struct ChildProcess {
    pid_t pid = -1;
    int status = 0;

    struct Options {
        std::string cwd;                // empty: the test's own
        std::string in = "/dev/null";   // standard input comes from this file
        std::string out = "/dev/null";  // standard output goes to this file; empty: captured, see output()
        std::string err = "/dev/null";  // standard error goes to this file; empty: captured, see errors()
        bool errToOut = false;          // standard error joins standard output, as 2>&1
        std::vector<std::string> env;   // NAME=value entries set (or replaced) in the child
        std::string argv0;              // empty: the program's name as given
    };

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess()
    {
        stop();
        closeCaptures();
    }

    // Starts program (looked up in PATH when it holds no "/") with the
    // arguments, in a process group of its own so that stop() also ends what
    // it starts. A program that cannot be run ends with 127.
    bool start(const std::string& program, const std::vector<std::string>& arguments)
    {
        return start(program, arguments, Options());
    }
    bool start(const std::string& program, const std::vector<std::string>& arguments, const Options& options)
    {
        stop();
        closeCaptures();
        // Everything the child needs is made here: after fork, a runner with
        // threads may only make calls that are safe in a signal handler.
        std::vector<std::string> entries = environment(options.env);
        const char* searched = nullptr;
        for (const std::string& entry : entries)
            if (entry.rfind("PATH=", 0) == 0)
                searched = entry.c_str() + 5;
        std::string path = findProgram(program, searched);
        if (path.empty())
            path = program;
        std::string name = options.argv0.empty() ? program : options.argv0;
        std::vector<std::string> texts = arguments;
        std::vector<char*> argv { name.data() };
        for (std::string& text : texts)
            argv.push_back(text.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : entries)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        int in = open(options.in.c_str(), O_RDONLY | O_CLOEXEC);
        int out = openOutput(options.out, &outCapture);
        int err = options.errToOut ? out : openOutput(options.err, &errCapture);
        bool opened = in >= 0 && out >= 0 && err >= 0;
        pid_t parent = getpid();
        pid = opened ? ::fork() : -1;
        if (pid == 0) {
            setpgid(0, 0);
            dieWithParent(parent);
            if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
                _exit(126);
            if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
                _exit(126);
            execve(path.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        if (pid > 0)
            setpgid(pid, pid); // also here, so that stop() finds the group at once
        // The child has its copies; the captures stay open for reading back.
        for (int fd : { in, out, options.errToOut ? -1 : err })
            if (fd >= 0 && fd != outCapture && fd != errCapture)
                close(fd);
        return pid > 0;
    }

    // Runs body (answering the exit status) in a forked copy of this process.
    // The copy stays in the runner's process group, so that body may start a
    // session of its own.
    template <typename Body>
    bool forkRun(Body body)
    {
        stop();
        closeCaptures();
        pid_t parent = getpid();
        pid = ::fork();
        if (pid == 0) {
            dieWithParent(parent);
            _exit(body());
        }
        return pid > 0;
    }

    bool running() const { return pid > 0; }

    // Polls for the end for up to seconds; true when it ended (status set).
    bool wait(double seconds = WAIT_LIMIT_SECONDS)
    {
        return pollUntil([this] { return reaped(); }, seconds);
    }

    // The exit status, or 128 + the signal that killed it, as a shell shows it.
    int exitStatus() const
    {
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    }
    bool killedBySignal() const { return WIFSIGNALED(status); }

    void signal(int number) const
    {
        if (running())
            kill(pid, number);
    }

    // Kills the process, and its group when it leads one, and reaps it.
    void stop()
    {
        if (!running())
            return;
        if (getpgid(pid) == pid)
            kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
    }

    // Asks the process to end with SIGTERM, then stops it after grace seconds.
    void terminate(double grace = 5)
    {
        signal(SIGTERM);
        if (!wait(grace))
            stop();
    }

    // What the process wrote to a captured output so far.
    std::string output() const { return captured(outCapture); }
    std::string errors() const { return captured(errCapture); }

private:
    int outCapture = -1;
    int errCapture = -1;

    bool reaped()
    {
        if (!running())
            return true;
        pid_t result = waitpid(pid, &status, WNOHANG);
        if (result == pid || (result < 0 && errno == ECHILD)) {
            pid = -1;
            return true;
        }
        return false;
    }

    // The copy dies with the runner, even when the runner is killed before
    // any destructor runs (a crash, a test time-out).
    static void dieWithParent(pid_t parent)
    {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(126);
    }

    static std::vector<std::string> environment(const std::vector<std::string>& changes)
    {
        std::vector<std::string> entries;
        auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
        for (char** entry = environ; *entry; entry++) {
            std::string text = *entry;
            bool replaced = false;
            for (const std::string& change : changes)
                replaced = replaced || nameOf(change) == nameOf(text);
            if (!replaced)
                entries.push_back(text);
        }
        entries.insert(entries.end(), changes.begin(), changes.end());
        return entries;
    }

    // An output file opened for the child; an empty path is an anonymous
    // file kept for reading back.
    static int openOutput(const std::string& path, int* capture)
    {
        if (!path.empty())
            return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        *capture = memfd_create("child-output", MFD_CLOEXEC);
        return *capture;
    }

    static std::string captured(int fd)
    {
        std::string text;
        if (fd < 0)
            return text;
        char buffer[4096];
        ssize_t n;
        while ((n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }

    void closeCaptures()
    {
        for (int* fd : { &outCapture, &errCapture }) {
            if (*fd >= 0)
                close(*fd);
            *fd = -1;
        }
    }
};
