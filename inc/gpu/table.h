#pragma once

#include <array>
#include <cstdint>

#include "gen/timer.h"

using PacketHandler = void (*)(uint32_t* packet);

// Per command byte: handler, length in words (mutable: skips and polylines
// rewrite it), packets dispatched, handler ticks.
extern const std::array<PacketHandler, 256> packetTable;
extern std::array<uint32_t, 256> packetLength;
extern std::array<uint32_t, 256> packetCount;
extern std::array<uint64_t, 256> packetTicks;

void packetSkip(uint32_t* packet);

// Adds the ticks of a handler's run, from its creation to the end of its
// scope, to the packet's command total.
struct PacketTimer {
    uint32_t command;
    uint64_t start = timerTicks();
    explicit PacketTimer(const uint32_t* packet) : command(packet[0] >> 24) {}
    ~PacketTimer() { packetTicks[command] += timerTicks() - start; }
};
