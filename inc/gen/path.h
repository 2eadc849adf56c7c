#pragma once

// The deliverable's own name, its run root and the working directory, and
// a join of paths below them.

#include <limits.h>

#include <cstddef>
#include <string>

// Room for any name and any directory the system takes (NAME_MAX, PATH_MAX),
// and for a join of the two, so that no path the system can open is cut.
constexpr size_t PATH_NAME_SIZE = NAME_MAX + 1;
constexpr size_t PATH_DIR_SIZE = PATH_MAX;
constexpr size_t PATH_JOIN_SIZE = PATH_DIR_SIZE + PATH_MAX;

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
// A configuration file of the run root (workdir), or, when the run root has
// none, the user's one in $XDG_CONFIG_HOME/vantrel (~/.config/vantrel); the
// run root's path when neither exists.
std::string pathConfigFile(const char* name);
