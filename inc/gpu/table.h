#pragma once

#include <array>
#include <cstdint>

using PacketHandler = void (*)(uint32_t* packet);

// Per command byte: handler, length in words (mutable: skips and polylines
// rewrite it), packets dispatched, handler ticks.
extern const std::array<PacketHandler, 256> packetTable;
extern std::array<uint32_t, 256> packetLength;
extern std::array<uint32_t, 256> packetCount;
extern std::array<uint64_t, 256> packetTicks;

void packetSkip(uint32_t* packet);
