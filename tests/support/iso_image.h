#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_root.h"

// Discs made at test time with tools/mkdisc from a small tree of files, and
// what tests need to damage their ISO 9660 file system on purpose.
namespace isoImage {

constexpr size_t sectorBytes = 2048;
constexpr size_t pvdOffset = 16 * sectorBytes;
constexpr size_t pvdRootRecord = pvdOffset + 156;

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline uint32_t le32(const std::string& bytes, size_t at)
{
    return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8
        | static_cast<uint8_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

inline void put32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

inline size_t rootOffset(const std::string& disc) { return static_cast<size_t>(le32(disc, pvdRootRecord + 2)) * sectorBytes; }

// Offset of the directory record whose name starts with name inside the root.
inline size_t rootRecord(const std::string& disc, const std::string& name)
{
    size_t root = rootOffset(disc);
    for (size_t at = root; at < root + sectorBytes && disc[at] != 0; at += static_cast<uint8_t>(disc[at]))
        if (disc.compare(at + 33, name.size(), name) == 0)
            return at;
    ADD_FAILURE() << name << " not in the root";
    return root;
}

inline int runMkdisc(const std::string& arguments)
{
    std::string command = (std::filesystem::path(TEST_SOURCE_DIR) / ".." / "tools" / "mkdisc").string() + " "
        + arguments + " >/dev/null 2>&1";
    int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using Files = std::vector<std::pair<std::string, std::string>>;

// A disc of a tree of files: DISC.iso, DISC.bin and DISC.cue in a temporary place.
struct MadeDisc {
    TempRoot place;
    std::filesystem::path base;

    explicit MadeDisc(const Files& files)
    {
        std::filesystem::path tree = place.path / "tree";
        std::filesystem::create_directories(tree);
        for (const auto& [name, bytes] : files)
            writeFile(tree / name, bytes);
        base = place.path / "out" / "DISC";
        std::filesystem::create_directories(base.parent_path());
        EXPECT_EQ(runMkdisc(tree.string() + " " + base.string()), 0);
    }
    std::string path(const char* extension) const { return base.string() + extension; }
    std::string iso() const { return readFile(path(".iso")); }
    // A damaged copy of the .iso beside it; answers its path.
    std::string writeIso(const std::string& bytes, const char* name) const
    {
        std::string target = (base.parent_path() / name).string();
        writeFile(target, bytes);
        return target;
    }
};

}
