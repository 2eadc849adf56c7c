#pragma once

// The GP0 packet table and its dispatcher: for every command byte the
// handler and the length in words, and gpuPacket, through which the port
// collector and the linked-list walker both run packets.
#include <array>
#include <cstdint>

#include "gen/timer.h"

using PacketHandler = void (*)(uint32_t* packet);

// Per command byte: the handler (none for polylines, which gpuPacket runs
// with the words at hand) and the length in words at reset; the GPU record
// holds the lengths in use (packetLength), which packetSkip updates.
extern const std::array<PacketHandler, 256> packetTable;
extern const std::array<uint32_t, 256> packetLengthAtReset;

// The words of a command's packet (a polyline's: those up to its first vertex
// pair), never 0.
uint32_t packetWords(uint32_t command);
bool packetIsPolyline(uint32_t command);

// Runs the packet at `packet` when the `available` words at hand hold it
// whole, counting it; returns the words it used, 0 (nothing run) when it
// needs more. A polyline runs up to its end word or the last word at hand.
uint32_t gpuPacket(uint32_t* packet, uint32_t available);

void packetSkip(uint32_t* packet);
// Under "--accurate": the packets only the console's rules draw (the 1x1
// textured rectangle, GP0(6Ch-6Fh)) take their length.
void packetsAccurate();

// The tick total of the packet's command, for a handler's TickScope.
uint64_t& packetTicksOf(const uint32_t* packet);
