// The debugger link: the packets of gdb's remote serial protocol on the
// machine (registers, memory through the machine's own translation,
// breakpoints, watchpoints, run control) and the checked run that makes
// breakpoints and steps exact while a debugger is attached.
#include "gdb/api.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/api.h"
#include "app/cpu-block.h"
#include "app/cpu-core.h"
#include "app/memmap.h"
#include "app/pause.h"
#include "app/stop.h"
#include "gdb/link.h"
#include "gen/memory.h"
#include "platform/signals.h"
#include "platform/socket.h"
#include "spu/direct-x.h"

constexpr const char* LOG_SOURCE = "src/gdb/api";

LogChannel logGDB;

namespace {

constexpr int MAX_BREAKPOINTS = 64;
constexpr int MAX_WATCHES = 64;
// How long a paused machine waits on its sockets between looks at the host,
// and how many busy rounds may pass without one.
constexpr int PAUSE_WAIT_MS = 10;
constexpr int BUSY_ROUNDS_PER_SERVICE = 8;
// Signal numbers as the protocol knows them, whatever the host's are.
enum GdbSignal : int {
    SIGNAL_INT = 2,
    SIGNAL_ILL = 4,
    SIGNAL_TRAP = 5,
    SIGNAL_ABRT = 6,
    SIGNAL_FPE = 8,
    SIGNAL_KILL = 9,
    SIGNAL_BUS = 10,
    SIGNAL_SEGV = 11,
};
// Memory bytes of one reply: their hex digits fill a packet.
constexpr uint32_t MAX_TRANSFER = (RSP_PACKET_SIZE - 8) / 2;

// gdb's MIPS register numbers: r0-r31, then these, then f0-f31, fsr and fir
// (reported as zeros: the machine has no floating-point unit), then slots
// gdb knows by number only.
enum GdbRegister : uint32_t {
    REG_SR = 32,
    REG_LO = 33,
    REG_HI = 34,
    REG_BAD = 35,
    REG_CAUSE = 36,
    REG_PC = 37,
    REG_CORE_COUNT = 38,
    REG_NAMED_COUNT = 72, // up to fir: the registers of a 'g' reply
    REG_COUNT = 90,
};
constexpr uint32_t CP0_BADVADDR = 8;

constexpr uint32_t SCRATCHPAD_BASE = 0x1F800000;
constexpr uint32_t SCRATCHPAD_END = 0x1F800400;
constexpr uint32_t IO_END = 0x1F804000;
constexpr uint32_t IO_REGISTERS = 0x1000;

enum GdbState : int {
    GDB_WAITING,  // paused, no debugger yet
    GDB_PAUSED,   // paused, a debugger attached
    GDB_RUNNING,  // running checked, a debugger attached
    GDB_STEPPING, // running one instruction
    GDB_DETACHED, // running on the run loop's path, no debugger
};

// The Z / z types that name watchpoints.
enum WatchKind : int { WATCH_WRITE = 2, WATCH_READ = 3, WATCH_ACCESS = 4 };

// One watched range inside one region; a watchpoint spanning regions has
// one per region, all with the range gdb gave.
struct Watch {
    WatchKind kind;
    uint32_t address;
    uint32_t length;
    const uint8_t* host;
    uint32_t origin;
    uint32_t originLength;
};

struct ps1GDB {
    int listener;
    int connection;
    GdbState state;
    // The first instruction after a resume runs without the stop checks: the
    // machine leaves the breakpoint it stood on.
    bool resumed;
    bool resynchronise;
    bool killed;
    bool broken; // a reply could not be sent
    uint32_t pendingEnd; // the run ends with this code once the debugger resumes
    int pendingSignal;
    char stopReply[64];
    char watchReply[64];
    int breakpointCount;
    uint32_t breakpoints[MAX_BREAKPOINTS];
    int watchCount;
    Watch watches[MAX_WATCHES];
    RspLink link;
};

ps1GDB* gdb = nullptr;

// Thrown by the watch hook out of the access it caught: the instruction is
// abandoned, and the CPU goes back to its state before it.
struct WatchHit {};

// ---- text helpers

constexpr char HEX[] = "0123456789abcdef";

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A hexadecimal number of 1 to 16 digits at text; text moves past it.
bool parseHex(const char*& text, uint64_t* value)
{
    uint64_t result = 0;
    int digits = 0;
    for (int d; (d = hexDigit(*text)) >= 0; text++) {
        if (++digits > 16)
            return false;
        result = result << 4 | static_cast<uint64_t>(d);
    }
    *value = result;
    return digits > 0;
}

// A 32-bit address as gdb sends it: plain or sign-extended to 64 bits.
bool parseAddress(const char*& text, uint32_t* address)
{
    uint64_t value;
    if (!parseHex(text, &value))
        return false;
    bool signExtended = (value >> 32) == 0xFFFFFFFFu && (value & 0x80000000u);
    if ((value >> 32) != 0 && !signExtended)
        return false;
    *address = static_cast<uint32_t>(value);
    return true;
}

bool parseLength(const char*& text, uint32_t* length)
{
    uint64_t value;
    if (!parseHex(text, &value) || value > 0xFFFFFFFFu)
        return false;
    *length = static_cast<uint32_t>(value);
    return true;
}

bool expect(const char*& text, char c)
{
    if (*text != c)
        return false;
    text++;
    return true;
}

// "addr,length" followed by the character end.
bool parseRange(const char*& text, uint32_t* address, uint32_t* length, char end)
{
    return parseAddress(text, address) && expect(text, ',') && parseLength(text, length) && expect(text, end);
}

char* putHexByte(char* out, uint8_t value)
{
    *out++ = HEX[value >> 4];
    *out++ = HEX[value & 15];
    return out;
}

// A register's value in the target's byte order, little-endian.
char* putHexWord(char* out, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out = putHexByte(out, static_cast<uint8_t>(value >> (8 * i)));
    return out;
}

bool readHexBytes(const char* text, uint8_t* out, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        int high = hexDigit(text[2 * i]);
        int low = high < 0 ? -1 : hexDigit(text[2 * i + 1]);
        if (low < 0)
            return false;
        out[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

bool readHexWord(const char* text, uint32_t* value)
{
    uint8_t bytes[4];
    if (!readHexBytes(text, bytes, 4))
        return false;
    *value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return true;
}

// A reply that cannot be sent (the debugger stopped reading or went away)
// ends the session at the next look at the connection.
void reply(const char* text)
{
    if (!gdb->broken && !rspSendText(gdb->link, text)) {
        LOG_PRINT(logGDB, "reply could not be sent: the debugger is dropped");
        gdb->broken = true;
    }
}

void replyError(int code)
{
    char text[8];
    snprintf(text, sizeof text, "E%02x", code & 0xFF);
    reply(text);
}

constexpr int ERROR_SYNTAX = 0x01;
constexpr int ERROR_MEMORY = 0x0E;
constexpr int ERROR_FULL = 0x1C;
constexpr int ERROR_REGISTER = 0x16;

// ---- registers

uint32_t* registerSlot(uint32_t number)
{
    if (number < 32)
        return &cpu->gpr[number];
    switch (number) {
    case REG_SR: return &cpu->cp0[CP0_SR];
    case REG_LO: return &cpu->lo;
    case REG_HI: return &cpu->hi;
    case REG_BAD: return &cpu->cp0[CP0_BADVADDR];
    case REG_CAUSE: return &cpu->cp0[CP0_CAUSE];
    case REG_PC: return &cpu->pc;
    default: return nullptr;
    }
}

uint32_t registerValue(uint32_t number)
{
    const uint32_t* slot = registerSlot(number);
    return slot ? *slot : 0;
}

// r0 stays 0, and the floating-point slots take any value and keep none.
void setRegister(uint32_t number, uint32_t value)
{
    uint32_t* slot = registerSlot(number);
    if (slot && number != 0)
        *slot = value;
}

// ---- memory as the debugger sees it

enum MemoryKind : int {
    MEMORY_NONE,     // nothing the CPU could reach with a load or store
    MEMORY_PLAIN,    // RAM, its mirrors, scratchpad, BIOS, expansion ROM
    MEMORY_REGISTER, // the I/O registers: only one at a time, on request
};

// KSEG0 and KSEG1 reach the device registers (not the scratchpad) at the
// offsets they have in the I/O page.
bool isRegisterAlias(uint32_t address)
{
    uint32_t segment = address >> 29;
    uint32_t physical = address & 0x1FFFFFFF;
    return (segment == 4 || segment == 5) && physical >= SCRATCHPAD_BASE + IO_REGISTERS && physical < IO_END;
}

// What lies at address, and how many bytes of the same kind follow it there.
MemoryKind memoryAt(uint32_t address, uint32_t* span)
{
    if (isRegisterAlias(address)) {
        *span = IO_END - (address & 0x1FFFFFFF);
        return MEMORY_REGISTER;
    }
    if (address >= SCRATCHPAD_BASE && address < IO_END) {
        bool scratch = address < SCRATCHPAD_END;
        *span = (scratch ? SCRATCHPAD_END : IO_END) - address;
        return scratch ? MEMORY_PLAIN : MEMORY_REGISTER;
    }
    if ((address >> 19) == (SCRATCHPAD_BASE >> 19) || !mapGT[address >> 19])
        return MEMORY_NONE;
    *span = MAP_PAGE_SIZE - (address & (MAP_PAGE_SIZE - 1));
    return MEMORY_PLAIN;
}

// The host bytes behind an address as a watch compares them: an alias of a
// register is the register itself.
const uint8_t* watchedBytes(uint32_t address)
{
    return mapPointer(isRegisterAlias(address) ? address & 0x1FFFFFFF : address);
}

// One register read or written as the CPU would: an installed handler of
// exactly the width asked, at an address aligned to it. A device that stops
// the machine on the access makes it fail instead.
bool registerWidth(uint32_t address, uint32_t length)
{
    return (length == 1 || length == 2 || length == 4) && (address & (length - 1)) == 0;
}

bool readRegisterAt(uint32_t address, uint32_t length, uint32_t* value)
{
    if (!registerWidth(address, length))
        return false;
    uint32_t offset = address & (IO_SLOTS - 1);
    IoReadHandler handler = length == 1 ? ioRD08[offset] : length == 2 ? ioRD16[offset] : ioRD32[offset];
    if (handler == ioNullRD)
        return false;
    try {
        *value = handler(offset);
    } catch (const MachineStop&) {
        return false;
    }
    return true;
}

bool writeRegisterAt(uint32_t address, uint32_t length, uint32_t value)
{
    if (!registerWidth(address, length))
        return false;
    uint32_t offset = address & (IO_SLOTS - 1);
    IoWriteHandler handler = length == 1 ? ioWR08[offset] : length == 2 ? ioWR16[offset] : ioWR32[offset];
    if (handler == ioNullWR)
        return false;
    try {
        handler(offset, value);
    } catch (const MachineStop&) {
        return false;
    }
    return true;
}

// Reads plain memory from address on, up to length bytes, stopping at the
// first byte that is not plain memory; the bytes read.
uint32_t readPlain(uint32_t address, uint8_t* out, uint32_t length)
{
    uint32_t done = 0;
    while (done < length) {
        uint32_t span = 0;
        if (memoryAt(address + done, &span) != MEMORY_PLAIN)
            break;
        uint32_t n = span < length - done ? span : length - done;
        memcpy(out + done, mapPointer(address + done), n);
        done += n;
    }
    return done;
}

bool allPlain(uint32_t address, uint32_t length)
{
    uint32_t done = 0;
    while (done < length) {
        uint32_t span = 0;
        if (memoryAt(address + done, &span) != MEMORY_PLAIN)
            return false;
        done += span < length - done ? span : length - done;
    }
    return true;
}

// Writes are all or nothing: every byte plain memory, or one register.
bool writeMemory(uint32_t address, const uint8_t* bytes, uint32_t length)
{
    if (length == 0)
        return true;
    uint32_t span = 0;
    if (memoryAt(address, &span) == MEMORY_REGISTER) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < length && i < 4; i++)
            value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
        return writeRegisterAt(address, length, value);
    }
    if (!allPlain(address, length))
        return false;
    uint32_t done = 0;
    while (done < length) {
        memoryAt(address + done, &span);
        uint32_t n = span < length - done ? span : length - done;
        memcpy(mapPointer(address + done), bytes + done, n);
        done += n;
    }
    cpuCodeWritten(address, length);
    return true;
}

// ---- breakpoints and watchpoints

bool isBreakpoint(uint32_t address)
{
    for (int i = 0; i < gdb->breakpointCount; i++)
        if (gdb->breakpoints[i] == address)
            return true;
    return false;
}

bool addBreakpoint(uint32_t address)
{
    if (isBreakpoint(address))
        return true;
    if (gdb->breakpointCount >= MAX_BREAKPOINTS)
        return false;
    gdb->breakpoints[gdb->breakpointCount++] = address;
    return true;
}

void removeBreakpoint(uint32_t address)
{
    for (int i = 0; i < gdb->breakpointCount; i++)
        if (gdb->breakpoints[i] == address) {
            gdb->breakpoints[i] = gdb->breakpoints[--gdb->breakpointCount];
            return;
        }
}

const char* watchName(WatchKind kind)
{
    return kind == WATCH_WRITE ? "watch" : kind == WATCH_READ ? "rwatch" : "awatch";
}

// The hook of the memory map's routed path while anything is watched.
void watchCheck(uint32_t address, uint32_t size, bool write)
{
    const uint8_t* host = watchedBytes(address);
    if (!host)
        return;
    for (int i = 0; i < gdb->watchCount; i++) {
        const Watch& watch = gdb->watches[i];
        bool kindMatches = watch.kind == WATCH_ACCESS || (watch.kind == WATCH_WRITE) == write;
        if (!kindMatches || host >= watch.host + watch.length || host + size <= watch.host)
            continue;
        uint32_t into = host > watch.host ? static_cast<uint32_t>(host - watch.host) : 0;
        snprintf(gdb->watchReply, sizeof gdb->watchReply, "T%02x%s:%08x;", SIGNAL_TRAP, watchName(watch.kind),
            watch.address + into);
        throw WatchHit {};
    }
}

// Puts every watched RAM or BIOS page on the routed path.
void applyWatches()
{
    mapWatchSet(gdb->watchCount > 0 ? watchCheck : nullptr);
    for (int i = 0; i < gdb->watchCount; i++) {
        const Watch& watch = gdb->watches[i];
        mapWatchDivert(watch.host, watch.kind != WATCH_WRITE, watch.kind != WATCH_READ);
    }
}

bool addWatch(WatchKind kind, uint32_t address, uint32_t length)
{
    int first = gdb->watchCount;
    uint32_t done = 0;
    while (done < length) {
        uint32_t span = 0;
        if (memoryAt(address + done, &span) == MEMORY_NONE || gdb->watchCount >= MAX_WATCHES) {
            gdb->watchCount = first;
            return false;
        }
        uint32_t n = span < length - done ? span : length - done;
        gdb->watches[gdb->watchCount++] = { kind, address + done, n, watchedBytes(address + done), address, length };
        done += n;
    }
    applyWatches();
    return true;
}

void removeWatch(WatchKind kind, uint32_t address, uint32_t length)
{
    int kept = 0;
    for (int i = 0; i < gdb->watchCount; i++) {
        const Watch& watch = gdb->watches[i];
        if (watch.kind != kind || watch.origin != address || watch.originLength != length)
            gdb->watches[kept++] = watch;
    }
    gdb->watchCount = kept;
    applyWatches();
}

void clearPoints()
{
    gdb->breakpointCount = 0;
    gdb->watchCount = 0;
    mapWatchSet(nullptr);
}

// ---- stops

void pauseWith(const char* stopReply)
{
    gdb->state = GDB_PAUSED;
    gdb->resynchronise = true;
    snprintf(gdb->stopReply, sizeof gdb->stopReply, "%s", stopReply);
    LOG_PRINT(logGDB, "stop %s at %08X", stopReply, cpu->pc);
    reply(stopReply);
}

void pauseWithSignal(int signal)
{
    char text[8];
    snprintf(text, sizeof text, "T%02x", signal);
    pauseWith(text);
}

// The signal of a STOP_ERROR: a guest exception nobody handles by its code,
// an I/O register no device serves as the bus error it is to the program,
// any other state the machine does not handle as an abort.
int faultSignal()
{
    switch (machineFaultException()) {
    case EXC_ADDRESS_LOAD:
    case EXC_ADDRESS_STORE: return SIGNAL_BUS;
    case EXC_BUS_FETCH:
    case EXC_BUS_DATA: return SIGNAL_SEGV;
    case EXC_BREAK: return SIGNAL_TRAP;
    case EXC_RESERVED:
    case EXC_COPROCESSOR: return SIGNAL_ILL;
    case EXC_OVERFLOW: return SIGNAL_FPE;
    default: break;
    }
    bool hasAddress = false;
    uint32_t address = 0;
    return machineFaultCause(&hasAddress, &address) ? SIGNAL_SEGV : SIGNAL_ABRT;
}

uint32_t fetchWord(uint32_t address)
{
    const uint8_t* at = mapPointer(address & ~3u);
    uint32_t word = 0;
    if (at)
        memcpy(&word, at, sizeof word);
    return word;
}

// Branches and jumps, whose delay slot runs in the same step.
bool hasDelaySlot(uint32_t word)
{
    uint32_t op = word >> 26;
    if (op == 0) {
        uint32_t funct = word & 0x3F;
        return funct == 8 || funct == 9;
    }
    if (op == 1) {
        uint32_t rt = (word >> 16) & 31;
        return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    }
    return op >= 2 && op <= 7;
}

// Before an instruction runs: a breakpoint on it, or on the delay slot that
// runs with it, stops the machine first.
bool stopBefore(uint32_t pc)
{
    if (gdb->breakpointCount == 0)
        return false;
    if (!isBreakpoint(pc) && !(isBreakpoint(pc + 4) && hasDelaySlot(fetchWord(pc))))
        return false;
    pauseWithSignal(SIGNAL_TRAP);
    return true;
}

// ---- connections

void closeConnection()
{
    if (gdb->connection == SOCKET_NONE)
        return;
    platformSocketClose(gdb->connection);
    gdb->connection = SOCKET_NONE;
    LOG_PRINT(logGDB, "debugger connection closed");
}

// The debugger has gone: its points go with it and the machine runs on.
void detach()
{
    clearPoints();
    closeConnection();
    gdb->state = GDB_DETACHED;
    gdb->resynchronise = true;
}

// Takes a waiting connection as the debugger, or refuses it while one is
// attached.
void acceptWaiting()
{
    if (gdb->listener == SOCKET_NONE)
        return;
    for (int incoming; (incoming = platformSocketAccept(gdb->listener)) != SOCKET_NONE;) {
        if (gdb->connection != SOCKET_NONE) {
            LOG_PRINT(logGDB, "second debugger connection refused");
            platformSocketClose(incoming);
            continue;
        }
        gdbAttach(incoming);
    }
}

// The debugger learns how the run ended when it waits for the machine.
uint32_t endRun(uint32_t code)
{
    if (gdb->connection != SOCKET_NONE && (gdb->state == GDB_RUNNING || gdb->state == GDB_STEPPING)) {
        char text[8];
        if (code == STOP_EXIT)
            snprintf(text, sizeof text, "W%02x", machineExitValue() & 0xFF);
        else
            snprintf(text, sizeof text, "X%02x", gdb->pendingEnd ? gdb->pendingSignal : SIGNAL_KILL);
        reply(text);
    }
    LOG_PRINT(logGDB, "run ends with code %X", code);
    clearPoints();
    closeConnection();
    gdb->state = GDB_DETACHED;
    return code;
}

// ---- packets

using PacketHandler = GdbAction (*)(const char* text, size_t length);

GdbAction onStopReason(const char*, size_t)
{
    reply(gdb->stopReply);
    return GDB_ACTION_NONE;
}

GdbAction onReadRegisters(const char*, size_t)
{
    char text[REG_NAMED_COUNT * 8 + 1];
    char* out = text;
    for (uint32_t n = 0; n < REG_NAMED_COUNT; n++)
        out = putHexWord(out, registerValue(n));
    *out = '\0';
    reply(text);
    return GDB_ACTION_NONE;
}

GdbAction onWriteRegisters(const char* text, size_t length)
{
    size_t digits = length - 1;
    if (digits % 8 != 0 || digits / 8 > REG_COUNT) {
        replyError(ERROR_SYNTAX);
        return GDB_ACTION_NONE;
    }
    uint32_t values[REG_COUNT];
    uint32_t count = static_cast<uint32_t>(digits / 8);
    for (uint32_t n = 0; n < count; n++)
        if (!readHexWord(text + 1 + 8 * n, &values[n])) {
            replyError(ERROR_SYNTAX);
            return GDB_ACTION_NONE;
        }
    for (uint32_t n = 0; n < count && n < REG_CORE_COUNT; n++)
        setRegister(n, values[n]);
    reply("OK");
    return GDB_ACTION_NONE;
}

GdbAction onReadRegister(const char* text, size_t)
{
    const char* at = text + 1;
    uint64_t number;
    if (!parseHex(at, &number) || *at != '\0' || number >= REG_COUNT) {
        replyError(ERROR_REGISTER);
        return GDB_ACTION_NONE;
    }
    if (number >= REG_NAMED_COUNT) {
        reply("xxxxxxxx");
        return GDB_ACTION_NONE;
    }
    char hex[9];
    *putHexWord(hex, registerValue(static_cast<uint32_t>(number))) = '\0';
    reply(hex);
    return GDB_ACTION_NONE;
}

GdbAction onWriteRegister(const char* text, size_t)
{
    const char* at = text + 1;
    uint64_t number;
    uint32_t value;
    if (!parseHex(at, &number) || !expect(at, '=') || strlen(at) != 8 || !readHexWord(at, &value) ||
        number >= REG_COUNT) {
        replyError(ERROR_REGISTER);
        return GDB_ACTION_NONE;
    }
    setRegister(static_cast<uint32_t>(number), value);
    reply("OK");
    return GDB_ACTION_NONE;
}

// A read over plain memory may come back shorter than asked where the
// plain memory ends; a register is read only when asked for alone.
GdbAction onReadMemory(const char* text, size_t)
{
    const char* at = text + 1;
    uint32_t address, length;
    if (!parseRange(at, &address, &length, '\0')) {
        replyError(ERROR_SYNTAX);
        return GDB_ACTION_NONE;
    }
    if (length > MAX_TRANSFER)
        length = MAX_TRANSFER;
    uint8_t bytes[MAX_TRANSFER];
    uint32_t done = 0;
    uint32_t span = 0;
    if (memoryAt(address, &span) == MEMORY_REGISTER) {
        uint32_t value = 0;
        if (readRegisterAt(address, length, &value)) {
            done = length;
            for (uint32_t i = 0; i < length; i++)
                bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        }
    } else {
        done = readPlain(address, bytes, length);
    }
    if (done == 0 && length > 0) {
        replyError(ERROR_MEMORY);
        return GDB_ACTION_NONE;
    }
    char hex[2 * MAX_TRANSFER + 1];
    char* out = hex;
    for (uint32_t i = 0; i < done; i++)
        out = putHexByte(out, bytes[i]);
    *out = '\0';
    reply(hex);
    return GDB_ACTION_NONE;
}

GdbAction finishWrite(uint32_t address, const uint8_t* bytes, uint32_t length)
{
    if (writeMemory(address, bytes, length))
        reply("OK");
    else
        replyError(ERROR_MEMORY);
    return GDB_ACTION_NONE;
}

GdbAction onWriteMemoryHex(const char* text, size_t length)
{
    const char* at = text + 1;
    uint32_t address, count;
    if (!parseRange(at, &address, &count, ':') || count > MAX_TRANSFER ||
        static_cast<size_t>(text + length - at) != 2 * static_cast<size_t>(count)) {
        replyError(ERROR_SYNTAX);
        return GDB_ACTION_NONE;
    }
    uint8_t bytes[MAX_TRANSFER];
    if (!readHexBytes(at, bytes, count)) {
        replyError(ERROR_SYNTAX);
        return GDB_ACTION_NONE;
    }
    return finishWrite(address, bytes, count);
}

GdbAction onWriteMemoryBinary(const char* text, size_t length)
{
    const char* at = text + 1;
    uint32_t address, count;
    if (!parseRange(at, &address, &count, ':') || static_cast<size_t>(text + length - at) != count) {
        replyError(ERROR_SYNTAX);
        return GDB_ACTION_NONE;
    }
    return finishWrite(address, reinterpret_cast<const uint8_t*>(at), count);
}

// "c" / "s" with an optional address to resume at; "C" / "S" carry a signal
// first, which this machine has no use for.
GdbAction resume(const char* at, GdbState state)
{
    if (*at != '\0') {
        uint32_t address;
        if (!parseAddress(at, &address) || *at != '\0') {
            replyError(ERROR_SYNTAX);
            return GDB_ACTION_NONE;
        }
        cpu->pc = address;
    }
    gdb->state = state;
    gdb->resumed = true;
    gdb->resynchronise = true;
    LOG_PRINT(logGDB, "%s at %08X", state == GDB_STEPPING ? "step" : "continue", cpu->pc);
    return GDB_ACTION_RESUME;
}

const char* skipSignal(const char* text)
{
    const char* at = text + 1;
    uint64_t signal;
    if (!parseHex(at, &signal))
        return nullptr;
    if (*at == ';')
        at++;
    else if (*at != '\0')
        return nullptr;
    return at;
}

GdbAction onContinue(const char* text, size_t) { return resume(text + 1, GDB_RUNNING); }
GdbAction onStep(const char* text, size_t) { return resume(text + 1, GDB_STEPPING); }

GdbAction onContinueSignal(const char* text, size_t)
{
    const char* at = skipSignal(text);
    if (!at) {
        replyError(ERROR_SYNTAX);
        return GDB_ACTION_NONE;
    }
    return resume(at, text[0] == 'C' ? GDB_RUNNING : GDB_STEPPING);
}

// "Z" / "z" type,address,kind-or-length.
GdbAction onPoint(const char* text, size_t)
{
    bool insert = text[0] == 'Z';
    const char* at = text + 1;
    int type = hexDigit(*at++);
    uint32_t address, length;
    if (type < 0 || !expect(at, ',') || !parseAddress(at, &address) || !expect(at, ',') ||
        !parseLength(at, &length) || (*at != '\0' && *at != ';')) {
        replyError(ERROR_SYNTAX);
        return GDB_ACTION_NONE;
    }
    if (type > WATCH_ACCESS) {
        reply("");
        return GDB_ACTION_NONE;
    }
    bool done = true;
    if (type <= 1) {
        if (insert)
            done = addBreakpoint(address);
        else
            removeBreakpoint(address);
    } else if (insert) {
        done = length > 0 && addWatch(static_cast<WatchKind>(type), address, length);
    } else {
        removeWatch(static_cast<WatchKind>(type), address, length);
    }
    if (done)
        reply("OK");
    else
        replyError(ERROR_FULL);
    LOG_PRINT(logGDB, "%c%d %08X,%X %s", text[0], type, address, length, done ? "OK" : "refused");
    return GDB_ACTION_NONE;
}

GdbAction onKill(const char*, size_t) { return GDB_ACTION_KILL; }

GdbAction onDetach(const char*, size_t)
{
    reply("OK");
    return GDB_ACTION_DETACH;
}

GdbAction onThread(const char*, size_t)
{
    reply("OK");
    return GDB_ACTION_NONE;
}

GdbAction onSupported(const char*, size_t)
{
    char text[64];
    snprintf(text, sizeof text, "PacketSize=%zx;QStartNoAckMode+", RSP_PACKET_SIZE);
    reply(text);
    return GDB_ACTION_NONE;
}

GdbAction onNoAckMode(const char*, size_t)
{
    reply("OK");
    gdb->link.noAck = true;
    return GDB_ACTION_NONE;
}

GdbAction onAttached(const char*, size_t)
{
    reply("1");
    return GDB_ACTION_NONE;
}

struct NamedPacket {
    const char* name; // the packet's name up to its first ':' or its end
    PacketHandler handler;
};

const NamedPacket NAMED_PACKETS[] = {
    { "qSupported", onSupported },
    { "QStartNoAckMode", onNoAckMode },
    { "qAttached", onAttached },
};

GdbAction onNamed(const char* text, size_t length)
{
    size_t nameLength = strcspn(text, ":");
    for (const NamedPacket& packet : NAMED_PACKETS)
        if (strlen(packet.name) == nameLength && strncmp(packet.name, text, nameLength) == 0)
            return packet.handler(text, length);
    reply("");
    return GDB_ACTION_NONE;
}

struct PacketKind {
    char first;
    PacketHandler handler;
};

const PacketKind PACKETS[] = {
    { '?', onStopReason },
    { 'g', onReadRegisters },
    { 'G', onWriteRegisters },
    { 'p', onReadRegister },
    { 'P', onWriteRegister },
    { 'm', onReadMemory },
    { 'M', onWriteMemoryHex },
    { 'X', onWriteMemoryBinary },
    { 'c', onContinue },
    { 's', onStep },
    { 'C', onContinueSignal },
    { 'S', onContinueSignal },
    { 'Z', onPoint },
    { 'z', onPoint },
    { 'k', onKill },
    { 'D', onDetach },
    { 'H', onThread },
    { 'q', onNamed },
    { 'Q', onNamed },
};

GdbAction handlePacket(const RspLink& link)
{
    if (link.tooLong) {
        LOG_PRINT(logGDB, "packet longer than %zu bytes refused", RSP_PACKET_SIZE);
        replyError(ERROR_SYNTAX);
        return GDB_ACTION_NONE;
    }
    if (link.length > 0) {
        for (const PacketKind& kind : PACKETS)
            if (kind.first == link.data[0])
                return kind.handler(link.data, link.length);
    }
    reply("");
    return GDB_ACTION_NONE;
}

// ---- run control

// Waits on the listener and the connection, up to timeoutMs; true when
// either can be read.
bool waitSockets(int timeoutMs)
{
    int sockets[2] = { gdb->listener, gdb->connection };
    bool ready[2];
    return platformSocketWait(sockets, ready, 2, timeoutMs);
}

// After the debugger's packets: the run ends when it killed the machine, or
// when it resumed or left a machine whose fault it was shown.
uint32_t afterPackets()
{
    if (gdb->killed)
        return endRun(STOP_KILL);
    bool paused = gdb->state == GDB_PAUSED || gdb->state == GDB_WAITING;
    if (!paused && gdb->pendingEnd)
        return endRun(gdb->pendingEnd);
    return 0;
}

// A paused machine: time stands still while the debugger looks. The host is
// served whenever the debugger is quiet, and every few rounds while it is
// busy: the window keeps answering, Escape, closing it or a signal still end
// the run.
uint32_t holdPaused()
{
    int busyRounds = 0;
    while (gdb->state == GDB_PAUSED || gdb->state == GDB_WAITING) {
        bool arrived = waitSockets(PAUSE_WAIT_MS);
        acceptWaiting();
        if (gdb->connection != SOCKET_NONE)
            gdbPoll();
        if (uint32_t code = afterPackets())
            return code;
        if (platformSignalCaught())
            return endRun(STOP_SIGNAL);
        if (!arrived || ++busyRounds >= BUSY_ROUNDS_PER_SERVICE) {
            busyRounds = 0;
            if (pauseService())
                return endRun(STOP_ESCAPE);
        }
    }
    return 0;
}

uint32_t servePaused()
{
    dsxHold(true);
    uint32_t code = holdPaused();
    dsxHold(false);
    return code;
}

// A guest fault is shown to the debugger before it ends the run; any other
// stop ends it at once.
uint32_t stoppedRunning(const MachineStop& stop)
{
    if (stop.code != STOP_ERROR)
        return endRun(stop.code);
    gdb->pendingEnd = stop.code;
    gdb->pendingSignal = faultSignal();
    LOG_PRINT(logGDB, "run would end at %08X: signal %d", cpu->pc, gdb->pendingSignal);
    pauseWithSignal(gdb->pendingSignal);
    return 0;
}

// What arrived while running (the interrupt byte, a second connection, the
// debugger leaving), looked at once per slice without waiting.
void serveRunning()
{
    acceptWaiting();
    if (gdb->connection != SOCKET_NONE)
        gdbPoll();
}

// The checked run: instruction by instruction, each first tested against the
// breakpoints; while anything is watched the CPU's state before each
// instruction is kept for the watch that abandons it.
uint32_t runChecked(int budget)
{
    serveRunning();
    if (uint32_t code = afterPackets())
        return code;
    if (gdb->state != GDB_RUNNING && gdb->state != GDB_STEPPING)
        return 0;
    ps1CPU before = *cpu;
    try {
        int64_t left = budget;
        while (left > 0) {
            if (!gdb->resumed && stopBefore(cpu->pc))
                return 0;
            gdb->resumed = false;
            if (gdb->watchCount > 0)
                before = *cpu;
            left -= runStep();
            if (gdb->state == GDB_STEPPING) {
                pauseWithSignal(SIGNAL_TRAP);
                return 0;
            }
        }
    } catch (const WatchHit&) {
        *cpu = before;
        pauseWith(gdb->watchReply);
    } catch (const MachineStop& stop) {
        return stoppedRunning(stop);
    }
    return 0;
}

}

