// Every I/O register at every width on the whole machine: the input becomes a
// guest program of loads and stores into the I/O page and expansion region
// 2, run with the scheduler, DMA and interrupts live. Any access may stop the
// machine; none may crash the host or run without end.
#include <vector>

#include "app/memmap.h"
#include "fuzz_machine.h"

namespace {

constexpr uint32_t PROGRAM = 0x80010000;
constexpr uint32_t VECTOR = 0x80000080;
// Opcode 63 is unassigned: the machine stops where a program runs into it.
constexpr uint32_t STOP_WORD = 0xFC000000;
constexpr uint32_t T0 = 8, T1 = 9;
constexpr uint32_t MAX_ACCESSES = 512;

constexpr uint32_t iType(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm)
{
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}

// Load and store opcodes by width: byte, half, word.
constexpr uint32_t LOADS[] = { 36, 37, 35 };
constexpr uint32_t STORES[] = { 40, 41, 43 };

void access(std::vector<uint32_t>& code, FuzzInput& input)
{
    uint8_t action = input.u8();
    uint32_t width = action % 3;
    bool store = action & 4;
    uint32_t address = 0x1F801000 + (input.u16() & 0x1FFF);
    address &= ~((1u << width) - 1);
    uint32_t low = address & 0xFFFF;
    uint32_t high = (address >> 16) + (low >= 0x8000 ? 1 : 0);
    code.push_back(iType(15, 0, T0, high));
    if (store) {
        uint32_t value = input.u32();
        code.push_back(iType(15, 0, T1, value >> 16));
        code.push_back(iType(13, T1, T1, value));
        code.push_back(iType(STORES[width], T0, T1, low));
    } else {
        code.push_back(iType(LOADS[width], T0, T1, low));
    }
}

}

FUZZ_TARGET(io)
{
    FuzzInput input(data, size);
    std::vector<uint32_t> code;
    for (uint32_t i = 0; i < MAX_ACCESSES && !input.empty(); i++)
        access(code, input);
    code.push_back(STOP_WORD);
    FuzzMachine machine;
    memcpy(mapPointer(PROGRAM), code.data(), code.size() * 4);
    memcpy(mapPointer(VECTOR), &STOP_WORD, 4);
    fuzzRun(PROGRAM, 64 * static_cast<int>(code.size()) + 4096);
}
