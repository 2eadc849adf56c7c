#pragma once

// Voice synthesis: the ADPCM decoder table and the per-frame mixing event.

#include <cstdint>

#include "spu/api.h"

struct SchedEvent;

// One decoder table entry: the two samples of a data byte, shift applied.
struct AdpcmPair {
    int32_t low;
    int32_t high;
};

struct AdpcmFilter {
    int32_t f0;
    int32_t f1;
};

extern AdpcmPair adpcmTable[16][256];
extern const AdpcmFilter adpcmFilter[16];

int adpcmBuild();
// Decodes the 16-byte block at the voice's blockAddr into decoded and moves blockAddr on.
void adpcmDecode(ps1SPUvoice& voice);
// The "SPU" event: one output frame while the SPU is enabled.
void spuMix(SchedEvent* event);
