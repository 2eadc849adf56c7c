// The parallel expansion port: every data access to expansion region 1 is
// logged and served from the backing of the expansion ROM image; the unused
// registers of expansion region 2 read as an open bus.
#include "pio/api.h"

#include <cstring>

#include "app/cpu-core.h"
#include "app/memmap.h"

constexpr const char* LOG_SOURCE = "src/pio/api";

// The byte at which the BIOS looks for an expansion device answers 1.
constexpr uint32_t PIO_PRESENCE = 0x1F060000;
constexpr uint32_t IO_PAGE = 0x1F800000;

namespace {

// Only the first 512 KB of the region have backing. The rest reads as an
// open bus (all ones) and drops writes; the access is logged all the same.
template <typename T>
T pioLoad(uint32_t address)
{
    const uint8_t* at = mapPointer(address);
    if (!at)
        return static_cast<T>(~T(0));
    T value;
    memcpy(&value, at, sizeof value);
    return value;
}

template <typename T>
void pioStore(uint32_t address, T value)
{
    if (uint8_t* at = mapPointer(address)) {
        memcpy(at, &value, sizeof value);
        mapNoteWrite(at);
    }
}

}

uint8_t pioRd08(uint32_t address)
{
    uint8_t value = address == PIO_PRESENCE ? 1 : pioLoad<uint8_t>(address);
    LOG_PRINT(logMemmap, "%08X:  rd08(%08X) : %02X", cpu->pc, address, value);
    return value;
}

uint16_t pioRd16(uint32_t address)
{
    uint16_t value = pioLoad<uint16_t>(address);
    LOG_PRINT(logMemmap, "%08X:  rd16(%08X) : %04X", cpu->pc, address, value);
    return value;
}

uint32_t pioRd32(uint32_t address)
{
    uint32_t value = pioLoad<uint32_t>(address);
    LOG_PRINT(logMemmap, "%08X:  rd32(%08X) : %08X", cpu->pc, address, value);
    return value;
}

void pioWr08(uint32_t address, uint8_t value)
{
    LOG_PRINT(logMemmap, "%08X:  wr08(%08X) : %02X", cpu->pc, address, value);
    pioStore(address, value);
}

void pioWr16(uint32_t address, uint16_t value)
{
    LOG_PRINT(logMemmap, "%08X:  wr16(%08X) : %04X", cpu->pc, address, value);
    pioStore(address, value);
}

void pioWr32(uint32_t address, uint32_t value)
{
    LOG_PRINT(logMemmap, "%08X:  wr32(%08X) : %08X", cpu->pc, address, value);
    pioStore(address, value);
}

namespace {

uint32_t idleRead(uint32_t offset, unsigned bits)
{
    uint32_t value = bits == 32 ? 0xFFFFFFFF : (1u << bits) - 1;
    LOG_FLOOD(logMemmap, "%08X:  rd%02u(%08X) : %0*X (expansion 2: nothing answers)", cpu->pc, bits, IO_PAGE | offset,
              static_cast<int>(bits / 4), value);
    return value;
}

void idleWrite(uint32_t offset, unsigned bits, uint32_t value)
{
    LOG_FLOOD(logMemmap, "%08X:  wr%02u(%08X) : %0*X (expansion 2: nothing answers, ignored)", cpu->pc, bits,
              IO_PAGE | offset, static_cast<int>(bits / 4), value);
}

}

uint32_t pioIdleRD08(uint32_t offset) { return idleRead(offset, 8); }
uint32_t pioIdleRD16(uint32_t offset) { return idleRead(offset, 16); }
uint32_t pioIdleRD32(uint32_t offset) { return idleRead(offset, 32); }
void pioIdleWR08(uint32_t offset, uint32_t value) { idleWrite(offset, 8, value & 0xFF); }
void pioIdleWR16(uint32_t offset, uint32_t value) { idleWrite(offset, 16, value & 0xFFFF); }
void pioIdleWR32(uint32_t offset, uint32_t value) { idleWrite(offset, 32, value); }