int gdbCreate()
{
    logOpen(logGDB, "ps1/gdb.log");
    gdb = static_cast<ps1GDB*>(memAlloc(sizeof(ps1GDB)));
    LOG_NEW(gdb);
    memset(gdb, 0, sizeof *gdb);
    gdb->listener = SOCKET_NONE;
    gdb->connection = SOCKET_NONE;
    gdb->state = GDB_WAITING;
    snprintf(gdb->stopReply, sizeof gdb->stopReply, "S%02x", SIGNAL_TRAP);
    return 0;
}

void gdbDestroy(uint32_t code)
{
    if (!gdb)
        return;
    if (gdb->connection != SOCKET_NONE)
        endRun(code);
    platformSocketClose(gdb->listener);
    LOG_DEL(gdb);
    memFree(gdb);
    gdb = nullptr;
    logClose(logGDB);
}

bool gdbOpen(uint16_t port)
{
    gdbCreate();
    if (!gdbListen(port)) {
        fprintf(stderr, "launcher: cannot listen on 127.0.0.1:%u: %s\n", port, strerror(errno));
        gdbDestroy(0);
        return false;
    }
    fprintf(stderr, "gdb: waiting for a debugger on 127.0.0.1:%u\n", port);
    return true;
}

bool gdbListen(uint16_t port)
{
    gdb->listener = platformSocketListen(port);
    if (gdb->listener == SOCKET_NONE) {
        int reason = errno;
        LOG_PRINT(logGDB, "cannot listen on 127.0.0.1:%u: %s", port, strerror(reason));
        errno = reason;
        return false;
    }
    LOG_PRINT(logGDB, "waiting for a debugger on 127.0.0.1:%u", port);
    return true;
}

