/*
 * Packs MIPS instructions into 32-bit words at compile time and gives tests a fixture that runs
 * such words on the guest CPU. The named encoders end in a few field packers, so a program is just
 * a list of words. put writes the list through the memory map, run also sets cpu->pc and calls
 * cpuStep, and a test then looks at memory with peek or at the logs. stopOf and raisedOf turn a
 * thrown stop or guest exception into a number that can be compared.
 */
#pragma once

// A machine of memory map and CPU under a temporary root (MachineFixture),
// with a small MIPS encoder for the programs the tests step through.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "app/cpu-core.h"
#include "app/memmap.h"
#include "app/stop.h"
#include "support/machine.h"

namespace mips {

// Register numbers as they go into the 5-bit instruction fields. The packers do not mask them, so
// a number above 31 would spill into the neighbouring field.
constexpr uint32_t T0 = 8, T1 = 9, T2 = 10, T3 = 11, A0 = 4, A1 = 5, A2 = 6, A3 = 7, RA = 31;

// Takes the registers in field order (rs, rt, rd), while the wrappers below take the destination
// first as assembler does. addu(T0, T1, T2) becomes 9 << 21 | 10 << 16 | 8 << 11 | 33 =
// 0x012A4021.
constexpr uint32_t rType(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sh = 0)
{
    return rs << 21 | rt << 16 | rd << 11 | sh << 6 | funct;
}
constexpr uint32_t iType(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm)
{
    // The mask keeps a negative offset out of the register fields: -4 arrives as 0xFFFFFFFC and
    // goes in as 0xFFFC.
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
// target is a byte address; its low two and top four bits are dropped, and the CPU takes the top
// four from the program counter. j(0x80010000) gives 0x08004000.
constexpr uint32_t jType(uint32_t op, uint32_t target) { return op << 26 | ((target >> 2) & 0x03FFFFFF); }

constexpr uint32_t NOP = 0;
constexpr uint32_t SYSCALL = 12;
constexpr uint32_t BREAK = 13;
constexpr uint32_t RFE = 0x42000010;
constexpr uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sh) { return rType(0, 0, rt, rd, sh); }
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return rType(33, rs, rt, rd); }
constexpr uint32_t subu(uint32_t rd, uint32_t rs, uint32_t rt) { return rType(35, rs, rt, rd); }
constexpr uint32_t xor_(uint32_t rd, uint32_t rs, uint32_t rt) { return rType(38, rs, rt, rd); }
constexpr uint32_t jr(uint32_t rs) { return rType(8, rs, 0, 0); }
constexpr uint32_t jalr(uint32_t rd, uint32_t rs) { return rType(9, rs, 0, rd); }
// No destination register: divisions and multiplications leave their results in HI and LO.
constexpr uint32_t div(uint32_t rs, uint32_t rt) { return rType(26, rs, rt, 0); }
constexpr uint32_t divu(uint32_t rs, uint32_t rt) { return rType(27, rs, rt, 0); }
constexpr uint32_t mult(uint32_t rs, uint32_t rt) { return rType(24, rs, rt, 0); }
constexpr uint32_t multu(uint32_t rs, uint32_t rt) { return rType(25, rs, rt, 0); }
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, uint32_t imm) { return iType(9, rs, rt, imm); }
constexpr uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return iType(13, rs, rt, imm); }
constexpr uint32_t lui(uint32_t rt, uint32_t imm) { return iType(15, 0, rt, imm); }
// words counts instructions from the delay slot, not from the branch, so -1 branches to itself.
constexpr uint32_t beq(uint32_t rs, uint32_t rt, int32_t words) { return iType(4, rs, rt, static_cast<uint32_t>(words)); }
constexpr uint32_t bne(uint32_t rs, uint32_t rt, int32_t words) { return iType(5, rs, rt, static_cast<uint32_t>(words)); }
constexpr uint32_t j(uint32_t target) { return jType(2, target); }
constexpr uint32_t jal(uint32_t target) { return jType(3, target); }
// rd names the coprocessor 0 register here and rt the CPU register, for both directions.
constexpr uint32_t mfc0(uint32_t rt, uint32_t rd) { return 0x40000000 | rt << 16 | rd << 11; }
constexpr uint32_t mtc0(uint32_t rt, uint32_t rd) { return 0x40800000 | rt << 16 | rd << 11; }
constexpr uint32_t load(uint32_t op, uint32_t rt, int32_t offset, uint32_t base)
{
    return iType(op, base, rt, static_cast<uint32_t>(offset));
}
constexpr uint32_t lb(uint32_t rt, int32_t o, uint32_t b) { return load(32, rt, o, b); }
constexpr uint32_t lh(uint32_t rt, int32_t o, uint32_t b) { return load(33, rt, o, b); }
constexpr uint32_t lwl(uint32_t rt, int32_t o, uint32_t b) { return load(34, rt, o, b); }
constexpr uint32_t lw(uint32_t rt, int32_t o, uint32_t b) { return load(35, rt, o, b); }
constexpr uint32_t lbu(uint32_t rt, int32_t o, uint32_t b) { return load(36, rt, o, b); }
constexpr uint32_t lhu(uint32_t rt, int32_t o, uint32_t b) { return load(37, rt, o, b); }
constexpr uint32_t lwr(uint32_t rt, int32_t o, uint32_t b) { return load(38, rt, o, b); }
constexpr uint32_t sb(uint32_t rt, int32_t o, uint32_t b) { return load(40, rt, o, b); }
constexpr uint32_t sh(uint32_t rt, int32_t o, uint32_t b) { return load(41, rt, o, b); }
constexpr uint32_t swl(uint32_t rt, int32_t o, uint32_t b) { return load(42, rt, o, b); }
constexpr uint32_t sw(uint32_t rt, int32_t o, uint32_t b) { return load(43, rt, o, b); }
constexpr uint32_t swr(uint32_t rt, int32_t o, uint32_t b) { return load(46, rt, o, b); }

}

