#pragma once

// The motion decoder (MDEC): run-length coded 8x8 blocks in, pictures out.
// The program writes a command and its parameter words to the command port
// (or sends them through DMA channel 0) and reads the decoded pixels from the
// data port (or through DMA channel 1). Decoding runs as the words arrive,
// as far as the output buffer has room; reading output lets it go on.
//
//   0x1F801820  MDEC_DATA     write: command / parameter word; read: output
//   0x1F801824  MDEC_CONTROL  write: reset and the DMA requests; read: status

#include <cstdint>

#include "gen/field.h"
#include "gen/log.h"

constexpr uint32_t MDEC_DATA = 0x1F801820;
constexpr uint32_t MDEC_CONTROL = 0x1F801824;

// Command word fields.
constexpr RegField MDEC_CMD_CODE { 29, 3 };      // 1 decode, 2 quantisation tables, 3 scale table
constexpr RegField MDEC_CMD_DEPTH { 27, 2 };     // 0 4-bit, 1 8-bit, 2 24-bit, 3 15-bit
constexpr RegField MDEC_CMD_SIGNED { 26 };
constexpr RegField MDEC_CMD_BIT15 { 25 };
constexpr RegField MDEC_CMD_FLAGS { 25, 4 };     // depth, signed and bit 15 together, as the status shows them
constexpr RegField MDEC_CMD_WORDS { 0, 16 };     // decode: parameter words that follow
constexpr RegField MDEC_CMD_COLOUR { 0 };        // quantisation: a colour table follows the luminance one
// Control register fields.
constexpr RegField MDEC_CTRL_RESET { 31 };
constexpr RegField MDEC_CTRL_IN_REQUEST { 30 };
constexpr RegField MDEC_CTRL_OUT_REQUEST { 29 };
// Status register fields.
constexpr RegField MDEC_STAT_OUT_EMPTY { 31 };
constexpr RegField MDEC_STAT_IN_FULL { 30 };
constexpr RegField MDEC_STAT_BUSY { 29 };
constexpr RegField MDEC_STAT_IN_REQUEST { 28 };
constexpr RegField MDEC_STAT_OUT_REQUEST { 27 };
constexpr RegField MDEC_STAT_FLAGS { 23, 4 };
constexpr RegField MDEC_STAT_BLOCK { 16, 3 };
constexpr RegField MDEC_STAT_REMAINING { 0, 16 };

enum MdecCommand : uint32_t { MDEC_NONE = 0, MDEC_DECODE = 1, MDEC_QUANT = 2, MDEC_SCALE = 3 };
enum MdecDepth : uint32_t { MDEC_DEPTH_4 = 0, MDEC_DEPTH_8 = 1, MDEC_DEPTH_24 = 2, MDEC_DEPTH_15 = 3 };

constexpr uint32_t MDEC_INPUT_WORDS = 0x10000;   // a decode command's parameters, whole
constexpr uint32_t MDEC_OUTPUT_WORDS = 0x40000;  // a 640x480 picture at 24 bits, and some
constexpr int MDEC_BLOCK = 64;

struct ps1MDEC {
    uint32_t command;           // the command word being served
    uint32_t control;           // the request enables last written
    uint32_t remaining;         // parameter words the command still expects
    uint32_t tableBytes;        // quantisation / scale table bytes received
    // Run-length decoding of the current block.
    int block;                  // index in the macroblock: 0 Cr, 1 Cb, 2-5 Y1-Y4 (mono: 0)
    int coefficient;            // k, the next coefficient's zigzag index; -1 before the block's first halfword
    int quantScale;             // the block's quantiser scale (its first halfword's bits 10-15)
    int32_t coefficients[MDEC_BLOCK];
    int32_t decoded[6][MDEC_BLOCK]; // Cr, Cb, Y1-Y4 after the IDCT
    uint8_t lumaTable[MDEC_BLOCK];
    uint8_t colourTable[MDEC_BLOCK];
    int16_t scaleTable[MDEC_BLOCK];
    // Parameter halfwords received and not yet decoded.
    uint16_t input[2 * MDEC_INPUT_WORDS];
    uint32_t inputRead;
    uint32_t inputWrite;
    // Decoded words not yet read, as a ring.
    uint32_t output[MDEC_OUTPUT_WORDS];
    uint32_t outputRead;
    uint32_t outputCount;
    uint32_t lastStatus;        // the last status read logged, so a poll logs once
    uint32_t statusRepeats;
    uint64_t macroblocks;       // decoded since the machine started
    uint64_t ticks;
};

extern ps1MDEC* mdec;
extern LogChannel logMDEC;

int mdecInit();
int mdecTerm();

uint32_t mdecDataRD32(uint32_t offset);
void mdecDataWR32(uint32_t offset, uint32_t value);
uint32_t mdecStatusRD32(uint32_t offset);
void mdecControlWR32(uint32_t offset, uint32_t value);

// The DMA channels' side. In: words from RAM (channel 0); out: decoded words
// into RAM (channel 1); a channel runs while its request (the control
// register's enable and data to take or to give) stands.
bool mdecInRequest();
bool mdecOutRequest();
void mdecStreamIn(uint32_t address, uint32_t block);
void mdecStreamOut(uint32_t address, uint32_t block);
// The same with ram the RAM's first byte and address a byte offset into it;
// both wrap at the end of the 2 MB.
void mdecDmaIn(const uint8_t* ram, uint32_t address, uint32_t words);
void mdecDmaOut(uint8_t* ram, uint32_t address, uint32_t words);
// Words of output waiting to be read.
uint32_t mdecOutputWords();
