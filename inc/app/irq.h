#pragma once

// The interrupt controller's status and mask bits (I_STAT, I_MASK), one per
// source. Devices raise them with irqRaise (app/cpu-cop0.cpp); cpuCheckIrq
// turns a raised, unmasked one into an interrupt.
#include <cstdint>

constexpr uint32_t IRQ_VBLANK = 1u << 0;
constexpr uint32_t IRQ_GPU = 1u << 1;
constexpr uint32_t IRQ_CDROM = 1u << 2;
constexpr uint32_t IRQ_DMA = 1u << 3;
constexpr uint32_t IRQ_RC0 = 1u << 4;
constexpr uint32_t IRQ_RC1 = 1u << 5;
constexpr uint32_t IRQ_RC2 = 1u << 6;
constexpr uint32_t IRQ_SIO = 1u << 7; // controller and memory card port
constexpr uint32_t IRQ_SPU = 1u << 9;
