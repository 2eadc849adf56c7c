// The BIOS call tracer: a jump that lands on one of the three BIOS entry
// points logs the function named by r9 with its arguments from r4-r7.
#include "app/cpu-trace.h"

#include <array>
#include <cstddef>
#include <cstdio>

#include "app/cpu-core.h"
#include "gen/log.h"

// Recognises a BIOS call by its masked program counter, then finds the function by number in a
// table laid out at compile time. traceCall takes both from the live CPU registers and writes a
// line to the log channel that traceOpen opens. traceServiceName does the same lookup for values
// its caller supplies and returns a short name without logging. Both rely on the same row tables,
// so a new entry in a call list serves them together.
constexpr const char* LOG_SOURCE = "src/app/cpu-trace";

LogChannel logTrace;

namespace {

// Drops the top three address bits, so 800000A0 and A00000A0 both match entry A0.
constexpr uint32_t PHYSICAL_MASK = 0x1FFFFFFF;
constexpr uint32_t ENTRY_A0 = 0xA0;
constexpr uint32_t ENTRY_B0 = 0xB0;
constexpr uint32_t ENTRY_C0 = 0xC0;
constexpr uint32_t FUNCTION_REG = 9;

// A known function: its line, printed with r4, r5, r6 and r7 as arguments
// (formats that name fewer leave the rest unused). A null text marks a
// function that is called too often to be worth a line.
struct TraceEntry {
    uint32_t number;
    const char* text;
};

// Tells three cases apart: a text to print, a silent function, and neither, which is a number no
// list names. The flag is needed because the last two both have a null text.
struct TraceRow {
    const char* text = nullptr;
    bool silent = false;
};

constexpr TraceEntry A0_CALLS[] = {
    { 0x13, "?setjmp" },
    { 0x17, "?strcmp( %08X, %08X )" },
    { 0x18, "?strncmp( %08X, %08X, %d )" },
    { 0x1B, "?strlen" },
    { 0x25, "?toupper" },
    { 0x28, "?bzero( %08X, %d )" },
    { 0x2A, "?memcpy( %08X, %08X, %d )" },
    { 0x2B, "?memset( %08X, %08X, %d )" },
    { 0x2F, "?rand" },
    { 0x33, "?malloc( %d )" },
    { 0x34, "?free( %d )" },
    { 0x39, "?InitHeap" },
    { 0x3F, "?printf( %08X, ... )" },
    { 0x44, "?FlushCache" },
    { 0x49, "?GPU_cw" },
    { 0x72, "?_96_remove" },
    { 0x78, "?_96_CdSeekL" },
    { 0x96, "?AddCDROMDevice" },
    { 0x97, "?AddMemCardDevice" },
    { 0x99, "?EnableKernelIORedirection" },
    { 0xA1, "?SystemError" },
    { 0xA2, "?EnqueueCdIntr" },
    { 0xA3, "?DequeueCdIntr" },
};

constexpr TraceEntry B0_CALLS[] = {
    { 0x00, "?SysMalloc" },
    { 0x07, "?DeliverEvent( %08X, %08X )" },
    { 0x08, "?OpenEvent( %08X, %08X, %08X, %08X )" },
    { 0x09, "?CloseEvent( %08X )" },
    { 0x0B, nullptr },
    { 0x0C, "?EnableEvent( %08X )" },
    { 0x12, "?InitPAD" },
    { 0x13, "?StartPAD" },
    { 0x15, "?PadInit( %08X )" },
    { 0x16, "?PadRead( %08X )" },
    { 0x17, nullptr },
    { 0x18, "?ResetEntryInt" },
    { 0x19, "?HookEntryInt" },
    { 0x3D, nullptr },
    { 0x3F, nullptr },
    { 0x47, "?AddDevice([%08X])" },
    { 0x56, "?GetC0Table" },
    { 0x57, "?GetB0Table" },
    { 0x5B, "?ChangeClearPAD( %d )" },
};

constexpr TraceEntry C0_CALLS[] = {
    { 0x00, "?InitRCnt" },
    { 0x01, "?InitException" },
    { 0x02, "?SysEnqIntRP" },
    { 0x03, "?SysDeqIntRP" },
    { 0x07, "?InstallExceptionHandler" },
    { 0x08, "?SysInitMemory" },
    { 0x0A, "?ChangeClearRCnt" },
    { 0x0C, "?InitDefInt" },
    { 0x12, "?InstallDevices" },
    { 0x1C, "?PatchAOTable" },
};

// One row per function number from first to last, so a call is one index.
template <uint32_t First, uint32_t Last, size_t N>
constexpr std::array<TraceRow, Last - First + 1> denseRows(const TraceEntry (&entries)[N])
{
    std::array<TraceRow, Last - First + 1> rows {};
    // The lists need no order, and a repeated number would take its last entry. A number outside
    // First to Last fails the build.
    for (const TraceEntry& entry : entries)
        rows[entry.number - First] = { entry.text, entry.text == nullptr };
    return rows;
}

// The first bound must equal the one given for this table in TRACE_POINTS, or every lookup is
// shifted. 0x13 to 0xA3 makes 145 rows.
constexpr auto A0_ROWS = denseRows<0x13, 0xA3>(A0_CALLS);
constexpr auto B0_ROWS = denseRows<0x00, 0x5B>(B0_CALLS);
constexpr auto C0_ROWS = denseRows<0x00, 0x1C>(C0_CALLS);

struct TracePoint {
    uint32_t first;
    const TraceRow* rows;
    uint32_t count;
    // Format for a number without a text; it takes that number as its one argument.
    const char* unknown;
};

// Indexed by (entry point - 0xA0) / 16.
constexpr TracePoint TRACE_POINTS[] = {
    { 0x13, A0_ROWS.data(), A0_ROWS.size(), "A0:%02X" },
    { 0x00, B0_ROWS.data(), B0_ROWS.size(), "B0:%02X" },
    { 0x00, C0_ROWS.data(), C0_ROWS.size(), "C0:%02X" },
};

}

