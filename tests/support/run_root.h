#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
        int status;
        std::string out;
        std::string err;
    };

    // Runs the launcher by its full path with the given arguments (already
    // quoted for the shell), standard input closed.
    Result run(const std::string& arguments = "") const
    {
        std::string errFile = (path / "stderr.txt").string();
        std::string command = "cd " + path.string() + " && " + (path / "launcher").string() + " " + arguments +
                              " </dev/null 2>" + errFile;
        Result result { -1, "", "" };
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return result;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            result.out.append(buffer, n);
        int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.err = read("stderr.txt");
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
