// The host program: finds its directories, opens its logs, measures the clock,
// loads the system plugin and drives it through its seven exports.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/argfile.h"
#include "app/settings.h"
#include "gen/statefile.h"
#include "gen/console.h"
#include "gen/file.h"
#include "gen/log.h"
#include "gen/memory.h"
#include "gen/path.h"
#include "gen/timer.h"
#include "platform/library.h"
#include "platform/signals.h"

constexpr const char* LOG_SOURCE = "src/sys/api";

#ifndef VANTREL_VERSION
#define VANTREL_VERSION "unknown"
#endif

LogChannel logSystem;

namespace {

using EnterEntry = int (*)(int count, char** texts);
using VoidEntry = int (*)();
using LoadEntry = int (*)(char* path);

struct SysPlugin {
    void* library;
    VoidEntry genSYSinit;
    VoidEntry genSYSterm;
    VoidEntry genSYSreset;
    VoidEntry genSYSstart;
    LoadEntry genSYSload;
    EnterEntry enter;
    VoidEntry leave;
};

char pluginPath[PATH_DIR_SIZE + PATH_JOIN_SIZE];

// Binds one export and logs the address bound for it (0 when missing). The
// address is printed in full, as 64-bit hosts need more than eight digits.
template <typename Entry>
void bindExport(SysPlugin* plugin, Entry& entry, const char* name)
{
    void* address = platformLibrarySymbol(plugin->library, name);
    entry = reinterpret_cast<Entry>(address);
    LOG_PRINT(logSystem, "%-16s: [%08llX]", name, static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
}

// The command line's texts, options first (handed on to the plugin after
// its two paths), then the files.
std::vector<char*> arranged;
char** optionTexts;
int optionCount;
int textCount;
// The settings as the launcher checked them.
RunSettings checked;

SysPlugin* pluginLoad(const char* name)
{
    snprintf(pluginPath, sizeof pluginPath, "%s/sys/%s", rootdir, name);
    consolePrint("%s\n", pluginPath);
    auto* plugin = static_cast<SysPlugin*>(memAlloc(sizeof(SysPlugin)));
    memset(plugin, 0, sizeof *plugin);
    LOG_NEW(plugin);
    plugin->library = platformLibraryOpen(pluginPath);
    if (!plugin->library) {
        fprintf(stderr, "launcher: cannot load the plugin '%s': %s\n", pluginPath, platformLibraryError());
        return plugin;
    }
    LOG_PRINT(logSystem, "plugin[%s]", pluginPath);
    bindExport(plugin, plugin->genSYSinit, "genSYSinit");
    bindExport(plugin, plugin->genSYSterm, "genSYSterm");
    bindExport(plugin, plugin->genSYSreset, "genSYSreset");
    bindExport(plugin, plugin->genSYSstart, "genSYSstart");
    bindExport(plugin, plugin->genSYSload, "genSYSload");
    bindExport(plugin, plugin->enter, "enter");
    bindExport(plugin, plugin->leave, "leave");
    if (plugin->enter) {
        char* texts[2 + SETTINGS_MAX_TEXTS] = { pluginPath, rootdir };
        for (int i = 0; i < optionCount; i++)
            texts[2 + i] = optionTexts[i];
        plugin->enter(2 + optionCount, texts);
    }
    return plugin;
}

void pluginUnload(SysPlugin* plugin)
{
    if (plugin->library) {
        if (plugin->leave)
            plugin->leave();
        platformLibraryClose(plugin->library);
        plugin->library = nullptr;
    }
    LOG_DEL(plugin);
    memFree(plugin);
}

int callEntry(VoidEntry entry) { return entry ? entry() : 1; }

int callLoad(LoadEntry entry, char* path) { return entry ? entry(path) : 1; }

// Checks the options before anything is loaded: the usage and the version end
// the program with 0, a bad option with 2.
void optionsCheck(int argc, char** argv)
{
    char error[SETTINGS_ERROR_SIZE];
    arranged.assign(static_cast<size_t>(argc), nullptr);
    int options = settingsArrange(argc - 1, argv + 1, arranged.data(), &textCount);
    SettingsResult result = settingsParse(options, arranged.data(), &checked, &optionCount, error);
    if (result == SETTINGS_HELP) {
        fputs(settingsUsage(), stdout);
        exit(0);
    }
    if (result == SETTINGS_ERROR) {
        fprintf(stderr, "launcher: %s\n", error);
        exit(2);
    }
    consoleQuiet = checked.quiet;
    if (checked.version) {
        printf("vantrel %s\n", VANTREL_VERSION);
        exit(0);
    }
    if (checked.cd) {
        const char* problem = fileRegularProblem(checked.cd);
        if (problem) {
            fprintf(stderr, "launcher: --cd '%s': %s\n", checked.cd, problem);
            exit(2);
        }
    }
    if (checked.replay) {
        StateImage image;
        std::string problem = stateFileRead(checked.replay, image);
        if (!problem.empty()) {
            fprintf(stderr, "launcher: cannot replay '%s': %s\n", checked.replay, problem.c_str());
            exit(2);
        }
    }
    if (checked.loadState) {
        StateImage image;
        std::string problem = stateFileRead(checked.loadState, image);
        if (!problem.empty()) {
            fprintf(stderr, "launcher: cannot load the state '%s': %s\n", checked.loadState, problem.c_str());
            exit(2);
        }
    }
    optionTexts = arranged.data();
    char reason[ARGFILE_REASON_SIZE];
    bool usable = true;
    if (checked.bios && !argfileCheckImage(checked.bios, reason)) {
        fprintf(stderr, "launcher: cannot load the BIOS '%s': %s\n", checked.bios, reason);
        usable = false;
    }
    for (int i = optionCount; i < textCount; i++) {
        if (!argfileCheckProgram(arranged[i], reason)) {
            fprintf(stderr, "launcher: cannot load '%s': %s\n", arranged[i], reason);
            usable = false;
        }
    }
    if (!usable)
        exit(2);
}

// The directory part of a path as pathSplit takes it, resolved.
std::string resolvedDirectory(const char* path)
{
    std::string text = path;
    for (char& c : text)
        if (c == '\\')
            c = '/';
    size_t slash = text.rfind('/');
    std::string directory = slash == std::string::npos ? "." : text.substr(0, slash);
    char resolved[PATH_MAX];
    return realpath(directory.empty() ? "/" : directory.c_str(), resolved) ? resolved : "";
}

// The launcher's own path as the run root is taken from. The path it was
// started by keeps its form when it lies in the directory of the running
// file; started through a symbolic link elsewhere or by a PATH lookup from
// another directory, the running file's resolved path takes its place.
char* ownPath(char* startedAs)
{
    static char running[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", running, sizeof running - 1);
    if (length <= 0)
        return startedAs;
    running[length] = '\0';
    if (resolvedDirectory(startedAs) == resolvedDirectory(running))
        return startedAs;
    return running;
}

// The run root's own BIOS, when no --bios names another: checked as that
// one is, before anything runs, so that a missing image is not met as a
// guest fault at the first instruction.
void defaultBiosCheck()
{
    if (checked.bios)
        return;
    char reason[ARGFILE_REASON_SIZE];
    const char* bios = pathJoin(rootdir, "rom/scph1001");
    if (!argfileCheckImage(bios, reason)) {
        fprintf(stderr, "launcher: cannot load the BIOS '%s': %s\n", bios, reason);
        exit(2);
    }
}

constexpr int STATUS_BAD_LOGS = 2;

// The launcher's and the machine's log directories (below --logs DIR, or
// the run root and its sys/, or the user's state directory when those cannot
// be written), made when missing; one that cannot be made ends the start.
// The launcher's base.
std::string logDirectoriesMake()
{
    static const char* const MACHINE_SUBDIRECTORIES[] = { "ps1", "ps1/data", nullptr };
    std::string base = checked.logs ? checked.logs : logDefaultBase(rootdir, "");
    std::string machine = checked.logs ? std::string(checked.logs) + "/sys" : logDefaultBase(pathJoin(rootdir, "sys"), "/sys");
    for (const std::string& problem :
        { logMakeDirectories(base.c_str(), nullptr), logMakeDirectories(machine.c_str(), MACHINE_SUBDIRECTORIES) }) {
        if (!problem.empty()) {
            fprintf(stderr, "launcher: %s\n", problem.c_str());
            exit(STATUS_BAD_LOGS);
        }
    }
    return base;
}

bool signalled() { return platformSignalCaught() != 0; }

constexpr int STATUS_NO_PLUGIN = 2;
constexpr int STATUS_SIGNAL_BASE = 128;

}

int main(int argc, char** argv)
{
    optionsCheck(argc, argv);
    platformSignalsCatch();
    char* own = ownPath(argv[0]);
    uint64_t crc = fileCrc(own);
    // pathSplit cuts the text it is given, which may be argv[0] itself.
    std::string startedAs = argv[0];
    pathSplit(own);
    bool pathCut = pathTakeTruncated();
    defaultBiosCheck();
    std::string logBase = logDirectoriesMake();
    consolePrint("%d(%s)\n", argc, startedAs.c_str());
    logSetBase(logBase.c_str());
    logClaimDirectory(nullptr);
    logSetLimit(checked.logLimit);
    memOpen("app-memory.log");
    logOpen(logSystem, "app-system.log");
    if (pathCut)
        LOG_PRINT(logSystem, "own path too long: cut to '%s/%s'", rootdir, appname);
    timerCalibrate();
    consolePrint("\n");
    consolePrint("appname : %s\n", appname);
    consolePrint("rootdir : %s\n", rootdir);
    consolePrint("crcsum  : %s\n", crcText(crc));
    consolePrint("cpuspeed: %u MHz\n", cpuKHz / 1000);
    consolePrint("\n");

    SysPlugin* plugin = pluginLoad("vantrel");
    bool pluginMissing = !plugin->library;
    callEntry(plugin->genSYSinit);
    if (!signalled() && callEntry(plugin->genSYSreset) == 0) {
        bool loadFailed = false;
        if (textCount > optionCount) {
            char libps[PATH_JOIN_SIZE];
            snprintf(libps, sizeof libps, "%s", pathJoin(rootdir, "rom/libps"));
            callLoad(plugin->genSYSload, libps);
            for (int i = optionCount; i < textCount && !signalled(); i++)
                if (callLoad(plugin->genSYSload, arranged[i]) != 0)
                    loadFailed = true;
        }
        if (!loadFailed && !signalled())
            callEntry(plugin->genSYSstart);
    }
    int status = callEntry(plugin->genSYSterm);
    pluginUnload(plugin);
    memReport();
    if (logStoppedNames()[0] && !checked.quiet)
        fprintf(stderr, "launcher: logs stopped, no space left: %s\n", logStoppedNames());
    if (pluginMissing)
        status = STATUS_NO_PLUGIN;
    if (signalled())
        status = STATUS_SIGNAL_BASE + platformSignalCaught();
    return status;
}