int traceOpen() { return logOpen(logTrace, "ps1/cpu-trace.log"); }

// Gives an empty string when pc is no entry point. Otherwise the result is the label, followed by
// the bare name if there is one: A0 with 0x2A gives "A0:2A memcpy". Silent functions get the label
// alone, as in "B0:0B".
std::string traceServiceName(uint32_t pc, uint32_t number)
{
    uint32_t entry = pc & PHYSICAL_MASK;
    if (entry != ENTRY_A0 && entry != ENTRY_B0 && entry != ENTRY_C0)
        return "";
    // The test above leaves three possible values, which map to 0, 1 and 2: B0 gives 0x10 >> 4 =
    // 1.
    const TracePoint& point = TRACE_POINTS[(entry - ENTRY_A0) >> 4];
    char label[16];
    snprintf(label, sizeof label, point.unknown, number);
    std::string name = label;
    // A number below first wraps to a huge value, so the single test against count rejects both
    // ends: 5 - 0x13 is FFFFFFF2.
    uint32_t index = number - point.first;
    const char* text = index < point.count ? point.rows[index].text : nullptr;
    if (text) {
        std::string bare = text[0] == '?' ? text + 1 : text;
        // Cuts the argument part of the format. Without a bracket, find returns npos and substr
        // keeps the whole text.
        name += " " + bare.substr(0, bare.find('('));
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
    }
    return name;
}

// Must run while r9 and r4 to r7 still hold what the caller of the BIOS put there.
void traceCall()
{
    uint32_t entry = cpu->pc & PHYSICAL_MASK;
    if (entry != ENTRY_A0 && entry != ENTRY_B0 && entry != ENTRY_C0)
        return;
    const TracePoint& point = TRACE_POINTS[(entry - ENTRY_A0) >> 4];
    const uint32_t* r = cpu->gpr;
    uint32_t number = r[FUNCTION_REG];
    uint32_t index = number - point.first;
    if (index < point.count) {
        const TraceRow& row = point.rows[index];
        if (row.silent)
            return;
        if (row.text) {
            // The table text is itself the format, so an entry may use at most these four 32-bit
            // values, in this order.
            LOG_PRINT(logTrace, row.text, r[4], r[5], r[6], r[7]);
            return;
        }
    }
    // Reached by numbers outside the table and by gaps within it, so an unlisted call still leaves
    // its number in the log.
    LOG_PRINT(logTrace, point.unknown, number);
}
