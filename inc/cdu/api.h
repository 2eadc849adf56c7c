#pragma once

// The CD-ROM controller's record and register handlers (0x1F801800-3) and
// its DMA stream function (channel 3). The controller sits on an 8-bit bus:
// a halfword access is two byte accesses of its address, a word access four
// of consecutive addresses.

#include <cstdint>

#include "gen/log.h"
#include "gen/sched.h"

constexpr int CDU_PARAMETERS = 16;
constexpr int CDU_RESPONSE = 16;

// Bits of the controller's status port (read at 0x1F801800): the first three
// kept in hostStatus by the commands, the rest from the index and the
// parameter FIFO.
constexpr uint8_t CDU_HOST_BUSY = 0x80;           // a command waits for its answer
constexpr uint8_t CDU_HOST_DATA_REQUEST = 0x40;   // a data sector is ready for DMA
constexpr uint8_t CDU_HOST_RESPONSE_READY = 0x20; // response bytes wait at 0x1F801801
constexpr uint8_t CDU_HOST_INDEX = 0x03;
constexpr uint8_t CDU_HOST_PARAMETER_EMPTY = 0x08;
constexpr uint8_t CDU_HOST_PARAMETER_READY = 0x10;

// Interrupt enable and flag registers (0x1F801803): five bits, the upper
// three read as 1.
constexpr uint8_t CDU_IRQ_BITS = 0x1F;
constexpr uint8_t CDU_IRQ_READ_ONES = 0xE0;
// Interrupt flag acknowledge (0x1F801803 at index 1): the flag bits, and
// the parameter FIFO's reset.
constexpr uint8_t CDU_CLEAR_FLAGS = 0x07;
constexpr uint8_t CDU_CLEAR_PARAMETERS = 0x40;
// Request register (0x1F801803 at index 0): the sector buffer to the data
// FIFO (cleared: the FIFO empties).
constexpr uint8_t CDU_REQUEST_READ = 0x80;
// Audio control (0x1F801803 at index 3): the volumes written take effect.
constexpr uint8_t CDU_AUDIO_APPLY = 0x20;
// Audio control: XA audio muted.
constexpr uint8_t CDU_AUDIO_MUTE_XA = 0x01;

// The CD-to-SPU volumes, by their place: left to left, left to right, right
// to right, right to left (0x80 is the normal level).
enum CduVolume : int { CDU_LEFT_TO_LEFT, CDU_LEFT_TO_RIGHT, CDU_RIGHT_TO_RIGHT, CDU_RIGHT_TO_LEFT, CDU_VOLUMES };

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
    uint8_t hostStatus;    // busy, data request and response ready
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
    uint8_t irqEnable;     // interrupt enable register
    uint8_t request;       // request register (0x1F801803 at index 0)
    uint8_t codingInfo;    // sound map coding (0x1F801801 at index 2)
    uint8_t audioControl;  // 0x1F801803 at index 3, without the apply bit
    uint8_t volumeWritten[CDU_VOLUMES];
    uint8_t volume[CDU_VOLUMES]; // in effect since the last apply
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
// Wider accesses, split as the bus splits them.
uint32_t ps1CDUrd16(uint32_t offset);
uint32_t ps1CDUrd32(uint32_t offset);
void ps1CDUwr16(uint32_t offset, uint32_t value);
void ps1CDUwr32(uint32_t offset, uint32_t value);