// The machine of MachineFixture as a test fixture, with helpers to place
// programs and step through them.
struct MachineTest : ::testing::Test {
    MachineFixture machine;
    // An alias into machine, so it is declared after it: members are initialised in order.
    const std::filesystem::path& root = machine.root.path;

    std::string readLog(const char* name) const { return machine.log(name); }
    std::string memmapLog() const { return readLog("ps1/sys-memorymap.log"); }
    std::string pluginLog() const { return machine.pluginLog(); }
    std::string traceLog() const { return readLog("ps1/cpu-trace.log"); }

    static void put(uint32_t address, std::initializer_list<uint32_t> words)
    {
        for (uint32_t word : words) {
            // Mapped anew for each word, so the words need not lie together in host memory.
            uint8_t* at = mapPointer(address);
            ASSERT_NE(at, nullptr);
            memcpy(at, &word, 4);
            address += 4;
        }
    }

    static uint32_t peek(uint32_t address)
    {
        uint32_t word = 0;
        memcpy(&word, mapPointer(address), 4);
        return word;
    }

    // The stop code the call ends with, or 0 when it returns.
    template <typename F>
    static uint32_t stopOf(F&& call)
    {
        try {
            call();
        } catch (const MachineStop& stop) {
            return stop.code;
        }
        return 0;
    }

    // The code of the guest exception the call raises, or -1 when it raises
    // none.
    template <typename F>
    static int raisedOf(F&& call)
    {
        try {
            call();
        } catch (const GuestException& exception) {
            // "None" is -1 because 0 is a real exception code on MIPS, the interrupt.
            return static_cast<int>(exception.code);
        }
        return -1;
    }

    // Places a program at address, points the CPU at it and steps count times.
    static void run(uint32_t address, std::initializer_list<uint32_t> words, int count)
    {
        put(address, words);
        // Registers are left as they are, so a test can set them beforehand. count is in steps,
        // not words: a loop takes more steps than it has words.
        cpu->pc = address;
        for (int i = 0; i < count; i++)
            cpuStep();
    }
};

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
