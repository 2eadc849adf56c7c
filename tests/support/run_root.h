#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/child_process.h"

// A temporary copy of the build's run root, in which the built launcher runs
// as a user would start it. Logs and dumps land inside the copy.
struct RunRoot {
    std::filesystem::path path;

    explicit RunRoot(const std::filesystem::path& pluginDir = std::filesystem::path(RUN_ROOT) / "sys")
    {
        namespace fs = std::filesystem;
        char pattern[] = "/tmp/vantrel-run-XXXXXX";
        path = mkdtemp(pattern);
        fs::create_directories(path / "log");
        fs::create_directories(path / "sys" / "log" / "ps1" / "data");
        fs::create_directories(path / "rom");
        fs::copy_file(fs::path(RUN_ROOT) / "launcher", path / "launcher");
        if (fs::exists(pluginDir / "vantrel"))
            fs::copy_file(pluginDir / "vantrel", path / "sys" / "vantrel");
        // The build's own boot ROM, whatever image a user put at rom/scph1001.
        fs::path rom = fs::path(RUN_ROOT) / "rom" / "ourboot";
        if (fs::exists(rom))
            fs::copy_file(rom, path / "rom" / "scph1001");
    }
    ~RunRoot() { std::filesystem::remove_all(path); }

    struct Result {
        int status;       // the exit status, 128 + a signal, -1 when it did not end
        std::string out;
        std::string err;
    };

    // Generous: a sanitized build on two busy cores.
    static constexpr double RUN_LIMIT_SECONDS = 240;

    // Runs the launcher by its full path with the given arguments (already
    // quoted for the shell), standard input closed. A run that does not end
    // within limit seconds is killed and fails with status -1.
    Result run(const std::string& arguments = "", double limit = RUN_LIMIT_SECONDS) const
    {
        ChildProcess launcher;
        ChildProcess::Options options;
        options.cwd = path.string();
        options.out = "";
        options.err = (path / "stderr.txt").string();
        Result result { -1, "", "" };
        if (!launcher.start("/bin/sh", { "-c", "exec " + (path / "launcher").string() + " " + arguments }, options))
            return result;
        bool ended = launcher.wait(limit);
        launcher.stop();
        result.status = ended ? launcher.exitStatus() : -1;
        result.out = launcher.output();
        result.err = read("stderr.txt");
        if (!ended)
            result.err += "\n(the run did not end within " + std::to_string(static_cast<int>(limit)) +
                          " s and was killed)\n";
        return result;
    }

    std::string read(const std::string& relative) const
    {
        std::ifstream in(path / relative, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};
