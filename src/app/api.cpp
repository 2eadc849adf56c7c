// The plugin frame: exports, the order in which the machine is created, booted,
// loaded, run and destroyed, and the paced run loop.
#include "app/api.h"

#include "app/settings.h"
#include "gen/file.h"
#include "gen/memory.h"
#include "gen/path.h"
#include "gen/timer.h"

constexpr const char* LOG_SOURCE = "src/app/api";

LogChannel logPlugin;

int enter(int count, char** texts)
{
    settingsLoad(count, texts);
    uint64_t crc = fileCrc(texts[0]);
    pathSplit(texts[0]);
    pathSetWorkdir(texts[1]);
    bool pathCut = pathTakeTruncated();
    memOpen("ps1/app-usage-memory.log");
    timerCalibrate();
    logOpen(logPlugin, "ps1/app-plugin.log");
    LOG_PRINT(logPlugin, "sysname : %s", appname);
    LOG_PRINT(logPlugin, "rootdir : %s", rootdir);
    LOG_PRINT(logPlugin, "workdir : %s", workdir);
    LOG_PRINT(logPlugin, "crcsum  : %s", crcText(crc));
    if (pathCut)
        LOG_PRINT(logPlugin, "a path was too long and has been cut");
    return 0;
}

int leave()
{
    timerTerm();
    memReport();
    pathTerm();
    return 0;
}
