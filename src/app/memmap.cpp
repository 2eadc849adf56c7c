// The machine's memory: one host block, three page tables that translate an
// emulated address in one lookup, and the I/O handler tables that route the
// register page to the devices.
#include "app/memmap.h"

#include <cinttypes>
#include <cstring>

#include "app/api.h"
#include "app/cpu-core.h"
#include "app/machine.h"
#include "app/stop.h"
#include "cdu/api.h"
#include "dma/api.h"
#include "gen/memory.h"
#include "gpu/api.h"
#include "kport/api.h"
#include "mdec/api.h"
#include "pio/api.h"
#include "sio/api.h"
#include "sio/port2.h"
#include "spu/api.h"
#include "sys/counters.h"
#include "tty/api.h"

constexpr const char* LOG_SOURCE = "src/app/memmap";

constexpr uint32_t PAGE_MASK = MAP_PAGE_SIZE - 1;
constexpr uint32_t IO_PAGE = 0x1F800000;
constexpr uint32_t IO_MASK = IO_SLOTS - 1;
constexpr uint32_t EXP1_BASE = 0x1F000000;
constexpr uint32_t BIOS_BASE = 0xBFC00000;
constexpr uint32_t CACHE_CONTROL = 0xFFFE0130;
constexpr uint32_t SCRATCHPAD_SIZE = 0x400;
// Offsets from here on are the device registers and expansion region 2: the
// part of the I/O page that KSEG0 and KSEG1 reach too.
constexpr uint32_t IO_REGISTERS = 0x1000;
constexpr int RAM_WINDOW_PAGES = 16;
const uint32_t RAM_SEGMENTS[] = { 0x00000000, 0x80000000, 0xA0000000 };

LogChannel logMemmap;

uint8_t* memBlock = nullptr;
uint32_t mapCodeBits[MEM_BLOCK_SIZE / 128];
uint8_t* mapGT[MAP_PAGES];
uint8_t* mapRD[MAP_PAGES];
uint8_t* mapWR[MAP_PAGES];

IoReadHandler ioRD08[IO_SLOTS];
IoReadHandler ioRD16[IO_SLOTS];
IoReadHandler ioRD32[IO_SLOTS];
IoWriteHandler ioWR08[IO_SLOTS];
IoWriteHandler ioWR16[IO_SLOTS];
IoWriteHandler ioWR32[IO_SLOTS];

