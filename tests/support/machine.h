#pragma once

#include "app/api.h"
#include "app/cpu-core.h"
#include "app/memmap.h"
#include "gen/log.h"
#include "support/temp_root.h"

// The memory map and the CPU created in a temporary root, with the plugin log
// open, as genSYSinit leaves them before the devices join.
struct MachineFixture {
    TempRoot root;

    MachineFixture()
    {
        logOpen(logPlugin, "ps1/app-plugin.log");
        mapInit();
        cpuInit();
    }
    ~MachineFixture()
    {
        cpuTerm();
        mapTerm();
        logClose(logPlugin);
    }
    std::string pluginLog() const { return root.read("log/ps1/app-plugin.log"); }
};
