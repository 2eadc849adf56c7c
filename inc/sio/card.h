#pragma once

// The memory card behind a controller slot: its byte protocol (read, write
// and id commands after the address 0x81), and the card file that holds its
// 1024 frames in the common raw layout. Every frame a program writes is in
// the file, flushed, before the write's end byte is answered.

#include <cstdint>

constexpr int CARD_FRAME_SIZE = 128;
constexpr int CARD_FRAMES = 1024;
constexpr int CARD_SIZE = CARD_FRAME_SIZE * CARD_FRAMES;
constexpr int CARD_SLOTS = 2;
constexpr int CARD_PATH_SIZE = 320;

// The FLAG byte: bit 3 until the first write after the card was inserted.
constexpr uint8_t CARD_FLAG_NEW = 0x08;
constexpr uint8_t CARD_ID1 = 0x5A;
constexpr uint8_t CARD_ID2 = 0x5D;
constexpr uint8_t CARD_ACK1 = 0x5C;
constexpr uint8_t CARD_ACK2 = 0x5D;
constexpr uint8_t CARD_END_GOOD = 0x47;
constexpr uint8_t CARD_END_BAD_CHECKSUM = 0x4E;
constexpr uint8_t CARD_END_BAD_FRAME = 0xFF;
constexpr uint8_t CARD_COMMAND_READ = 0x52;
constexpr uint8_t CARD_COMMAND_WRITE = 0x57;
constexpr uint8_t CARD_COMMAND_ID = 0x53;
// What the data line reads while no device drives it.
constexpr uint8_t CARD_HIGH_Z = 0xFF;

struct ps1CARD {
    int fd;             // the card file, open for reading and writing and locked
    int32_t slot;       // 0 or 1
    uint8_t flag;       // the FLAG byte
    uint8_t command;    // the command byte of the transfer; 0 until it came
    bool ended;         // the last byte was answered: nothing more until the next select
    uint32_t position;  // bytes received since the command byte
    uint8_t frameHigh;  // the frame number as sent
    uint8_t frameLow;
    uint8_t previous;   // the byte received last, which some answers repeat
    uint8_t checksum;   // of the frame number and the data, as received or sent
    uint8_t endByte;    // the write's end byte, decided when its checksum came
    uint8_t incoming[CARD_FRAME_SIZE];
    uint8_t image[CARD_SIZE]; // the file's contents, as written
    char path[CARD_PATH_SIZE];
};

// A byte the card answers, and whether it pulls /ACK after it.
struct CardAnswer {
    uint8_t byte;
    bool ack;
};

// The cards the settings ask for into the slots (none with "--no-cards").
// A file that cannot serve as a card is reported on the standard error and
// in the serial port's log, and its slot stays empty.
void cardInit(ps1CARD* (&cards)[CARD_SLOTS]);
// Whether cardInit found a card file that another run holds: such a run
// is not started, rather than run without the card.
bool cardRefusedRun();
// Closes the files (which releases their locks) and frees the cards.
void cardTerm(ps1CARD* (&cards)[CARD_SLOTS]);

// Opens one card file for a slot; a missing file is created formatted when
// create is set. None when it cannot serve; why is then in reason.
ps1CARD* cardOpen(int32_t slot, const char* path, bool create, const char** reason);
void cardClose(ps1CARD*& card);

// The address byte reached the slot (none: no card, which answers nothing),
// then each byte after it.
CardAnswer cardSelect(ps1CARD* card, int32_t slot);
CardAnswer cardExchange(ps1CARD* card, uint8_t byte);

// A freshly formatted card's 1024 frames.
void cardFormat(uint8_t* image);
// Why the header frame or the directory of an image is unusable; none when
// it is sound.
const char* cardDirectoryProblem(const uint8_t* image);
// XOR of a frame's first 127 bytes, the checksum its last byte holds.
uint8_t cardFrameXor(const uint8_t* frame);
