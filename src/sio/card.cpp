// The memory cards of the two slots. A card answers the byte protocol of the
// console's cards from a copy of its file in memory; a frame written goes to
// its offset in the file and is flushed before the write's end byte, so the
// file holds every frame either as it was or as it was written. The file is
// locked while the run has it, so a second run cannot write it meanwhile.
#include "sio/card.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/cpu-core.h"
#include "app/settings.h"
#include "gen/memory.h"
#include "gen/path.h"
#include "sio/api.h"

constexpr const char* LOG_SOURCE = "src/sio/card";

namespace {

constexpr const char* DEFAULT_CARD = "cards/card1.mcd";
constexpr const char* DEFAULT_DIRECTORY = "cards";
constexpr uint32_t LAST_FRAME = CARD_FRAMES - 1;
constexpr int DIRECTORY_FRAMES = 16;
constexpr int BROKEN_LIST_FIRST = 16;
constexpr int BROKEN_LIST_END = 36;
constexpr int BLOCK_FRAMES = 64;
constexpr uint16_t NEXT_NONE = 0xFFFF;

// Byte positions after the command byte (its answer, the FLAG, is 0).
// Read: ids, the frame number, acknowledges, the number confirmed, data,
// checksum, end.
constexpr uint32_t READ_FRAME_LOW = 4;
constexpr uint32_t READ_CONFIRM_HIGH = 7;
constexpr uint32_t READ_CONFIRM_LOW = 8;
constexpr uint32_t READ_DATA = 9;
constexpr uint32_t READ_CHECKSUM = READ_DATA + CARD_FRAME_SIZE;
// Write: ids, the frame number, data, checksum, acknowledges, end.
constexpr uint32_t WRITE_FRAME_LOW = 4;
constexpr uint32_t WRITE_DATA = 5;
constexpr uint32_t WRITE_CHECKSUM = WRITE_DATA + CARD_FRAME_SIZE;
// Id: ids, acknowledges, then 0x04 0x00 0x00 0x80.
constexpr uint8_t ID_ANSWERS[] = { CARD_ID1, CARD_ID2, CARD_ACK1, CARD_ACK2, 0x04, 0x00, 0x00, 0x80 };
constexpr uint32_t ID_END = sizeof ID_ANSWERS;

bool validState(uint8_t state)
{
    return state == 0x51 || state == 0x52 || state == 0x53 || (state >= 0xA0 && state <= 0xA3);
}

constexpr const char* IN_USE = "is in use by another run (it is locked)";

// Set when a card file named for this run is held by another run: this run
// is refused. The default card held by another run (two runs in one run
// root) only leaves the slot empty.
bool refused = false;

void report(int32_t slot, const char* path, const char* why, bool named)
{
    const char* outcome = why == IN_USE && named ? "this run is not started" : "the slot stays empty";
    fprintf(stderr, "card%d: '%s' %s; %s\n", slot + 1, path, why, outcome);
    LOG_PRINT(logSIO, "[MCD%d] '%s' %s; %s", slot, path, why, outcome);
}

// Whether the path names the file the card has open.
bool sameFile(const ps1CARD* card, const char* path)
{
    struct stat named;
    struct stat opened;
    return card && stat(path, &named) == 0 && fstat(card->fd, &opened) == 0 && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}

uint16_t frameNumber(const ps1CARD* card)
{
    return static_cast<uint16_t>(card->frameHigh << 8 | card->frameLow);
}

// The whole of a write, retried where the system call was cut short.
bool writeAll(int fd, const uint8_t* bytes, size_t size, off_t offset)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool readAll(int fd, uint8_t* bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, bytes + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A new card file appears whole or not at all: the formatted image is
// written beside it and linked to its name, which never replaces a file
// that appeared meanwhile.
const char* createFormatted(const char* path)
{
    static char why[160];
    char temporary[CARD_PATH_SIZE + 32];
    snprintf(temporary, sizeof temporary, "%s.new-%d", path, static_cast<int>(getpid()));
    int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        snprintf(why, sizeof why, "cannot be created: %s", strerror(errno));
        return why;
    }
    static uint8_t image[CARD_SIZE];
    cardFormat(image);
    bool written = writeAll(fd, image, sizeof image, 0) && fsync(fd) == 0;
    int error = errno;
    close(fd);
    if (written && link(temporary, path) != 0 && errno != EEXIST) {
        error = errno;
        written = false;
    }
    unlink(temporary);
    if (!written) {
        snprintf(why, sizeof why, "cannot be created: %s", strerror(error));
        return why;
    }
    return nullptr;
}

// Why the path cannot be opened as a card, before anything is opened.
const char* pathProblem(const char* path)
{
    static char why[160];
    struct stat info;
    if (stat(path, &info) != 0) {
        snprintf(why, sizeof why, "cannot be opened: %s", strerror(errno));
        return why;
    }
    if (S_ISDIR(info.st_mode))
        return "is a directory, not a card file";
    if (!S_ISREG(info.st_mode))
        return "is not a regular file (a FIFO, a device or a socket)";
    // Also for a user whom the system lets write anyway: the file says it
    // must not change.
    if ((info.st_mode & 0222) == 0 || access(path, W_OK) != 0)
        return "is read-only, and a card must be writable";
    if (info.st_size != CARD_SIZE) {
        snprintf(why, sizeof why, "has %lld bytes, a card file has %d", static_cast<long long>(info.st_size),
                 CARD_SIZE);
        return why;
    }
    return nullptr;
}

// Opens, locks and reads a file the path checks passed.
const char* openChecked(ps1CARD* card, const char* path)
{
    static char why[160];
    card->fd = open(path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (card->fd < 0) {
        snprintf(why, sizeof why, "cannot be opened: %s", strerror(errno));
        return why;
    }
    struct stat info;
    if (fstat(card->fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != CARD_SIZE)
        return "changed while it was opened";
    if (flock(card->fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return IN_USE;
        snprintf(why, sizeof why, "cannot be locked: %s", strerror(errno));
        return why;
    }
    if (!readAll(card->fd, card->image, CARD_SIZE)) {
        snprintf(why, sizeof why, "cannot be read: %s", errno ? strerror(errno) : "cut short");
        return why;
    }
    if (const char* problem = cardDirectoryProblem(card->image)) {
        snprintf(why, sizeof why, "has a damaged directory (%s)", problem);
        return why;
    }
    return nullptr;
}

// The frame reaches its offset in the file and the disk before the memory
// copy takes it; a failed write puts the old frame back as well as it can.
bool storeFrame(ps1CARD* card, uint16_t frame)
{
    off_t offset = static_cast<off_t>(frame) * CARD_FRAME_SIZE;
    uint8_t* kept = card->image + offset;
    if (writeAll(card->fd, card->incoming, CARD_FRAME_SIZE, offset) && fdatasync(card->fd) == 0) {
        memcpy(kept, card->incoming, CARD_FRAME_SIZE);
        return true;
    }
    int error = errno;
    writeAll(card->fd, kept, CARD_FRAME_SIZE, offset);
    fprintf(stderr, "card%d: '%s': frame %03X not written: %s\n", card->slot + 1, card->path, frame, strerror(error));
    LOG_PRINT(logSIO, "[MCD%d] frame %03X not written to '%s': %s", card->slot, frame, card->path, strerror(error));
    return false;
}

// The end byte of a write, decided once the checksum byte came; the frame is
// stored here, before any later answer.
uint8_t finishWrite(ps1CARD* card)
{
    uint16_t frame = frameNumber(card);
    if (frame > LAST_FRAME) {
        LOG_PRINT(logSIO, "%08X: [MCD%d] write frame %04X: bad frame", cpu->pc, card->slot, frame);
        return CARD_END_BAD_FRAME;
    }
    uint8_t expected = card->frameHigh ^ card->frameLow;
    for (uint8_t byte : card->incoming)
        expected ^= byte;
    if (expected != card->checksum) {
        LOG_PRINT(logSIO, "%08X: [MCD%d] write frame %03X: bad checksum %02X, the data's is %02X", cpu->pc,
                  card->slot, frame, card->checksum, expected);
        return CARD_END_BAD_CHECKSUM;
    }
    if (!storeFrame(card, frame))
        return CARD_END_BAD_FRAME;
    card->flag = static_cast<uint8_t>(card->flag & ~CARD_FLAG_NEW);
    LOG_PRINT(logSIO, "%08X: [MCD%d] write frame %03X", cpu->pc, card->slot, frame);
    return CARD_END_GOOD;
}

CardAnswer ended(ps1CARD* card, uint8_t byte)
{
    card->ended = true;
    return { byte, false };
}

CardAnswer readAnswer(ps1CARD* card, uint8_t byte)
{
    uint32_t at = card->position;
    uint16_t frame = frameNumber(card);
    bool valid = frame <= LAST_FRAME;
    switch (at) {
    case 1:
        return { CARD_ID1, true };
    case 2:
        return { CARD_ID2, true };
    case 3:
        card->frameHigh = byte;
        return { 0x00, true };
    case READ_FRAME_LOW:
        card->frameLow = byte;
        return { 0x00, true };
    case 5:
        return { CARD_ACK1, true };
    case 6:
        return { CARD_ACK2, true };
    case READ_CONFIRM_HIGH:
        if (!valid)
            LOG_PRINT(logSIO, "%08X: [MCD%d] read frame %04X: bad frame", cpu->pc, card->slot, frame);
        else
            LOG_PRINT(logSIO, "%08X: [MCD%d] read frame %03X", cpu->pc, card->slot, frame);
        card->checksum = valid ? card->frameHigh ^ card->frameLow : 0;
        return { valid ? card->frameHigh : uint8_t { 0xFF }, true };
    case READ_CONFIRM_LOW:
        if (!valid)
            return ended(card, 0xFF);
        return { card->frameLow, true };
    default:
        break;
    }
    if (at < READ_CHECKSUM) {
        uint8_t data = card->image[frame * CARD_FRAME_SIZE + (at - READ_DATA)];
        card->checksum ^= data;
        return { data, true };
    }
    if (at == READ_CHECKSUM)
        return { card->checksum, true };
    return ended(card, CARD_END_GOOD);
}

CardAnswer writeAnswer(ps1CARD* card, uint8_t byte)
{
    uint32_t at = card->position;
    uint8_t previous = card->previous;
    switch (at) {
    case 1:
        return { CARD_ID1, true };
    case 2:
        return { CARD_ID2, true };
    case 3:
        card->frameHigh = byte;
        return { 0x00, true };
    case WRITE_FRAME_LOW:
        card->frameLow = byte;
        return { previous, true };
    default:
        break;
    }
    if (at < WRITE_CHECKSUM) {
        card->incoming[at - WRITE_DATA] = byte;
        return { previous, true };
    }
    if (at == WRITE_CHECKSUM) {
        card->checksum = byte;
        card->endByte = finishWrite(card);
        return { previous, true };
    }
    if (at == WRITE_CHECKSUM + 1)
        return { CARD_ACK1, true };
    if (at == WRITE_CHECKSUM + 2)
        return { CARD_ACK2, true };
    return ended(card, card->endByte);
}

CardAnswer idAnswer(ps1CARD* card)
{
    uint8_t answer = ID_ANSWERS[card->position - 1];
    if (card->position == ID_END)
        return ended(card, answer);
    return { answer, true };
}

// The command byte is answered with the FLAG; an unknown command ends the
// transfer there.
CardAnswer commandAnswer(ps1CARD* card, uint8_t byte)
{
    card->command = byte;
    if (byte == CARD_COMMAND_READ || byte == CARD_COMMAND_WRITE || byte == CARD_COMMAND_ID)
        return { card->flag, true };
    LOG_PRINT(logSIO, "%08X: [MCD%d] unknown command %02X", cpu->pc, card->slot, byte);
    return ended(card, card->flag);
}

}

uint8_t cardFrameXor(const uint8_t* frame)
{
    uint8_t value = 0;
    for (int i = 0; i < CARD_FRAME_SIZE - 1; i++)
        value ^= frame[i];
    return value;
}

void cardFormat(uint8_t* image)
{
    memset(image, 0, CARD_SIZE);
    uint8_t* header = image;
    header[0] = 'M';
    header[1] = 'C';
    header[CARD_FRAME_SIZE - 1] = cardFrameXor(header);
    for (int entry = 1; entry < DIRECTORY_FRAMES; entry++) {
        uint8_t* frame = image + entry * CARD_FRAME_SIZE;
        frame[0] = 0xA0;
        frame[8] = frame[9] = 0xFF;
        frame[CARD_FRAME_SIZE - 1] = cardFrameXor(frame);
    }
    for (int entry = BROKEN_LIST_FIRST; entry < BROKEN_LIST_END; entry++) {
        uint8_t* frame = image + entry * CARD_FRAME_SIZE;
        memset(frame, 0xFF, 4);
        frame[CARD_FRAME_SIZE - 1] = cardFrameXor(frame);
    }
    // The broken frames' replacements and the unused frames, then the write
    // test frame, a copy of the header.
    memset(image + BROKEN_LIST_END * CARD_FRAME_SIZE, 0xFF, (BLOCK_FRAMES - 1 - BROKEN_LIST_END) * CARD_FRAME_SIZE);
    memcpy(image + (BLOCK_FRAMES - 1) * CARD_FRAME_SIZE, header, CARD_FRAME_SIZE);
}

const char* cardDirectoryProblem(const uint8_t* image)
{
    static char why[96];
    if (image[0] != 'M' || image[1] != 'C')
        return "no \"MC\" in the header frame";
    if (cardFrameXor(image) != image[CARD_FRAME_SIZE - 1])
        return "the header frame's checksum is wrong";
    for (int entry = 1; entry < DIRECTORY_FRAMES; entry++) {
        const uint8_t* frame = image + entry * CARD_FRAME_SIZE;
        uint16_t next = static_cast<uint16_t>(frame[8] | frame[9] << 8);
        const char* problem = nullptr;
        if (cardFrameXor(frame) != frame[CARD_FRAME_SIZE - 1])
            problem = "checksum is wrong";
        else if (!validState(frame[0]) || frame[1] || frame[2] || frame[3])
            problem = "allocation state is unknown";
        else if (next != NEXT_NONE && next >= DIRECTORY_FRAMES - 1)
            problem = "next block is past the card";
        if (problem) {
            snprintf(why, sizeof why, "directory frame %d: its %s", entry, problem);
            return why;
        }
    }
    return nullptr;
}

ps1CARD* cardOpen(int32_t slot, const char* path, bool create, const char** reason)
{
    *reason = nullptr;
    struct stat info;
    if (create && lstat(path, &info) != 0 && errno == ENOENT)
        *reason = createFormatted(path);
    if (!*reason)
        *reason = pathProblem(path);
    if (*reason)
        return nullptr;
    auto* card = static_cast<ps1CARD*>(memAlloc(sizeof(ps1CARD)));
    memset(card, 0, sizeof(ps1CARD));
    card->slot = slot;
    card->flag = CARD_FLAG_NEW;
    card->ended = true;
    snprintf(card->path, sizeof card->path, "%s", path);
    *reason = openChecked(card, path);
    if (*reason) {
        cardClose(card);
        return nullptr;
    }
    LOG_NEW(card);
    return card;
}

void cardClose(ps1CARD*& card)
{
    if (!card)
        return;
    if (card->fd >= 0)
        close(card->fd);
    memFree(card);
    card = nullptr;
}

void cardInit(ps1CARD* (&cards)[CARD_SLOTS])
{
    cards[0] = cards[1] = nullptr;
    refused = false;
    if (settings.noCards) {
        LOG_PRINT(logSIO, "no memory cards (--no-cards)");
        return;
    }
    const char* named[CARD_SLOTS] = { settings.card1, settings.card2 };
    for (int32_t slot = 0; slot < CARD_SLOTS; slot++) {
        char path[CARD_PATH_SIZE];
        if (named[slot]) {
            snprintf(path, sizeof path, "%s", named[slot]);
        } else if (slot == 0) {
            mkdir(pathJoin(workdir, DEFAULT_DIRECTORY), 0755);
            snprintf(path, sizeof path, "%s", pathJoin(workdir, DEFAULT_CARD));
        } else {
            continue;
        }
        if (slot == 1 && sameFile(cards[0], path)) {
            report(slot, path, "is the card in slot 1 already", true);
            continue;
        }
        const char* reason = nullptr;
        cards[slot] = cardOpen(slot, path, true, &reason);
        refused = refused || (reason == IN_USE && named[slot]);
        if (reason)
            report(slot, path, reason, named[slot] != nullptr);
        else
            LOG_PRINT(logSIO, "[MCD%d] card file '%s'", slot, path);
    }
}

bool cardRefusedRun() { return refused; }

void cardTerm(ps1CARD* (&cards)[CARD_SLOTS])
{
    for (ps1CARD*& card : cards) {
        if (!card)
            continue;
        LOG_DEL(card);
        cardClose(card);
    }
}

CardAnswer cardSelect(ps1CARD* card, int32_t slot)
{
    if (!card) {
        LOG_PRINT(logSIO, "%08X: [MCD%d] no memory card in the slot", cpu->pc, slot);
        return { CARD_HIGH_Z, false };
    }
    card->command = 0;
    card->position = 0;
    card->ended = false;
    card->previous = 0x81;
    return { CARD_HIGH_Z, true };
}

CardAnswer cardExchange(ps1CARD* card, uint8_t byte)
{
    if (!card || card->ended)
        return { CARD_HIGH_Z, false };
    CardAnswer answer;
    if (card->position == 0) {
        answer = commandAnswer(card, byte);
    } else if (card->command == CARD_COMMAND_READ) {
        answer = readAnswer(card, byte);
    } else if (card->command == CARD_COMMAND_WRITE) {
        answer = writeAnswer(card, byte);
    } else {
        answer = idAnswer(card);
    }
    card->previous = byte;
    card->position += 1;
    return answer;
}
