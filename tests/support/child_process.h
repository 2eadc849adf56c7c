#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// A process a test starts, killed and reaped by the destructor on every path
// (a failed assertion included), so that no test leaves one behind.
struct ChildProcess {
    pid_t pid = -1;
    int status = 0;

    struct Options {
        std::string cwd;                 // empty: the test's own
        std::string out = "/dev/null";   // standard output goes to this file
        std::string err = "/dev/null";   // standard error goes to this file
        std::vector<std::string> env;    // NAME=value entries set in the child
        std::string argv0;               // empty: the program's name as given
    };

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { stop(); }

    // Starts program (looked up in PATH when it holds no "/") with the
    // arguments; standard input is /dev/null.
    bool start(const std::string& program, const std::vector<std::string>& arguments, const Options& options)
    {
        pid = ::fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
                _exit(126);
            for (const std::string& entry : options.env)
                putenv(const_cast<char*>(entry.c_str()));
            int in = open("/dev/null", O_RDONLY);
            int out = open(options.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(options.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0)
                _exit(126);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char*> argv;
            std::string name = options.argv0.empty() ? program : options.argv0;
            argv.push_back(name.data());
            std::vector<std::string> copies = arguments;
            for (std::string& argument : copies)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            execvp(program.c_str(), argv.data());
            _exit(127);
        }
        return true;
    }

    // Runs body in a forked copy of this process, which ends with its result.
    template <typename Body>
    bool forkRun(Body body)
    {
        pid = ::fork();
        if (pid == 0)
            _exit(body());
        return pid > 0;
    }

    bool running() const { return pid > 0; }

    // Polls for the end for up to seconds; true when it ended (status set).
    bool wait(double seconds)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (running()) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return true;
            }
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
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

    void stop()
    {
        if (!running())
            return;
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
    }
};