namespace {

// The direct tables as mapInit built them, for the pages a watch diverts.
uint8_t* directRD[MAP_PAGES];
uint8_t* directWR[MAP_PAGES];
MapWatchHook watchHook = nullptr;

// One row of the register installation: count slots from address on, stride
// bytes apart, each width that the owner serves named by its handler.
struct IoRow {
    uint32_t address;
    uint16_t count = 1;
    uint16_t stride = 0;
    IoReadHandler rd08 = nullptr;
    IoReadHandler rd16 = nullptr;
    IoReadHandler rd32 = nullptr;
    IoWriteHandler wr08 = nullptr;
    IoWriteHandler wr16 = nullptr;
    IoWriteHandler wr32 = nullptr;
};

// Every register the machine serves. A device joins the machine by adding its
// rows here; every slot not named keeps ioNull.
const IoRow IO_ROWS[] = {
    // Scratchpad: plain storage at every width.
    { .address = 0x1F800000, .count = 1024, .stride = 1, .rd08 = ioMemRD08, .wr08 = ioMemWR08 },
    { .address = 0x1F800000, .count = 512, .stride = 2, .rd16 = ioMemRD16, .wr16 = ioMemWR16 },
    { .address = 0x1F800000, .count = 256, .stride = 4, .rd32 = ioMemRD32, .wr32 = ioMemWR32 },
    // Memory control: plain storage at every width.
    { .address = 0x1F801000, .count = 9, .stride = 4, .rd16 = ioMemRD16, .rd32 = ioMemRD32,
      .wr16 = ioMemWR16, .wr32 = ioMemWR32 },
    { .address = 0x1F801000, .count = 18, .stride = 2, .rd16 = ioMemRD16, .wr16 = ioMemWR16 },
    { .address = 0x1F801000, .count = 36, .stride = 1, .rd08 = ioMemRD08, .wr08 = ioMemWR08 },
    // Serial port: data, status, mode, control, baud rate.
    { .address = 0x1F801040, .rd08 = ps1SIOrd08r1040, .wr08 = ps1SIOwr08r1040 },
    { .address = 0x1F801044, .rd16 = ps1SIOrd16r1044 },
    { .address = 0x1F801048, .wr16 = ps1SIOwr16r1048 },
    { .address = 0x1F80104A, .rd16 = ps1SIOrd16r104A, .wr16 = ps1SIOwr16r104A },
    { .address = 0x1F80104E, .wr16 = ps1SIOwr16r104E },
    // Second serial port, nothing connected.
    { .address = 0x1F801050, .count = 16, .stride = 1, .rd08 = ps1SIO2rd08, .wr08 = ps1SIO2wr08 },
    { .address = 0x1F801050, .count = 8, .stride = 2, .rd16 = ps1SIO2rd16, .wr16 = ps1SIO2wr16 },
    { .address = 0x1F801050, .count = 4, .stride = 4, .rd32 = ioHalvesRD32, .wr32 = ioHalvesWR32 },
    // RAM size.
    { .address = 0x1F801060, .rd32 = ioMemRD32, .wr32 = ioMemWR32 },
    { .address = 0x1F801060, .count = 2, .stride = 2, .rd16 = ioMemRD16, .wr16 = ioMemWR16 },
    { .address = 0x1F801060, .count = 4, .stride = 1, .rd08 = ioMemRD08, .wr08 = ioMemWR08 },
    // Interrupt controller.
    { .address = 0x1F801070, .rd16 = irqStatRD16, .rd32 = irqStatRD32, .wr16 = irqStatWR16, .wr32 = irqStatWR32 },
    { .address = 0x1F801074, .rd16 = irqMaskRD16, .rd32 = irqMaskRD32, .wr16 = irqMaskWR16, .wr32 = irqMaskWR32 },
    // DMA channels 0-6 (address, block control, channel control), control,
    // interrupt and the two words after them.
    { .address = 0x1F801080, .count = 32, .stride = 4, .rd32 = ps1DMArd32, .wr32 = ps1DMAwr32 },
    // Root counters: value, mode and target of each.
    { .address = 0x1F801100, .count = 3, .stride = 4, .rd16 = ps1RTCrd16, .rd32 = ps1RTCrd32, .wr16 = ps1RTCwr16, .wr32 = ps1RTCwr32 },
    { .address = 0x1F801110, .count = 3, .stride = 4, .rd16 = ps1RTCrd16, .rd32 = ps1RTCrd32, .wr16 = ps1RTCwr16, .wr32 = ps1RTCwr32 },
    { .address = 0x1F801120, .count = 3, .stride = 4, .rd16 = ps1RTCrd16, .rd32 = ps1RTCrd32, .wr16 = ps1RTCwr16, .wr32 = ps1RTCwr32 },
    // CD-ROM controller ports.
    { .address = 0x1F801800, .rd08 = ps1CDUrd08r1800, .wr08 = ps1CDUwr08r1800 },
    { .address = 0x1F801801, .rd08 = ps1CDUrd08r1801, .wr08 = ps1CDUwr08r1801 },
    { .address = 0x1F801802, .rd08 = ps1CDUrd08r1802, .wr08 = ps1CDUwr08r1802 },
    { .address = 0x1F801803, .rd08 = ps1CDUrd08r1803, .wr08 = ps1CDUwr08r1803 },
    { .address = 0x1F801800, .count = 2, .stride = 2, .rd16 = ps1CDUrd16, .wr16 = ps1CDUwr16 },
    { .address = 0x1F801800, .rd32 = ps1CDUrd32, .wr32 = ps1CDUwr32 },
    // GPU data port (GP0 / GPUREAD) and status / control port (GP1 / GPUSTAT).
    { .address = 0x1F801810, .rd32 = ps1GPUrd32r1810, .wr32 = ps1GPUwr32r1810 },
    { .address = 0x1F801814, .rd32 = ps1GPUrd32r1814, .wr32 = ps1GPUwr32r1814 },
    // Motion decoder: command / data port, control / status port.
    { .address = MDEC_DATA, .rd32 = mdecDataRD32, .wr32 = mdecDataWR32 },
    { .address = MDEC_CONTROL, .rd32 = mdecStatusRD32, .wr32 = mdecControlWR32 },
    // SPU voice registers.
    { .address = 0x1F801C00, .count = 192, .stride = 2, .rd16 = ps1SPUrd16voice, .wr16 = ps1SPUwr16voice },
    // SPU control registers.
    { .address = 0x1F801D80, .count = 32, .stride = 2, .rd16 = ps1SPUrd16control, .wr16 = ps1SPUwr16control },
    // SPU reverb registers.
    { .address = 0x1F801DC0, .count = 32, .stride = 2, .rd16 = ps1SPUrd16reverb, .wr16 = ps1SPUwr16reverb },
    // SPU area read as plain storage.
    { .address = 0x1F801E00, .count = 8, .stride = 2, .rd16 = ioMemRD16 },
    // The SPU sits on a 16-bit bus: a word access is two halfword accesses
    // and a byte read takes its half of a halfword read. Byte writes are not
    // carried by the console and stay unserved.
    { .address = 0x1F801C00, .count = 256, .stride = 4, .rd32 = ioHalvesRD32, .wr32 = ioHalvesWR32 },
    { .address = 0x1F801C00, .count = 1024, .stride = 1, .rd08 = ioHalfRD08 },
    // Expansion region 2: an open bus, then the debug console port, the POST
    // register and this emulator's kernel port.
    { .address = 0x1F802000, .count = 0x2000, .stride = 1, .rd08 = pioIdleRD08, .wr08 = pioIdleWR08 },
    { .address = 0x1F802000, .count = 0x1000, .stride = 2, .rd16 = pioIdleRD16, .wr16 = pioIdleWR16 },
    { .address = 0x1F802000, .count = 0x0800, .stride = 4, .rd32 = pioIdleRD32, .wr32 = pioIdleWR32 },
    { .address = TTY_STATUS, .rd08 = ttyStatusRD08 },
    { .address = TTY_DATA, .wr08 = ttyDataWR08 },
    { .address = 0x1F802041, .wr08 = ioMemWR08 },
    { .address = KPORT_EXIT, .wr32 = kportExitWR32 },
    { .address = KPORT_FAULT, .wr32 = kportFaultWR32 },
};

template <typename Handler>
void installSlot(Handler* table, uint32_t offset, Handler handler)
{
    if (handler)
        table[offset] = handler;
}

void installHandlers()
{
    for (int i = 0; i < IO_SLOTS; i++) {
        ioRD08[i] = ioRD16[i] = ioRD32[i] = ioNullRD;
        ioWR08[i] = ioWR16[i] = ioWR32[i] = ioNullWR;
    }
    for (const IoRow& row : IO_ROWS) {
        for (uint32_t n = 0; n < row.count; n++) {
            uint32_t offset = (row.address + n * row.stride) & IO_MASK;
            installSlot(ioRD08, offset, row.rd08);
            installSlot(ioRD16, offset, row.rd16);
            installSlot(ioRD32, offset, row.rd32);
            installSlot(ioWR08, offset, row.wr08);
            installSlot(ioWR16, offset, row.wr16);
            installSlot(ioWR32, offset, row.wr32);
        }
    }
}

void mapPage(uint8_t** table, uint32_t address, uint8_t* backing)
{
    table[address >> 19] = backing;
    LOG_PRINT(logMemmap, "mapping %08X -> [%08" PRIXPTR "]", address, reinterpret_cast<uintptr_t>(backing));
}

// The RAM pages of one 8 MB window: the 2 MB of RAM four times over.
void mapRamWindow(uint8_t** table, uint32_t base)
{
    for (int k = 0; k < RAM_WINDOW_PAGES; k++)
        mapPage(table, base + k * MAP_PAGE_SIZE, memBlock + MEM_RAM_OFFSET + (k & 3) * MAP_PAGE_SIZE);
}

void fillTable(const char* name, uint8_t** table, bool regions, bool bios)
{
    LOG_PRINT(logMemmap, "Generating LUT[%s]", name);
    mapRamWindow(table, RAM_SEGMENTS[0]);
    if (regions) {
        mapPage(table, EXP1_BASE, memBlock + MEM_EXP1_OFFSET);
        mapPage(table, IO_PAGE, memBlock + MEM_IO_OFFSET);
    }
    mapRamWindow(table, RAM_SEGMENTS[1]);
    mapRamWindow(table, RAM_SEGMENTS[2]);
    if (bios)
        mapPage(table, BIOS_BASE, memBlock + MEM_BIOS_OFFSET);
}

uint8_t* ioBacking(uint32_t offset) { return memBlock + MEM_IO_OFFSET + offset; }

// KUSEG reaches the whole page, scratchpad included; KSEG0 and KSEG1 reach
// its registers and expansion region 2 at the same offsets.
bool isIoPage(uint32_t address)
{
    uint32_t segment = address >> 29;
    bool kernelWindow = segment == 4 || segment == 5;
    if (segment != 0 && !kernelWindow)
        return false;
    if (((address & 0x1FFFFFFF) & ~IO_MASK) != IO_PAGE)
        return false;
    return !kernelWindow || (address & IO_MASK) >= IO_REGISTERS;
}
bool isExpansion1(uint32_t address) { return (address & 0xFFF00000) == EXP1_BASE; }

// The BIOS ROM through KUSEG, KSEG0 or KSEG1.
bool isBiosRom(uint32_t address)
{
    uint32_t segment = address >> 29;
    if (segment != 0 && segment != 4 && segment != 5)
        return false;
    return ((address & 0x1FFFFFFF) - (BIOS_BASE & 0x1FFFFFFF)) < MAP_PAGE_SIZE;
}

template <typename T>
T loadHost(const uint8_t* at)
{
    T value;
    memcpy(&value, at, sizeof value);
    return value;
}

template <typename T>
void storeHost(uint8_t* at, T value)
{
    memcpy(at, &value, sizeof value);
}

[[noreturn]] void misaligned(uint32_t address, bool store)
{
    cpuFault(store ? EXC_ADDRESS_STORE : EXC_ADDRESS_LOAD, address);
}

// A watched access: the hook sees it first (and may end the instruction), then
// a diverted page is reached as the direct path would have reached it.
template <typename T>
const uint8_t* watchedRead(uint32_t address)
{
    watchHook(address, sizeof(T), false);
    const uint8_t* page = directRD[address >> 19];
    return page ? page + (address & PAGE_MASK) : nullptr;
}

template <typename T>
uint8_t* watchedWrite(uint32_t address)
{
    watchHook(address, sizeof(T), true);
    uint8_t* page = directWR[address >> 19];
    return page ? page + (address & PAGE_MASK) : nullptr;
}

}

