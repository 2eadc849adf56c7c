// The program profiler: symbols from the ELF, a shadow call stack kept from
// the calls and returns the CPU executes, and a call tree of instruction
// counts written out at the end of the run.
#include "app/profile.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "app/api.h"
#include "app/cpu-core.h"
#include "app/cpu-trace.h"
#include "app/memmap.h"
#include "gen/log.h"

constexpr const char* LOG_SOURCE = "src/app/profile";

namespace {

constexpr uint32_t OP_SPECIAL = 0;
constexpr uint32_t OP_JAL = 3;
constexpr uint32_t FUNCT_JR = 8;
constexpr uint32_t FUNCT_JALR = 9;
constexpr uint32_t RA = 31;
constexpr uint32_t SP = 29;
constexpr uint32_t T1 = 9;
constexpr uint32_t PHYSICAL_MASK = 0x1FFFFFFF;
constexpr uint32_t EXCEPTION_VECTOR = 0x80;
constexpr uint32_t BOOT_EXCEPTION_VECTOR = 0x1FC00180;
constexpr size_t CHECKED_BYTES = 4096;
constexpr int TOP_FUNCTIONS = 40;
constexpr uint32_t NO_RETURN = 0xFFFFFFFF;

struct Symbol {
    uint32_t start;
    uint32_t size;
    std::string name;
};

// A node of the call tree: a function called along one path.
struct Node {
    int function;           // index into Profile::names
    int parent;
    uint64_t self = 0;      // instructions run in this node itself
    uint64_t calls = 0;
    std::map<int, int> children;
};

struct Frame {
    int node;
    uint32_t returnTo;      // the pc at which this frame returns
    uint32_t entrySp;       // sp when it was entered, which its return restores
    uint64_t enteredAt;     // the instruction count when it was entered
    // An exception taken between a jump and its target: the call or return
    // it was making, carried on when the exception returns.
    int resumeCall = 0;
    uint32_t resumeCallReturn = 0;
    int resumeReturn = 0;
};

struct Profile {
    bool active = false;
    std::vector<Symbol> symbols;      // sorted by start
    std::vector<std::string> names;   // functions, services and pseudo-frames by index
    std::map<std::string, int> nameIndex;
    std::vector<Node> nodes;
    std::vector<Frame> stack;
    std::vector<uint64_t> total;      // per function: instructions with it anywhere on the stack
    std::vector<int> onStack;         // per function: its frames on the stack now
    uint64_t instructions = 0;
    int pendingCall = 0;              // 1 at the step that runs a call's target (a jump runs its delay slot itself)
    uint32_t callReturn = NO_RETURN;
    int pendingReturn = 0;
    bool returnAgain = false;         // an exception ended that had put off a return to the same pc
};

Profile profile;

Node newNode(int function, int parent)
{
    Node node;
    node.function = function;
    node.parent = parent;
    return node;
}

int functionIndex(const std::string& name)
{
    auto found = profile.nameIndex.find(name);
    if (found != profile.nameIndex.end())
        return found->second;
    int index = static_cast<int>(profile.names.size());
    profile.names.push_back(name);
    profile.nameIndex[name] = index;
    profile.total.push_back(0);
    profile.onStack.push_back(0);
    return index;
}

const Symbol* symbolStartingAt(uint32_t pc)
{
    auto at = std::lower_bound(profile.symbols.begin(), profile.symbols.end(), pc,
        [](const Symbol& symbol, uint32_t address) { return symbol.start < address; });
    return at != profile.symbols.end() && at->start == pc ? &*at : nullptr;
}

void push(const std::string& name, uint32_t returnTo)
{
    int function = functionIndex(name);
    int parent = profile.stack.empty() ? 0 : profile.stack.back().node;
    Node& from = profile.nodes[static_cast<size_t>(parent)];
    auto child = from.children.find(function);
    int node;
    if (child == from.children.end()) {
        node = static_cast<int>(profile.nodes.size());
        profile.nodes[static_cast<size_t>(parent)].children[function] = node;
        profile.nodes.push_back(newNode(function, parent));
    } else {
        node = child->second;
    }
    profile.nodes[static_cast<size_t>(node)].calls++;
    profile.onStack[static_cast<size_t>(function)]++;
    Frame frame;
    frame.node = node;
    frame.returnTo = returnTo;
    frame.entrySp = cpu->gpr[SP];
    frame.enteredAt = profile.instructions;
    profile.stack.push_back(frame);
}

// A function's total counts the outermost of its frames only, so that
// recursion is not counted twice.
void pop()
{
    Frame frame = profile.stack.back();
    profile.stack.pop_back();
    if (frame.resumeCall) {
        profile.pendingCall = frame.resumeCall;
        profile.callReturn = frame.resumeCallReturn;
    }
    profile.returnAgain = frame.resumeReturn != 0;
    int function = profile.nodes[static_cast<size_t>(frame.node)].function;
    if (--profile.onStack[static_cast<size_t>(function)] == 0)
        profile.total[static_cast<size_t>(function)] += profile.instructions - frame.enteredAt;
}

// A jump to pc ends the frames that return there: a service and the call
// stub that jumped to it return together; of recursive calls from one place
// only the innermost, whose stack pointer is back where it began. A frame
// deeper down that returns here ends the frames above it too (longjmp).
void returnTo(uint32_t pc)
{
    uint32_t sp = cpu->gpr[SP];
    bool ended = false;
    while (profile.stack.size() > 1 && profile.stack.back().returnTo == pc && profile.stack.back().entrySp <= sp) {
        pop();
        ended = true;
    }
    if (ended) {
        if (profile.returnAgain) {
            profile.returnAgain = false;
            returnTo(pc);
        }
        return;
    }
    for (size_t depth = profile.stack.size(); depth > 1; depth--) {
        const Frame& frame = profile.stack[depth - 1];
        if (frame.returnTo == pc && frame.entrySp == sp) {
            while (profile.stack.size() >= depth)
                pop();
            return;
        }
    }
}

void enter(uint32_t pc)
{
    uint32_t physical = pc & PHYSICAL_MASK;
    if (physical == EXCEPTION_VECTOR || physical == BOOT_EXCEPTION_VECTOR) {
        push("(exception)", cpu->cp0[CP0_EPC]);
        Frame& frame = profile.stack.back();
        // Counted down once more by the step that returns to EPC.
        frame.resumeCall = profile.pendingCall == 1 ? 2 : 0;
        frame.resumeCallReturn = profile.callReturn;
        frame.resumeReturn = profile.pendingReturn == 1 ? 1 : 0;
        profile.pendingCall = profile.pendingReturn = 0;
        return;
    }
    if (traceEntry(pc)) {
        push(traceServiceName(pc, cpu->gpr[T1]), cpu->gpr[RA]);
        return;
    }
    if (profile.pendingCall == 1) {
        if (const Symbol* symbol = symbolStartingAt(pc))
            push(symbol->name, profile.callReturn);
    }
}

void watch(uint32_t word)
{
    uint32_t op = word >> 26;
    uint32_t funct = word & 0x3F;
    if (op == OP_JAL || (op == OP_SPECIAL && funct == FUNCT_JALR)) {
        profile.pendingCall = 2;
        profile.callReturn = cpu->pc + 8;
    } else if (op == OP_SPECIAL && funct == FUNCT_JR) {
        profile.pendingReturn = 2;
    }
}

std::string elfProblem(Elf* elf)
{
    GElf_Ehdr header;
    if (elf_kind(elf) != ELF_K_ELF || !gelf_getehdr(elf, &header))
        return "it is not an ELF file";
    if (header.e_machine != EM_MIPS || header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_ident[EI_CLASS] != ELFCLASS32)
        return "it is not a 32-bit little-endian MIPS ELF";
    return "";
}

void readSymbols(Elf* elf)
{
    for (Elf_Scn* section = elf_nextscn(elf, nullptr); section; section = elf_nextscn(elf, section)) {
        GElf_Shdr header;
        if (!gelf_getshdr(section, &header) || header.sh_type != SHT_SYMTAB)
            continue;
        Elf_Data* data = elf_getdata(section, nullptr);
        size_t count = header.sh_entsize ? header.sh_size / header.sh_entsize : 0;
        for (size_t i = 0; data && i < count; i++) {
            GElf_Sym symbol;
            if (!gelf_getsym(data, static_cast<int>(i), &symbol) || GELF_ST_TYPE(symbol.st_info) != STT_FUNC)
                continue;
            const char* name = elf_strptr(elf, header.sh_link, symbol.st_name);
            if (name && *name)
                profile.symbols.push_back({ static_cast<uint32_t>(symbol.st_value), static_cast<uint32_t>(symbol.st_size), name });
        }
    }
    std::sort(profile.symbols.begin(), profile.symbols.end(), [](const Symbol& a, const Symbol& b) { return a.start < b.start; });
}

// The first loadable segment's bytes must be in memory at its address.
std::string matchProblem(Elf* elf, int fd)
{
    size_t count = 0;
    if (elf_getphdrnum(elf, &count) != 0)
        return "it has no program headers";
    for (size_t i = 0; i < count; i++) {
        GElf_Phdr segment;
        if (!gelf_getphdr(elf, static_cast<int>(i), &segment) || segment.p_type != PT_LOAD || segment.p_filesz == 0)
            continue;
        size_t length = std::min<size_t>(segment.p_filesz, CHECKED_BYTES);
        std::vector<uint8_t> bytes(length);
        if (pread(fd, bytes.data(), length, static_cast<off_t>(segment.p_offset)) != static_cast<ssize_t>(length))
            return "its first segment cannot be read";
        uint32_t address = static_cast<uint32_t>(segment.p_vaddr);
        const uint8_t* memory = mapPointer(address);
        if (!memory || mapSpan(address) < length || memcmp(memory, bytes.data(), length) != 0) {
            char text[96];
            snprintf(text, sizeof text, "it does not match the program loaded (its code at %08X differs)", address);
            return text;
        }
        return "";
    }
    return "it has no loadable segment";
}

void refuse(const char* path, const std::string& why)
{
    fprintf(stderr, "launcher: --profile '%s': %s; the run goes on without a profile\n", path, why.c_str());
    LOG_PRINT(logPlugin, "profile: '%s': %s", path, why.c_str());
}

struct Row {
    int function;
    uint64_t self = 0;
    uint64_t calls = 0;
};

}

