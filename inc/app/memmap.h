#pragma once

#include <cstdint>
#include <cstring>

#include "gen/log.h"

constexpr uint32_t MEM_BLOCK_SIZE = 0x380000;
constexpr uint32_t MEM_EXP1_OFFSET = 0x000000;
constexpr uint32_t MEM_RAM_OFFSET = 0x080000;
constexpr uint32_t MEM_BIOS_OFFSET = 0x280000;
constexpr uint32_t MEM_IO_OFFSET = 0x300000;
constexpr uint32_t MAP_PAGE_SIZE = 0x80000;
constexpr int MAP_PAGES = 8192;
constexpr int IO_SLOTS = 0x4000;

using IoReadHandler = uint32_t (*)(uint32_t offset);
using IoWriteHandler = void (*)(uint32_t offset, uint32_t value);

extern uint8_t* memBlock;
extern uint8_t* mapGT[MAP_PAGES];
extern uint8_t* mapRD[MAP_PAGES];
extern uint8_t* mapWR[MAP_PAGES];

extern IoReadHandler ioRD08[IO_SLOTS];
extern IoReadHandler ioRD16[IO_SLOTS];
extern IoReadHandler ioRD32[IO_SLOTS];
extern IoWriteHandler ioWR08[IO_SLOTS];
extern IoWriteHandler ioWR16[IO_SLOTS];
extern IoWriteHandler ioWR32[IO_SLOTS];

// The plugin's main channel, "ps1/app-plugin.log".
extern LogChannel logPlugin;
// The memory map's channel, "ps1/sys-memorymap.log": bus errors and the
// expansion port's accesses.
extern LogChannel logMemmap;

int mapInit();
int mapTerm();
// Host memory behind an emulated address through mapGT, or null when unmapped.
uint8_t* mapPointer(uint32_t address);
// Bytes of backing from the address to the end of the memory region that holds
// it (0 when unmapped): the most a stream or a loader may copy there.
uint32_t mapSpan(uint32_t address);

// The CPU-side accessors. What is not an aligned RAM or BIOS access through
// mapRD / mapWR takes the routed path: misalignment, the I/O page, the
// expansion port, the cache control word, or a bus error.
uint8_t mapRouteRd08(uint32_t address);
uint16_t mapRouteRd16(uint32_t address);
uint32_t mapRouteRd32(uint32_t address);
void mapRouteWr08(uint32_t address, uint8_t value);
void mapRouteWr16(uint32_t address, uint16_t value);
void mapRouteWr32(uint32_t address, uint32_t value);

// Memory watching for the debugger. While a hook is set, every access that
// takes the routed path is handed to it first (after the alignment test), and
// the pages named by mapWatchDivert leave mapRD / mapWR so that their accesses
// take that path too. The direct path of the accessors has no test of its own.
using MapWatchHook = void (*)(uint32_t address, uint32_t size, bool write);
// Sets the hook (none: nothing is watched) and puts every page back into the
// direct tables.
void mapWatchSet(MapWatchHook hook);
// Takes every page whose backing is the 512 KB page holding host out of mapRD
// (reads) and / or mapWR (writes).
void mapWatchDivert(const uint8_t* host, bool reads, bool writes);

// The common case stays inline: one table load, a mask and a host access.
template <typename T>
inline const uint8_t* mapDirectRead(uint32_t address)
{
    const uint8_t* page = mapRD[address >> 19];
    return page && !(address & (sizeof(T) - 1)) ? page + (address & (MAP_PAGE_SIZE - 1)) : nullptr;
}

template <typename T>
inline uint8_t* mapDirectWrite(uint32_t address)
{
    uint8_t* page = mapWR[address >> 19];
    return page && !(address & (sizeof(T) - 1)) ? page + (address & (MAP_PAGE_SIZE - 1)) : nullptr;
}

// Words of memBlock that decoded code blocks were built from, one bit per
// word. A write to a marked word drops the blocks of its page (mapCodeHit,
// in the block interpreter); unmarked words cost one bit test.
extern uint32_t mapCodeBits[MEM_BLOCK_SIZE / 128];
void mapCodeHit(uint32_t offset);

inline void mapNoteWrite(const uint8_t* at)
{
    uint32_t offset = static_cast<uint32_t>(at - memBlock);
    if (mapCodeBits[offset >> 7] & (1u << ((offset >> 2) & 31))) [[unlikely]]
        mapCodeHit(offset);
}

inline uint8_t rd08(uint32_t address)
{
    const uint8_t* at = mapDirectRead<uint8_t>(address);
    return at ? *at : mapRouteRd08(address);
}

inline uint16_t rd16(uint32_t address)
{
    const uint8_t* at = mapDirectRead<uint16_t>(address);
    if (!at)
        return mapRouteRd16(address);
    uint16_t value;
    memcpy(&value, at, sizeof value);
    return value;
}

inline uint32_t rd32(uint32_t address)
{
    const uint8_t* at = mapDirectRead<uint32_t>(address);
    if (!at)
        return mapRouteRd32(address);
    uint32_t value;
    memcpy(&value, at, sizeof value);
    return value;
}

inline void wr08(uint32_t address, uint8_t value)
{
    if (uint8_t* at = mapDirectWrite<uint8_t>(address)) {
        *at = value;
        mapNoteWrite(at);
    } else
        mapRouteWr08(address, value);
}

inline void wr16(uint32_t address, uint16_t value)
{
    if (uint8_t* at = mapDirectWrite<uint16_t>(address)) {
        memcpy(at, &value, sizeof value);
        mapNoteWrite(at);
    } else
        mapRouteWr16(address, value);
}

inline void wr32(uint32_t address, uint32_t value)
{
    if (uint8_t* at = mapDirectWrite<uint32_t>(address)) {
        memcpy(at, &value, sizeof value);
        mapNoteWrite(at);
    } else
        mapRouteWr32(address, value);
}

// Generic plain-storage handlers over the I/O page backing.
uint32_t ioMemRD08(uint32_t offset);
uint32_t ioMemRD16(uint32_t offset);
uint32_t ioMemRD32(uint32_t offset);
void ioMemWR08(uint32_t offset, uint32_t value);
void ioMemWR16(uint32_t offset, uint32_t value);
void ioMemWR32(uint32_t offset, uint32_t value);
// A 16-bit device on the bus: a word access made of two halfword accesses
// through the 16-bit tables, low half first, and a byte read taken from the
// halfword that holds it.
uint32_t ioHalvesRD32(uint32_t offset);
void ioHalvesWR32(uint32_t offset, uint32_t value);
uint32_t ioHalfRD08(uint32_t offset);
uint32_t ioNullRD(uint32_t offset);
void ioNullWR(uint32_t offset, uint32_t value);