void gdbAttach(int connection)
{
    rspStart(gdb->link, connection);
    gdb->connection = connection;
    gdb->broken = false;
    if (gdb->state == GDB_DETACHED || gdb->state == GDB_WAITING) {
        gdb->state = GDB_PAUSED;
        gdb->resynchronise = true;
        snprintf(gdb->stopReply, sizeof gdb->stopReply, "S%02x", SIGNAL_TRAP);
    }
    LOG_PRINT(logGDB, "debugger attached at %08X", cpu->pc);
}

uint32_t gdbRunSlice(int budget)
{
    if (uint32_t code = afterPackets())
        return code;
    switch (gdb->state) {
    case GDB_WAITING:
    case GDB_PAUSED:
        return servePaused();
    case GDB_RUNNING:
    case GDB_STEPPING:
        return runChecked(budget);
    case GDB_DETACHED:
        acceptWaiting();
        return gdb->state == GDB_DETACHED ? runSlice(budget) : 0;
    }
    return 0;
}

bool gdbTakeResynchronise()
{
    bool resynchronise = gdb->resynchronise;
    gdb->resynchronise = false;
    return resynchronise;
}

GdbAction gdbPoll()
{
    if (gdb->broken) {
        detach();
        return GDB_ACTION_DETACH;
    }
    for (;;) {
        switch (rspPoll(gdb->link)) {
        case RSP_NONE:
            return GDB_ACTION_NONE;
        case RSP_CLOSED:
            LOG_PRINT(logGDB, "debugger disconnected");
            detach();
            return GDB_ACTION_DETACH;
        case RSP_INTERRUPT:
            if (gdb->state == GDB_RUNNING || gdb->state == GDB_STEPPING) {
                pauseWithSignal(SIGNAL_INT);
                return GDB_ACTION_STOP;
            }
            break;
        case RSP_PACKET:
            switch (GdbAction action = handlePacket(gdb->link)) {
            case GDB_ACTION_NONE:
                break;
            case GDB_ACTION_KILL:
                gdb->killed = true;
                return action;
            case GDB_ACTION_DETACH:
                detach();
                return action;
            default:
                return action;
            }
            break;
        }
    }
}
