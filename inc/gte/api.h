#pragma once

// Coprocessor 2. The three matrices of the control registers are also kept as
// doubles already divided by 4096, refreshed on every write of their registers,
// so that the fast arithmetic reads them without converting them.
// ctrl comes first and data right after it: the record begins with the 64
// register words that the stop report dumps (0-31 control, 32-63 data).

#include <cstdint>

#include "gen/field.h"
#include "gen/log.h"

struct ps1GTE {
    uint32_t ctrl[32];
    uint32_t data[32];
    double colorMatrix[3][3];
    double lightMatrix[3][3];
    double rotMatrix[3][3];
};

// Fields of a command word (the low 25 bits of a COP2 instruction). Bits
// 20-24 are the SDKs' command numbers and mean nothing to the engine.
constexpr RegField GTE_CMD_FUNCTION { 0, 6 };
constexpr RegField GTE_CMD_LM { 10 };    // IR1-IR3 saturate at 0 instead of -0x8000
constexpr RegField GTE_CMD_CV { 13, 2 }; // MVMVA translation: TR, BK, FC, none
constexpr RegField GTE_CMD_V { 15, 2 };  // MVMVA vector: V0, V1, V2, IR
constexpr RegField GTE_CMD_MX { 17, 2 }; // MVMVA matrix: rotation, light, light colour, none
constexpr RegField GTE_CMD_SF { 19 };    // results shifted right by 12

// FLAG (control register 31). Bits 30-12 are the results' overflow and
// saturation bits; bit 31 reads as the OR of bits 30-23 and 18-13; bits 0-11
// read 0.
constexpr uint32_t GTE_FLAG_MAC_POSITIVE = 1u << 30; // >> i for MAC1 + i
constexpr uint32_t GTE_FLAG_MAC_NEGATIVE = 1u << 27; // >> i
constexpr uint32_t GTE_FLAG_IR = 1u << 24;           // >> i for IR1 + i
constexpr uint32_t GTE_FLAG_COLOR = 1u << 21;        // >> i for R, G, B
constexpr uint32_t GTE_FLAG_SZ_OTZ = 1u << 18;
constexpr uint32_t GTE_FLAG_DIVIDE = 1u << 17;
constexpr uint32_t GTE_FLAG_MAC0_POSITIVE = 1u << 16;
constexpr uint32_t GTE_FLAG_MAC0_NEGATIVE = 1u << 15;
constexpr uint32_t GTE_FLAG_SX = 1u << 14;
constexpr uint32_t GTE_FLAG_SY = 1u << 13;
constexpr uint32_t GTE_FLAG_IR0 = 1u << 12;
constexpr uint32_t GTE_FLAG_ERROR = 1u << 31;
constexpr uint32_t GTE_FLAG_ERROR_SOURCES = 0x7F87E000;
constexpr uint32_t GTE_FLAG_STORED = 0x7FFFF000;

extern ps1GTE* gte;
extern LogChannel logGTE;

int gteInit();
int gteTerm();

// CFC2 / CTC2.
uint32_t gteReadCtrl(uint32_t reg);
void gteWriteCtrl(uint32_t reg, uint32_t value);
// MFC2 and SWC2 / MTC2 and LWC2.
uint32_t gteReadData(uint32_t reg);
void gteWriteData(uint32_t reg, uint32_t value);
// The low 25 bits of a COP2 instruction with rs >= 16. Computed in doubles,
// or in the console's fixed point when settings.accurate is set.
void gteCommand(uint32_t word);

// Register word by its place in the record (0-31 control, 32-63 data), as
// stored: ORGB shows its last computed value and SXYP its last written one.
uint32_t gteRegisterWord(int index);