int mapInit()
{
    logOpen(logMemmap, "ps1/sys-memorymap.log");
    memBlock = machineRoot()->memory;
    memset(memBlock, 0, MEM_BLOCK_SIZE);
    memset(mapRD, 0, sizeof mapRD);
    memset(mapWR, 0, sizeof mapWR);
    memset(memBlock + MEM_IO_OFFSET, 0, MAP_PAGE_SIZE);
    fillTable("mapGT", mapGT, true, true);
    fillTable("mapRD", mapRD, false, true);
    fillTable("mapWR", mapWR, false, false);
    memcpy(directRD, mapRD, sizeof directRD);
    memcpy(directWR, mapWR, sizeof directWR);
    watchHook = nullptr;
    installHandlers();
    return 0;
}

int mapTerm()
{
    // The tables would point into the released block; empty them so that a
    // stray translation finds nothing instead of freed memory.
    memset(mapGT, 0, sizeof mapGT);
    memset(mapRD, 0, sizeof mapRD);
    memset(mapWR, 0, sizeof mapWR);
    memset(directRD, 0, sizeof directRD);
    memset(directWR, 0, sizeof directWR);
    watchHook = nullptr;
    memBlock = nullptr;
    return 0;
}

uint8_t* mapPointer(uint32_t address)
{
    uint8_t* page = mapGT[address >> 19];
    return page ? page + (address & PAGE_MASK) : nullptr;
}

