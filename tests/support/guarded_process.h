#pragma once

// A process a test starts, killed and reaped when the guard goes out of
// scope on whatever path the test takes; waits poll with a time limit.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct GuardedProcess {
    pid_t pid = -1;
    int status = -1; // exit status once it has ended; -1 while running or when killed by a signal

    GuardedProcess() = default;
    GuardedProcess(const GuardedProcess&) = delete;
    GuardedProcess& operator=(const GuardedProcess&) = delete;
    ~GuardedProcess() { stop(); }

    // Starts argv with the variables added to the environment; standard
    // input from /dev/null, standard output and error to the files (or
    // /dev/null), in directory (or here).
    bool start(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env = {},
        const std::string& out = "/dev/null", const std::string& err = "/dev/null", const std::string& directory = "")
    {
        pid = fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            for (const auto& [name, value] : env)
                setenv(name.c_str(), value.c_str(), 1);
            if (!directory.empty() && chdir(directory.c_str()) != 0)
                _exit(126);
            int in = open("/dev/null", O_RDONLY);
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(o, 1);
            dup2(e, 2);
            std::vector<char*> args;
            for (const std::string& arg : argv)
                args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        return true;
    }

    bool running()
    {
        if (pid <= 0)
            return false;
        int raw = 0;
        if (waitpid(pid, &raw, WNOHANG) != pid)
            return true;
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        pid = -1;
        return false;
    }

    // True when it ended within the limit.
    bool wait(double seconds = 60.0)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (running()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    void stop()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

// Polls a condition every 20 ms until it holds or the limit passes.
template <typename Condition>
bool pollUntil(Condition condition, double seconds = 60.0)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
