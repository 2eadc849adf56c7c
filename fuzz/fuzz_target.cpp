// The target registry and the failure path shared by all fuzz targets.
#include "fuzz_target.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// Failed checks are formatted into a bounded message and passed to a replaceable handler, which by
// default prints it and aborts.
void abortOnFailure(const char* message)
{
    fprintf(stderr, "fuzz check failed: %s\n", message);
    abort();
}

}

FuzzFailHandler fuzzFailHandler = abortOnFailure;
bool fuzzHostTimeChecked = false;

std::vector<FuzzTarget>& fuzzTargets()
{
    static std::vector<FuzzTarget> targets;
    return targets;
}

void fuzzFail(const char* format, ...)
{
    char message[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    fuzzFailHandler(message);
    // Reached when a replacement handler returns, so a failed check never resumes its caller.
    abort();
}