bool profileOpen(const char* path)
{
    profile = Profile {};
    elf_version(EV_CURRENT);
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        refuse(path, strerror(errno));
        return false;
    }
    Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
    std::string problem = elf ? elfProblem(elf) : "it is not an ELF file";
    if (problem.empty()) {
        readSymbols(elf);
        if (profile.symbols.empty())
            problem = "it has no function symbols";
    }
    if (problem.empty())
        problem = matchProblem(elf, fd);
    if (elf)
        elf_end(elf);
    close(fd);
    if (!problem.empty()) {
        refuse(path, problem);
        profile = Profile {};
        return false;
    }
    functionIndex("(all)");
    profile.nodes.push_back(newNode(0, -1));
    Frame bottom;
    bottom.node = 0;
    bottom.returnTo = NO_RETURN;
    bottom.entrySp = 0;
    bottom.enteredAt = 0;
    profile.stack.push_back(bottom);
    profile.onStack[0] = 1;
    profile.active = true;
    if (const Symbol* entry = symbolStartingAt(cpu->pc))
        push(entry->name, cpu->gpr[RA]);
    LOG_PRINT(logPlugin, "profile: %zu functions from '%s'", profile.symbols.size(), path);
    return true;
}

bool profileActive() { return profile.active; }

uint64_t profileInstructions() { return profile.instructions; }

