// The host program: finds its directories, opens its logs, measures the clock,
// loads the system plugin and drives it through its seven exports.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// The run settings' texts, handed on to the plugin after its two paths.
char** optionTexts;
int optionCount;
RunSettings launchSettings;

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
    RunSettings& checked = launchSettings;
    char error[SETTINGS_ERROR_SIZE];
    SettingsResult result = settingsParse(argc - 1, argv + 1, &checked, &optionCount, error);
    if (result == SETTINGS_HELP) {
        fputs(settingsUsage(), stdout);
        exit(0);
    }
    if (result == SETTINGS_ERROR) {
        fprintf(stderr, "launcher: %s\n\n%s", error, settingsUsage());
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
    optionTexts = argv + 1;
    char reason[ARGFILE_REASON_SIZE];
    bool usable = true;
    if (checked.bios && !argfileCheckImage(checked.bios, reason)) {
        fprintf(stderr, "launcher: cannot load the BIOS '%s': %s\n", checked.bios, reason);
        usable = false;
    }
    for (int i = 1 + optionCount; i < argc; i++) {
        if (!argfileCheckProgram(argv[i], reason)) {
            fprintf(stderr, "launcher: cannot load '%s': %s\n", argv[i], reason);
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

bool signalled() { return platformSignalCaught() != 0; }

constexpr int STATUS_NO_PLUGIN = 2;
constexpr int STATUS_BAD_LOGS = 2;
constexpr int STATUS_SIGNAL_BASE = 128;

}

int main(int argc, char** argv)
{
    optionsCheck(argc, argv);
    platformSignalsCatch();
    char* own = ownPath(argv[0]);
    uint64_t crc = fileCrc(own);
    consolePrint("%d(%s)\n", argc, argv[0]);
    pathSplit(own);
    bool pathCut = pathTakeTruncated();
    std::string logBase = launchSettings.logs ? launchSettings.logs : logDefaultBase(rootdir, "");
    std::string logProblem = logMakeDirectories(logBase.c_str(), nullptr);
    if (!logProblem.empty()) {
        fprintf(stderr, "launcher: %s\n", logProblem.c_str());
        return STATUS_BAD_LOGS;
    }
    logSetBase(logBase.c_str());
    logClaimDirectory(nullptr);
    logSetLimit(launchSettings.logLimit);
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
        if (argc > 1 + optionCount) {
            char libps[PATH_JOIN_SIZE];
            snprintf(libps, sizeof libps, "%s", pathJoin(rootdir, "rom/libps"));
            callLoad(plugin->genSYSload, libps);
            for (int i = 1 + optionCount; i < argc && !signalled(); i++)
                if (callLoad(plugin->genSYSload, argv[i]) != 0)
                    loadFailed = true;
        }
        if (!loadFailed && !signalled())
            callEntry(plugin->genSYSstart);
    }
    int status = callEntry(plugin->genSYSterm);
    pluginUnload(plugin);
    memReport();
    if (logStoppedNames()[0] && !launchSettings.quiet)
        fprintf(stderr, "launcher: logs stopped, no space left: %s\n", logStoppedNames());
    if (pluginMissing)
        status = STATUS_NO_PLUGIN;
    if (signalled())
        status = STATUS_SIGNAL_BASE + platformSignalCaught();
    return status;
}
