#pragma once

#include <cstdint>

#include "gen/log.h"

// Coprocessor 2. The three matrices of the control registers are also kept as
// doubles already divided by 4096, refreshed on every write of their registers,
// so that the commands compute in natural units without converting them.
// ctrl comes first and data right after it: the record begins with the 64
// register words that the stop report dumps (0-31 control, 32-63 data).
struct ps1GTE {
    uint32_t ctrl[32];
    uint32_t data[32];
    double colorMatrix[3][3];
    double lightMatrix[3][3];
    double rotMatrix[3][3];
};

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
// The low 25 bits of a COP2 instruction with rs >= 16.
void gteCommand(uint32_t word);

// Register word by its place in the record (0-31 control, 32-63 data), raw
// as stored: ORGB and LZCR show their last computed values.
uint32_t gteRegisterWord(int index);
