#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gen/path.h"

// A temporary run root with the log directories the programs expect. The
// deliverables' rootdir and workdir point at it while the test runs and get
// their earlier texts back afterwards.
struct TempRoot {
    std::filesystem::path path;
    char savedRoot[PATH_DIR_SIZE];
    char savedWork[PATH_DIR_SIZE];

    explicit TempRoot(bool withPs1 = true)
    {
        char pattern[] = "/tmp/vantrel-test-XXXXXX";
        path = mkdtemp(pattern);
        std::filesystem::create_directories(path / "log");
        if (withPs1)
            std::filesystem::create_directories(path / "log" / "ps1" / "data");
        memcpy(savedRoot, rootdir, sizeof savedRoot);
        memcpy(savedWork, workdir, sizeof savedWork);
        snprintf(rootdir, sizeof rootdir, "%s", path.c_str());
        snprintf(workdir, sizeof workdir, "%s", path.c_str());
    }
    ~TempRoot()
    {
        memcpy(rootdir, savedRoot, sizeof savedRoot);
        memcpy(workdir, savedWork, sizeof savedWork);
        std::filesystem::remove_all(path);
    }
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    std::string read(const std::string& relative) const
    {
        std::ifstream in(path / relative, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void write(const std::string& relative, const std::string& bytes) const
    {
        std::filesystem::create_directories((path / relative).parent_path());
        std::ofstream out(path / relative, std::ios::binary);
        out << bytes;
    }
};

// Log files carry time stamps on their first and last lines; tests compare the rest.
inline std::string withoutTimeStamps(const std::string& text)
{
    std::string result;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() > 21 && line[0] == '[' && line[5] == '/' && line[8] == '/' && line[20] == ']')
            line = "[TIME]" + line.substr(21);
        result += line + "\n";
    }
    return result;
}
