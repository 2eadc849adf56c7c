#pragma once

#include <cstdint>

using PacketHandler = void (*)(uint32_t* packet);

// Per command byte: handler, length in words (mutable: skips and polylines
// rewrite it), packets dispatched, handler ticks.
extern const PacketHandler packetTable[256];
extern uint32_t packetLength[256];
extern uint32_t packetCount[256];
extern uint64_t packetTicks[256];

void packetSkip(uint32_t* packet);
