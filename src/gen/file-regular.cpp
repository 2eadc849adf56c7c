// Opening only regular files, checked without blocking: the file is opened
// non-blocking and examined through its descriptor before stdio reads it.
#include "gen/file-regular.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* kindProblem(mode_t mode)
{
    if (S_ISDIR(mode))
        return "is a directory";
    if (!S_ISREG(mode))
        return "is not a regular file";
    return nullptr;
}

}

// Uses stat, so a symbolic link is judged by its target. Null means a regular file.
const char* fileRegularProblem(const char* path)
{
    struct stat info;
    if (stat(path, &info) != 0)
        return strerror(errno);
    return kindProblem(info.st_mode);
}

// On success the caller owns the stream, and closing it closes the descriptor. On failure the
// result is null, with both *problem and errno set.
FILE* fileOpenRegular(const char* path, const char** problem)
{
    *problem = nullptr;
    errno = 0;
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *problem = strerror(errno);
        return nullptr;
    }
    // Zeroed so that the directory test below is false when fstat fails.
    struct stat info {};
    if (fstat(fd, &info) != 0)
        *problem = strerror(errno);
    else
        *problem = kindProblem(info.st_mode);
    int flags = fcntl(fd, F_GETFL);
    if (!*problem && (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0))
        *problem = strerror(errno);
    FILE* file = *problem ? nullptr : fdopen(fd, "rb");
    if (!file) {
        if (!*problem)
            *problem = strerror(errno);
        // Picked before close, which may change errno. A file rejected for its kind may have left
        // errno at 0, hence EINVAL.
        int error = S_ISDIR(info.st_mode) ? EISDIR : errno != 0 ? errno : EINVAL;
        close(fd);
        errno = error;
    }
    return file;
}