// Regions are contiguous in memBlock, so the room left is measured to the end
// of the region that holds the address: RAM pages run on into the next mirror
// page, while the 512 KB regions end with their page.
uint32_t mapSpan(uint32_t address)
{
    const uint8_t* target = mapPointer(address);
    if (!target)
        return 0;
    uint32_t offset = static_cast<uint32_t>(target - memBlock);
    bool inRam = offset >= MEM_RAM_OFFSET && offset < MEM_BIOS_OFFSET;
    uint32_t regionEnd = inRam ? MEM_BIOS_OFFSET : (offset & ~PAGE_MASK) + MAP_PAGE_SIZE;
    return regionEnd - offset;
}

namespace {

// The I/O handler tables and expansion region 1 functions of one access width.
template <typename T>
struct Route {
    IoReadHandler* ioRead;
    IoWriteHandler* ioWrite;
    T (*pioRead)(uint32_t address);
    void (*pioWrite)(uint32_t address, T value);
};

template <typename T>
constexpr Route<T> routeFor()
{
    if constexpr (sizeof(T) == 1)
        return { ioRD08, ioWR08, pioRd08, pioWr08 };
    else if constexpr (sizeof(T) == 2)
        return { ioRD16, ioWR16, pioRd16, pioWr16 };
    else
        return { ioRD32, ioWR32, pioRd32, pioWr32 };
}

// The routed paths, one for every width: reached when the direct table
// lookup of the accessors in the header found no page or a misaligned
// address, or when a watch diverted the page.
template <typename T>
T routeRead(uint32_t address)
{
    constexpr Route<T> route = routeFor<T>();
    constexpr unsigned BITS = 8 * sizeof(T);
    if (address & (sizeof(T) - 1))
        misaligned(address, false);
    if (watchHook) [[unlikely]]
        if (const uint8_t* at = watchedRead<T>(address))
            return loadHost<T>(at);
    if (isIoPage(address))
        return static_cast<T>(route.ioRead[address & IO_MASK](address & IO_MASK));
    if (isExpansion1(address))
        return route.pioRead(address);
    LOG_PRINT(logMemmap, "%08X:  rd%02u(%08X)", cpu->pc, BITS, address);
    cpuFault(EXC_BUS_DATA, address);
}

template <typename T>
void routeWrite(uint32_t address, T value)
{
    constexpr Route<T> route = routeFor<T>();
    constexpr unsigned BITS = 8 * sizeof(T);
    if (address & (sizeof(T) - 1))
        misaligned(address, true);
    if (watchHook) [[unlikely]]
        if (uint8_t* at = watchedWrite<T>(address)) {
            storeHost(at, value);
            mapNoteWrite(at);
            return;
        }
    if (isIoPage(address)) {
        route.ioWrite[address & IO_MASK](address & IO_MASK, value);
        return;
    }
    if (isExpansion1(address)) {
        route.pioWrite(address, value);
        return;
    }
    // The console's ROM takes no stores and raises no error for them.
    if (isBiosRom(address)) {
        LOG_FLOOD(logMemmap, "%08X:  wr%02u(%08X) : %0*X (BIOS ROM: ignored)", cpu->pc, BITS, address,
                  static_cast<int>(BITS / 4), static_cast<unsigned>(value));
        return;
    }
    if constexpr (sizeof(T) == 4) {
        if (address == CACHE_CONTROL)
            return;
        LOG_PRINT(logMemmap, "%08X:  wr32(%08X) : %08X", cpu->pc, address, value);
    } else {
        LOG_PRINT(logMemmap, "%08X:  wr%02u(%08X, %0*X)", cpu->pc, BITS, address, static_cast<int>(BITS / 4),
                  static_cast<unsigned>(value));
    }
    cpuFault(EXC_BUS_DATA, address);
}

}

