#include "app/stop.h"

void machineStop(uint32_t code) { throw MachineStop { code }; }
