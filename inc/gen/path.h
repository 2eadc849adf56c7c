#pragma once

// The deliverable's own name, its run root and the working directory, and
// a join of paths below them.

#include <cstddef>

constexpr size_t PATH_NAME_SIZE = 64;
constexpr size_t PATH_DIR_SIZE = 256;
constexpr size_t PATH_JOIN_SIZE = 320;

// The file name part of the deliverable's own path: the host logs it as
// appname, the plugin as sysname.
extern char appname[PATH_NAME_SIZE];
extern char rootdir[PATH_DIR_SIZE];
extern char workdir[PATH_DIR_SIZE];

int pathSplit(char* path);
const char* pathJoin(const char* directory, const char* name);
void pathSetWorkdir(const char* text);
// True when a path operation since the last call had to cut a text to fit its
// buffer; the caller logs it where it has a channel. Reading clears it.
bool pathTakeTruncated();
void pathTerm();
