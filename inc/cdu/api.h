#pragma once

#include <cstdint>

#include "gen/log.h"
#include "gen/sched.h"

constexpr int CDU_PARAMETERS = 16;
constexpr int CDU_RESPONSE = 16;

// The CD-ROM controller as the CPU sees it through 0x1F801800-0x1F801803.
struct ps1CDU {
    uint8_t index;         // port index of the last write to 0x1F801800
    uint32_t audioEvent;   // 75 Hz event: audio sectors and data sectors
    uint32_t syncEvent;    // 15000 Hz event: the answer of the last command
    uint8_t hostStatus;    // read at 0x1F801800
    uint32_t command;      // code * 256, + 1 for a waiting step; 0 idle
    uint8_t stat;          // drive status, first byte of most answers
    uint8_t interrupt;     // pending interrupt number, 0 none
    uint32_t paramCount;
    uint8_t params[CDU_PARAMETERS];
    uint32_t respLength;
    uint32_t respPosition;
    uint8_t response[CDU_RESPONSE];
    uint32_t dataOffset;   // next DMA byte inside the data sector
    uint32_t mode;         // last Setmode parameter
    uint32_t sectorReady;
    uint32_t playing;
    uint32_t readError;    // the waiting read found its position outside the disc
};

extern ps1CDU* cdu;
extern LogChannel logCDU;

int cduInit();
int cduTerm();

void cduSync(SchedEvent* event);
void cduAudio(SchedEvent* event);

// DMA channel 3: sector data to RAM.
void dmaReadData(uint32_t base, uint32_t block);

uint32_t ps1CDUrd08r1800(uint32_t offset);
uint32_t ps1CDUrd08r1801(uint32_t offset);
uint32_t ps1CDUrd08r1802(uint32_t offset);
uint32_t ps1CDUrd08r1803(uint32_t offset);
void ps1CDUwr08r1800(uint32_t offset, uint32_t value);
void ps1CDUwr08r1801(uint32_t offset, uint32_t value);
void ps1CDUwr08r1802(uint32_t offset, uint32_t value);
void ps1CDUwr08r1803(uint32_t offset, uint32_t value);
