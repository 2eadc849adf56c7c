// The host program: finds its directories, opens its logs, measures the clock,
// loads the system plugin and drives it through its seven exports.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/settings.h"
#include "gen/file.h"
#include "gen/file-regular.h"
#include "gen/log.h"
#include "gen/memory.h"
#include "gen/path.h"
#include "gen/timer.h"
#include "platform/library.h"

constexpr const char* LOG_SOURCE = "src/sys/api";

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

SysPlugin* pluginLoad(const char* name)
{
    snprintf(pluginPath, sizeof pluginPath, "%s/sys/%s", rootdir, name);
    printf("%s\n", pluginPath);
    auto* plugin = static_cast<SysPlugin*>(memAlloc(sizeof(SysPlugin)));
    memset(plugin, 0, sizeof *plugin);
    LOG_NEW(plugin);
    plugin->library = platformLibraryOpen(pluginPath);
    if (!plugin->library)
        return plugin;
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

// Checks the options before anything is loaded: the usage ends the program
// with 0, a bad option with 2.
void optionsCheck(int argc, char** argv)
{
    RunSettings checked;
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
    if (checked.cd) {
        const char* problem = fileRegularProblem(checked.cd);
        if (problem) {
            fprintf(stderr, "launcher: --cd '%s': %s\n", checked.cd, problem);
            exit(2);
        }
    }
    optionTexts = argv + 1;
}

}

int main(int argc, char** argv)
{
    optionsCheck(argc, argv);
    uint64_t crc = fileCrc(argv[0]);
    printf("%d(%s)\n", argc, argv[0]);
    pathSplit(argv[0]);
    bool pathCut = pathTakeTruncated();
    memOpen("app-memory.log");
    logOpen(logSystem, "app-system.log");
    if (pathCut)
        LOG_PRINT(logSystem, "own path too long: cut to '%s/%s'", rootdir, appname);
    timerCalibrate();
    printf("\n");
    printf("appname : %s\n", appname);
    printf("rootdir : %s\n", rootdir);
    printf("crcsum  : %s\n", crcText(crc));
    printf("cpuspeed: %u MHz\n", cpuKHz / 1000);
    printf("\n");

    SysPlugin* plugin = pluginLoad("vantrel");
    callEntry(plugin->genSYSinit);
    if (callEntry(plugin->genSYSreset) == 0) {
        if (argc > 1 + optionCount) {
            char libps[PATH_JOIN_SIZE];
            snprintf(libps, sizeof libps, "%s", pathJoin(rootdir, "rom/libps"));
            callLoad(plugin->genSYSload, libps);
            for (int i = 1 + optionCount; i < argc; i++)
                callLoad(plugin->genSYSload, argv[i]);
        }
        callEntry(plugin->genSYSstart);
    }
    callEntry(plugin->genSYSterm);
    pluginUnload(plugin);
    memReport();
    return 0;
}