uint8_t mapRouteRd08(uint32_t address) { return routeRead<uint8_t>(address); }
uint16_t mapRouteRd16(uint32_t address) { return routeRead<uint16_t>(address); }
uint32_t mapRouteRd32(uint32_t address) { return routeRead<uint32_t>(address); }
void mapRouteWr08(uint32_t address, uint8_t value) { routeWrite(address, value); }
void mapRouteWr16(uint32_t address, uint16_t value) { routeWrite(address, value); }
void mapRouteWr32(uint32_t address, uint32_t value) { routeWrite(address, value); }

void mapWatchSet(MapWatchHook hook)
{
    memcpy(mapRD, directRD, sizeof mapRD);
    memcpy(mapWR, directWR, sizeof mapWR);
    watchHook = hook;
}

void mapWatchDivert(const uint8_t* host, bool reads, bool writes)
{
    if (!memBlock || host < memBlock || host >= memBlock + MEM_BLOCK_SIZE)
        return;
    const uint8_t* backing = memBlock + (static_cast<uint32_t>(host - memBlock) & ~PAGE_MASK);
    for (int page = 0; page < MAP_PAGES; page++) {
        if (reads && directRD[page] == backing)
            mapRD[page] = nullptr;
        if (writes && directWR[page] == backing)
            mapWR[page] = nullptr;
    }
}

