#pragma once

// Two runs' logs compared line by line: the lines that say what the machine
// did, without time stamps, source headers, run roots and host addresses,
// and the check that a run started from a state (or a record) went on as the
// whole run did.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// The lines that say what the machine did: without the time-stamped banner
// lines, the source headers (which a new log starts with) and blank lines,
// with the run root's path and host addresses masked.
inline std::vector<std::string> machineLines(const std::string& text, const std::filesystem::path& root)
{
    static const std::regex hostAddress("0x[0-9a-f]{9,16}");
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        bool banner = line.size() > 21 && line[0] == '[' && line[5] == '/' && line[20] == ']';
        if (line.empty() || banner || line.rfind("[src/", 0) == 0)
            continue;
        for (size_t at; (at = line.find(root.string())) != std::string::npos;)
            line.replace(at, root.string().size(), "ROOT");
        if (line.find("0x") != std::string::npos)
            line = std::regex_replace(line, hostAddress, "0xHOST");
        lines.push_back(line);
    }
    return lines;
}

// The restored run's lines after those its creation wrote (the lines both
// runs begin with) must be the whole run's last lines.
inline void expectLogContinues(const std::string& name, const std::vector<std::string>& all,
                        const std::vector<std::string>& restored)
{
    size_t start = 0;
    while (start < restored.size() && start < all.size() && restored[start] == all[start])
        start++;
    size_t rest = restored.size() - start;
    ASSERT_LE(rest, all.size()) << name;
    for (size_t i = 1; i <= rest; i++)
        ASSERT_EQ(restored[restored.size() - i], all[all.size() - i]) << name << ", line " << i << " from the end";
}

