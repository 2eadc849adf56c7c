#pragma once

#include <string>

#include "app/api.h"
#include "app/cpu-core.h"
#include "app/cpu-trace.h"
#include "app/memmap.h"
#include "gen/log.h"
#include "support/temp_root.h"

// The memory map and the CPU created in a temporary root, with the plugin log
// open, as genSYSinit leaves them before the devices join. The channels they
// opened are closed again with the machine.
struct MachineFixture {
    TempRoot root;

    MachineFixture()
    {
        logOpen(logPlugin, "ps1/app-plugin.log");
        mapInit();
        cpuInit();
        // Exceptions to the vector in RAM, as a boot code leaves SR.
        cpu->cp0[CP0_SR] &= ~SR_BEV;
    }
    ~MachineFixture()
    {
        cpuTerm();
        mapTerm();
        logClose(logTrace);
        logClose(logMemmap);
        logClose(logPlugin);
    }
    MachineFixture(const MachineFixture&) = delete;
    MachineFixture& operator=(const MachineFixture&) = delete;

    // A log file by its name below the log directory.
    std::string log(const std::string& name) const { return root.read("log/" + name); }
    std::string pluginLog() const { return log("ps1/app-plugin.log"); }
};
