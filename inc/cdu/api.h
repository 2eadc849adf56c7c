#pragma once

// The CD-ROM controller's record and register handlers (0x1F801800-3) and
// its DMA stream function (channel 3).

#include <cstdint>

#include "gen/log.h"
#include "gen/sched.h"

constexpr int CDU_PARAMETERS = 16;
constexpr int CDU_RESPONSE = 16;

// Bits of hostStatus, the controller's status port (read at 0x1F801800).
constexpr uint8_t CDU_HOST_BUSY = 0x80;           // a command waits for its answer
constexpr uint8_t CDU_HOST_DATA_REQUEST = 0x40;   // a data sector is ready for DMA
constexpr uint8_t CDU_HOST_RESPONSE_READY = 0x20; // response bytes wait at 0x1F801801
constexpr uint8_t CDU_HOST_PARAMETER_BITS = 0x03; // cleared by a parameter flush
constexpr uint8_t CDU_HOST_INITIAL = 0x18;        // parameter FIFO empty and not full

// Bits of stat, the drive status byte that opens most answers.
constexpr uint8_t CDU_STAT_PLAYING = 0x80;
constexpr uint8_t CDU_STAT_SEEKING = 0x40;
constexpr uint8_t CDU_STAT_READING = 0x20;
constexpr uint8_t CDU_STAT_SHELL_OPEN = 0x10;
constexpr uint8_t CDU_STAT_SEEK_ERROR = 0x04;
constexpr uint8_t CDU_STAT_MOTOR_ON = 0x02;
constexpr uint8_t CDU_STAT_ERROR = 0x01;

// The CD-ROM controller as the CPU sees it through 0x1F801800-0x1F801803.
struct ps1CDU {
    uint8_t index;         // port index of the last write to 0x1F801800
    uint32_t audioEvent;   // 75 Hz event: audio sectors and data sectors
    uint32_t syncEvent;    // 15000 Hz event: the answer of the last command
    uint8_t hostStatus;    // read at 0x1F801800; CDU_HOST_* bits
    uint32_t command;      // code * 256, + 1 for a waiting step; 0 idle
    uint8_t stat;          // drive status, first byte of most answers; CDU_STAT_* bits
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
    uint8_t filterFile;    // Setfilter: the XA file and channel played when the mode filters
    uint8_t filterChannel;
};

extern ps1CDU* cdu;
extern LogChannel logCDU;

int cduInit();
int cduTerm();

void cduSync(SchedEvent* event);
void cduAudio(SchedEvent* event);

// The SPU's CD audio input: the disc's audio sector and XA audio, one
// 44100 Hz stereo frame.
void cduReadAudio(int32_t& left, int32_t& right);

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
