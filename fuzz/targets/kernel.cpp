// The kernel's services with random arguments: after the boot ROM has set
// the kernel up, a guest program made from the input calls services through
// 0xA0, 0xB0 and 0xC0 as programs do (number in t1, arguments in a0-a3),
// with arguments that are plain numbers, pointers into a buffer of input
// bytes, small values or null. Whatever it asks, the host must survive and
// the run must end within its budget.
#include <filesystem>
#include <vector>

#include "app/api.h"
#include "app/memmap.h"
#include "fuzz_machine.h"
#include "gen/path.h"

namespace {

constexpr uint32_t PROGRAM = 0x80010000;
constexpr uint32_t BUFFER = 0x80100000;
constexpr uint32_t BUFFER_SIZE = 0x1000;
constexpr uint32_t STACK = 0x801FFF00;
constexpr uint32_t STOP_WORD = 0xFC000000;
constexpr uint32_t MAX_CALLS = 24;
constexpr int BUDGET = 4000000;
constexpr uint32_t T1 = 9, SP = 29, A0 = 4;
// Entry points and the numbers each table answers to.
constexpr uint32_t ENTRIES[] = { 0xA0, 0xB0, 0xC0 };
constexpr uint32_t TABLE_SIZES[] = { 0xC0, 0x60, 0x20 };

constexpr uint32_t iType(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm)
{
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}

void loadWord(std::vector<uint32_t>& code, uint32_t reg, uint32_t value)
{
    code.push_back(iType(15, 0, reg, value >> 16));
    code.push_back(iType(13, reg, reg, value));
}

uint32_t argument(FuzzInput& input)
{
    uint8_t kind = input.u8();
    switch (kind % 4) {
    case 0:
        return input.u32();
    case 1:
        return BUFFER + input.u16() % BUFFER_SIZE;
    case 2:
        return input.u8();
    default:
        return 0;
    }
}

void call(std::vector<uint32_t>& code, FuzzInput& input)
{
    uint32_t table = input.u8() % 3;
    uint32_t number = input.u8() % TABLE_SIZES[table];
    loadWord(code, SP, STACK);
    for (uint32_t reg = A0; reg < A0 + 4; reg++)
        loadWord(code, reg, argument(input));
    loadWord(code, T1, number);
    code.push_back((3u << 26) | ((0x80000000 | ENTRIES[table]) >> 2 & 0x03FFFFFF));
    code.push_back(0);
}

void installBootRom()
{
    std::filesystem::path rom = std::filesystem::path(workdir) / "rom" / "scph1001";
    if (std::filesystem::exists(rom))
        return;
    std::filesystem::create_directories(rom.parent_path());
    std::filesystem::copy_file(std::filesystem::path(RUN_ROOT) / "rom" / "ourboot", rom);
}

}

FUZZ_TARGET(kernel)
{
    FuzzInput input(data, size);
    std::vector<uint8_t> buffer(BUFFER_SIZE);
    for (uint8_t& byte : buffer)
        byte = input.u8();
    std::vector<uint32_t> code;
    for (uint32_t i = 0; i < MAX_CALLS && !input.empty(); i++)
        call(code, input);
    code.push_back(STOP_WORD);

    installBootRom();
    FuzzMachine machine;
    FUZZ_CHECK(genSYSreset() == 0, "the boot ROM did not reach the kernel's hand-over point");
    memcpy(mapPointer(BUFFER), buffer.data(), buffer.size());
    memcpy(mapPointer(PROGRAM), code.data(), code.size() * 4);
    fuzzRun(PROGRAM, BUDGET);
}
