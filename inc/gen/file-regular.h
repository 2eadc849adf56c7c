#pragma once

#include <cstdio>

// Opening only regular files: a FIFO, a device or a directory named where a
// file is expected must not block the run or be read as data.

// Why the path cannot be read as a regular file ("is a directory", "is not a
// regular file" or the system's error text); none when it can.
const char* fileRegularProblem(const char* path);

// Opens a regular file for reading without blocking on anything else (the
// check and the open are one step). On failure answers none and sets problem
// as fileRegularProblem does, and errno
// (ENOENT for a missing file, EISDIR for a directory).
FILE* fileOpenRegular(const char* path, const char** problem);