uint32_t ioMemRD08(uint32_t offset)
{
    uint8_t value = *ioBacking(offset);
    if (offset > SCRATCHPAD_SIZE)
        LOG_PRINT(logPlugin, "rd08(%04X) = %02X", offset, value);
    return value;
}

uint32_t ioMemRD16(uint32_t offset)
{
    uint16_t value = loadHost<uint16_t>(ioBacking(offset));
    if (offset > SCRATCHPAD_SIZE)
        LOG_PRINT(logPlugin, "rd16(%04X) = %04X", offset, value);
    return value;
}

uint32_t ioMemRD32(uint32_t offset)
{
    uint32_t value = loadHost<uint32_t>(ioBacking(offset));
    if (offset > SCRATCHPAD_SIZE)
        LOG_PRINT(logPlugin, "rd32(%04X) = %08X", offset, value);
    return value;
}

void ioMemWR08(uint32_t offset, uint32_t value)
{
    if (offset > SCRATCHPAD_SIZE)
        LOG_PRINT(logPlugin, "wr08(%04X) : %02X", offset, value);
    *ioBacking(offset) = static_cast<uint8_t>(value);
    mapNoteWrite(ioBacking(offset));
}

void ioMemWR16(uint32_t offset, uint32_t value)
{
    if (offset > SCRATCHPAD_SIZE)
        LOG_PRINT(logPlugin, "wr16(%04X) : %04X", offset, value);
    storeHost(ioBacking(offset), static_cast<uint16_t>(value));
    mapNoteWrite(ioBacking(offset));
}

void ioMemWR32(uint32_t offset, uint32_t value)
{
    if (offset > SCRATCHPAD_SIZE)
        LOG_PRINT(logPlugin, "wr32(%04X) : %08X", offset, value);
    storeHost(ioBacking(offset), value);
    mapNoteWrite(ioBacking(offset));
}

uint32_t ioHalvesRD32(uint32_t offset)
{
    uint32_t low = ioRD16[offset](offset) & 0xFFFF;
    uint32_t high = ioRD16[offset + 2](offset + 2) & 0xFFFF;
    return low | high << 16;
}

void ioHalvesWR32(uint32_t offset, uint32_t value)
{
    ioWR16[offset](offset, value & 0xFFFF);
    ioWR16[offset + 2](offset + 2, value >> 16);
}

uint32_t ioHalfRD08(uint32_t offset)
{
    uint32_t even = offset & ~1u;
    return (ioRD16[even](even) >> ((offset & 1) * 8)) & 0xFF;
}

uint32_t ioNullRD(uint32_t offset)
{
    LOG_PRINT(logPlugin, "null(%04X)", offset);
    machineFaultAt("read of an I/O register no device serves", IO_PAGE | offset);
}

void ioNullWR(uint32_t offset, uint32_t)
{
    LOG_PRINT(logPlugin, "null(%04X)", offset);
    machineFaultAt("write to an I/O register no device serves", IO_PAGE | offset);
}
