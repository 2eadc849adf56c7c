// The machine root's life: one host block for every module's record, made
// before the first module and released after the last.
#include "app/machine.h"

#include "gen/memory.h"

constexpr const char* LOG_SOURCE = "src/app/machine";

namespace {

ps1Machine* root = nullptr;

}

ps1Machine* machineRoot()
{
    if (!root) {
        root = static_cast<ps1Machine*>(memAlloc(sizeof(ps1Machine)));
        LOG_NEW(root);
    }
    return root;
}

int machineInit()
{
    machineRoot();
    return 0;
}

int machineTerm()
{
    if (root) {
        LOG_DEL(root);
        memFree(root);
        root = nullptr;
    }
    return 0;
}
