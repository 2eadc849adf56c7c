#pragma once

// A field of a device register: `width` bits from bit `shift`. Registers
// name their fields once, as constants of this type next to the register, and
// the code reads and writes them by name instead of spelling masks and
// shifts at each use.
#include <cstdint>

struct RegField {
    uint32_t shift;
    uint32_t width = 1;

    constexpr uint32_t mask() const { return (width >= 32 ? ~0u : (1u << width) - 1) << shift; }
    // The field's value, shifted down.
    constexpr uint32_t get(uint32_t reg) const { return (reg & mask()) >> shift; }
    // True when any bit of the field is set.
    constexpr bool in(uint32_t reg) const { return (reg & mask()) != 0; }
    // The register with the field replaced by value (cut to the field's width).
    constexpr uint32_t with(uint32_t reg, uint32_t value) const { return (reg & ~mask()) | ((value << shift) & mask()); }
    void set(uint32_t& reg, uint32_t value) const { reg = with(reg, value); }
};
