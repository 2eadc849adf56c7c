#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

// A tmpfs of the given size ("2m") mounted over a directory for the test's
// length, so that a test can fill a disk. Mounting needs root; error says why
// it failed, for the test to skip with.
struct TinyDisk {
    std::string path;
    std::string error;

    TinyDisk(const std::filesystem::path& where, const char* size)
    {
        std::string options = std::string("size=") + size;
        if (mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0)
            path = where.string();
        else
            error = std::string("cannot mount a tmpfs over ") + where.string() + " (it needs root): " + strerror(errno);
    }
    ~TinyDisk()
    {
        if (!path.empty())
            umount2(path.c_str(), MNT_DETACH);
    }
    TinyDisk(const TinyDisk&) = delete;
    TinyDisk& operator=(const TinyDisk&) = delete;
};
