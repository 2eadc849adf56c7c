// The deliverable's own name, run root and working directory, and path joins.
#include "gen/path.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns the program's path into global name and directory buffers, and builds file names from
// directories. pathSplit fills all three buffers, and pathSetWorkdir replaces only the working
// directory, which pathConfigFile searches first. Text that doesn't fit is cut, and a shared flag
// remembers this until pathTakeTruncated reads and clears it.
char appname[PATH_NAME_SIZE];
char rootdir[PATH_DIR_SIZE];
char workdir[PATH_DIR_SIZE];

namespace {

char joinBuffer[PATH_JOIN_SIZE];
bool truncated = false;

// Copies at most capacity - 1 bytes and always terminates; remembers a cut.
void copyText(char* target, size_t capacity, const char* text, size_t length)
{
    // A length equal to the capacity is cut too, since the terminator needs a byte: 8 characters
    // into 8 bytes keep 7.
    if (length >= capacity) {
        length = capacity - 1;
        truncated = true;
    }
    memcpy(target, text, length);
    target[length] = '\0';
}

}

int pathSplit(char* path)
{
    for (char* c = path; *c; c++)
        if (*c == '\\')
            *c = '/';
    char* slash = strrchr(path, '/');
    if (!slash) {
        copyText(appname, sizeof appname, path, strlen(path));
        copyText(rootdir, sizeof rootdir, ".", 1);
        copyText(workdir, sizeof workdir, ".", 1);
        return 0;
    }
    *slash = '\0';
    copyText(appname, sizeof appname, slash + 1, strlen(slash + 1));
    // The caller's path now ends at its last slash: "bin/run" leaves "bin", while "/run" leaves an
    // empty text that pathJoin still turns into "/name".
    copyText(rootdir, sizeof rootdir, path, strlen(path));
    copyText(workdir, sizeof workdir, path, strlen(path));
    return 0;
}

const char* pathJoin(const char* directory, const char* name)
{
    int length = snprintf(joinBuffer, sizeof joinBuffer, "%s/%s", directory, name);
    if (length < 0 || static_cast<size_t>(length) >= sizeof joinBuffer)
        truncated = true;
    // The next join overwrites this shared buffer, so a caller that keeps the result must copy it.
    return joinBuffer;
}

void pathSetWorkdir(const char* text) { copyText(workdir, sizeof workdir, text, strlen(text)); }

bool pathTakeTruncated()
{
    bool was = truncated;
    truncated = false;
    return was;
}

void pathTerm() {}

std::string pathConfigFile(const char* name)
{
    std::string own = pathJoin(workdir, name);
    if (access(own.c_str(), F_OK) == 0)
        return own;
    const char* xdg = getenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    std::string user;
    // A relative XDG_CONFIG_HOME is passed over in favour of HOME.
    if (xdg && *xdg == '/')
        user = std::string(xdg) + "/vantrel/" + name;
    else if (home && *home)
        user = std::string(home) + "/.config/vantrel/" + name;
    // When neither file exists, the caller gets the working directory's name.
    return !user.empty() && access(user.c_str(), F_OK) == 0 ? user : own;
}