void profileStep()
{
    uint32_t pc = cpu->pc;
    if (profile.pendingReturn > 0 && --profile.pendingReturn == 1)
        returnTo(pc);
    if (profile.pendingCall > 0)
        profile.pendingCall--;
    enter(pc);
    // A pc that cannot be fetched raises its exception in the step; no call
    // or return is looked for then.
    uint32_t word = 0;
    const uint8_t* page = mapGT[pc >> 19];
    if (cpuFetchable(pc, page))
        memcpy(&word, page + (pc & CPU_FETCH_MASK), sizeof word);
    watch(word);
    // A jump or branch runs its delay slot inside its own step: the slice
    // counts both, and both belong to the frame that runs them.
    // The instruction is counted before it runs: one that ends the run
    // (the kernel port's exit) leaves through an exception.
    size_t node = static_cast<size_t>(profile.stack.back().node);
    profile.instructions++;
    profile.nodes[node].self++;
    uint32_t before = cpu->slice;
    cpuStep();
    uint32_t slots = cpu->slice - before - 1;
    profile.instructions += slots;
    profile.nodes[node].self += slots;
}

std::string profileWrite(const std::string& directory)
{
    if (!profile.active)
        return "";
    while (profile.stack.size() > 1)
        pop();
    profile.total[0] = profile.instructions;
    std::vector<Row> rows(profile.names.size());
    for (size_t i = 0; i < rows.size(); i++)
        rows[i].function = static_cast<int>(i);
    for (const Node& node : profile.nodes) {
        rows[static_cast<size_t>(node.function)].self += node.self;
        rows[static_cast<size_t>(node.function)].calls += node.calls;
    }
    rows.erase(rows.begin());
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.self != b.self ? a.self > b.self : a.function < b.function; });
    std::string textPath = directory + "/profile.txt";
    FILE* text = fopen(textPath.c_str(), "w");
    if (!text)
        return "cannot write '" + textPath + "': " + strerror(errno);
    double all = profile.instructions ? static_cast<double>(profile.instructions) : 1.0;
    fprintf(text, "%llu instructions, %llu cycles\n\n", static_cast<unsigned long long>(profile.instructions),
        static_cast<unsigned long long>(profile.instructions * CPU_CYCLES_PER_STEP));
    fprintf(text, "%7s %7s %10s %14s %14s  %s\n", "self %", "total %", "calls", "self cycles", "cycles/call", "function");
    int shown = 0;
    for (const Row& row : rows) {
        if (shown++ == TOP_FUNCTIONS || row.self == 0)
            break;
        uint64_t total = profile.total[static_cast<size_t>(row.function)];
        fprintf(text, "%7.2f %7.2f %10llu %14llu %14.1f  %s\n", 100.0 * static_cast<double>(row.self) / all,
            100.0 * static_cast<double>(total) / all, static_cast<unsigned long long>(row.calls),
            static_cast<unsigned long long>(row.self * CPU_CYCLES_PER_STEP),
            row.calls ? static_cast<double>(total * CPU_CYCLES_PER_STEP) / static_cast<double>(row.calls) : 0.0,
            profile.names[static_cast<size_t>(row.function)].c_str());
    }
    bool textOk = fclose(text) == 0;
    std::string foldedPath = directory + "/profile.folded";
    FILE* folded = fopen(foldedPath.c_str(), "w");
    if (!folded)
        return "cannot write '" + foldedPath + "': " + strerror(errno);
    for (size_t i = 1; i < profile.nodes.size(); i++) {
        const Node& node = profile.nodes[i];
        if (node.self == 0)
            continue;
        std::vector<int> path;
        for (int at = static_cast<int>(i); at > 0; at = profile.nodes[static_cast<size_t>(at)].parent)
            path.push_back(profile.nodes[static_cast<size_t>(at)].function);
        std::string line;
        for (auto name = path.rbegin(); name != path.rend(); ++name)
            line += (line.empty() ? "" : ";") + profile.names[static_cast<size_t>(*name)];
        fprintf(folded, "%s %llu\n", line.c_str(), static_cast<unsigned long long>(node.self * CPU_CYCLES_PER_STEP));
    }
    if (profile.nodes[0].self > 0)
        fprintf(folded, "(outside any function) %llu\n", static_cast<unsigned long long>(profile.nodes[0].self * CPU_CYCLES_PER_STEP));
    bool foldedOk = fclose(folded) == 0;
    if (!textOk || !foldedOk)
        return "cannot write the profile in '" + directory + "'";
    return "";
}

void profileClose() { profile = Profile {}; }
