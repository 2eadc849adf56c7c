/* The memory cards through the serial port: a frame is read or written in
   one transfer (address 0x81, the command, the frame number, the data and
   its checksum), each byte waited for with its acknowledge. A transfer runs
   with interrupts off, so the pad reading at the vertical blank cannot cut
   into it, and is over when the service returns: its event is delivered
   before the return, where a program testing it after the call finds it.
   Low-level reads and writes deliver the hardware card class, _card_info
   and _card_load the software one. */
#include "kernel.h"

#include "card.h"

#define SIO_DATA 0x1F801040u
#define SIO_STAT 0x1F801044u
#define SIO_MODE 0x1F801048u
#define SIO_CTRL 0x1F80104Au
#define SIO_BAUD 0x1F80104Eu
#define STAT_RX_READY 0x0002u
#define STAT_IRQ 0x0200u
#define CTRL_CARD 0x1003u      /* transmit enable, select, acknowledge interrupt */
#define CTRL_ACK 0x0010u
#define CTRL_SLOT2 0x2000u
#define CARD_MODE 0x000Du      /* 8 bits, factor 1 */
#define CARD_BAUD 0x0088u
#define IRQ_SIO 0x0080u
#define ANSWER_WAIT 20000

#define ADDRESS_CARD 0x81u
#define COMMAND_READ 0x52u
#define COMMAND_WRITE 0x57u
#define FLAG_NEW 0x08u
#define END_GOOD 0x47u
#define LAST_FRAME 0x3FFu
/* The console's kernel takes one frame number past the card, which the
   card answers as a bad frame. */
#define FRAME_LIMIT 0x400u

#define CLASS_CARD_HW 0xF0000011u
#define CLASS_CARD_SW 0xF4000001u
#define SPEC_DONE 0x0004u
#define SPEC_BUSY 0x0100u
#define SPEC_NEW 0x2000u
#define SPEC_ERROR 0x8000u

#define STATUS_READY 0x01u
#define STATUS_TIMEOUT 0x11u
#define STATUS_ERROR 0x21u

typedef enum CardResult { CARD_DONE, CARD_ABSENT, CARD_NEW, CARD_FAILED } CardResult;

static uint32_t control;
static uint32_t status[2];
static uint32_t ignoreNew;

static int exchange(uint8_t byte, int* ack)
{
    IO8(SIO_DATA) = byte;
    for (int wait = 0; wait < ANSWER_WAIT; wait++) {
        if (IO16(SIO_STAT) & STAT_RX_READY) {
            int answer = IO8(SIO_DATA);
            *ack = (IO16(SIO_STAT) & STAT_IRQ) != 0;
            if (*ack)
                IO16(SIO_CTRL) = (uint16_t)(control | CTRL_ACK);
            return answer;
        }
    }
    *ack = 0;
    return -1;
}

/* A byte whose answer must come with its acknowledge; -1 when it did not. */
static int send(uint8_t byte)
{
    int ack;
    int answer = exchange(byte, &ack);
    return ack ? answer : -1;
}

static void begin(int slot)
{
    IO16(SIO_MODE) = CARD_MODE;
    IO16(SIO_BAUD) = CARD_BAUD;
    control = CTRL_CARD | (slot ? CTRL_SLOT2 : 0);
    IO16(SIO_CTRL) = (uint16_t)control;
}

static CardResult end(CardResult result)
{
    IO16(SIO_CTRL) = 0;
    IO(I_STAT) = ~IRQ_SIO;
    return result;
}

/* The address and the command: the FLAG byte, or -1 when no card answered. */
static int startCommand(int slot, uint8_t command)
{
    begin(slot);
    if (send(ADDRESS_CARD) < 0)
        return -1;
    return send(command);
}

/* A read or write is refused on a card just inserted, unless _new_card said
   to go on (once) or the kernel itself asks. */
static int refusedAsNew(int flag, int internal)
{
    int refused = (flag & FLAG_NEW) && !internal && !ignoreNew;
    if (!internal)
        ignoreNew = 0;
    return refused;
}

static CardResult readFrame(int slot, uint32_t frame, uint8_t* destination, int internal)
{
    int flag = startCommand(slot, COMMAND_READ);
    if (flag < 0)
        return end(CARD_ABSENT);
    if (refusedAsNew(flag, internal))
        return end(CARD_NEW);
    uint8_t high = (uint8_t)(frame >> 8), low = (uint8_t)frame;
    const uint8_t sent[8] = { 0, 0, high, low, 0, 0, 0, 0 };
    int answers[8];
    for (int i = 0; i < 8; i++)
        if ((answers[i] = send(sent[i])) < 0)
            return end(CARD_FAILED);
    if (answers[0] != 0x5A || answers[1] != 0x5D || answers[4] != 0x5C || answers[5] != 0x5D || answers[6] != high ||
        answers[7] != low)
        return end(CARD_FAILED);
    uint8_t checksum = high ^ low;
    for (int i = 0; i < CARD_FS_FRAME; i++) {
        int data = send(0);
        if (data < 0)
            return end(CARD_FAILED);
        destination[i] = (uint8_t)data;
        checksum ^= (uint8_t)data;
    }
    int sentChecksum = send(0);
    int ack;
    int last = exchange(0, &ack);
    return end(sentChecksum == checksum && last == END_GOOD ? CARD_DONE : CARD_FAILED);
}

static CardResult writeFrame(int slot, uint32_t frame, const uint8_t* source, int internal)
{
    int flag = startCommand(slot, COMMAND_WRITE);
    if (flag < 0)
        return end(CARD_ABSENT);
    if (refusedAsNew(flag, internal))
        return end(CARD_NEW);
    uint8_t high = (uint8_t)(frame >> 8), low = (uint8_t)frame;
    uint8_t checksum = high ^ low;
    if (send(0) != 0x5A || send(0) != 0x5D || send(high) < 0 || send(low) < 0)
        return end(CARD_FAILED);
    for (int i = 0; i < CARD_FS_FRAME; i++) {
        if (send(source[i]) < 0)
            return end(CARD_FAILED);
        checksum ^= source[i];
    }
    if (send(checksum) < 0 || send(0) != 0x5C || send(0) != 0x5D)
        return end(CARD_FAILED);
    int ack;
    int last = exchange(0, &ack);
    return end(last == END_GOOD ? CARD_DONE : CARD_FAILED);
}

/* port 0x00 is slot 1, 0x10 slot 2; -1 for anything else. */
static int slotOfPort(uint32_t port) { return port == 0x00 ? 0 : port == 0x10 ? 1 : -1; }

static uint32_t statusOf(CardResult result)
{
    return result == CARD_DONE ? STATUS_READY : result == CARD_ABSENT ? STATUS_TIMEOUT : STATUS_ERROR;
}

static uint32_t specOf(CardResult result)
{
    switch (result) {
    case CARD_DONE:
        return SPEC_DONE;
    case CARD_ABSENT:
        return SPEC_BUSY;
    case CARD_NEW:
        return SPEC_NEW;
    default:
        return SPEC_ERROR;
    }
}

static void finish(int slot, uint32_t class, CardResult result)
{
    status[slot] = statusOf(result);
    kDeliver(class, specOf(result));
}

/* The file system's frames: the kernel's own transfers, which take a card
   just inserted as it is. */
static int fsRead(int slot, uint32_t frame, uint8_t* buffer)
{
    uint32_t sr = kInterruptsOff();
    CardResult result = readFrame(slot, frame, buffer, 1);
    kInterruptsRestore(sr);
    return result == CARD_DONE ? 0 : -1;
}

static int fsWrite(int slot, uint32_t frame, const uint8_t* buffer)
{
    uint32_t sr = kInterruptsOff();
    CardResult result = writeFrame(slot, frame, buffer, 1);
    kInterruptsRestore(sr);
    return result == CARD_DONE ? 0 : -1;
}

static const CardFsIo fsIo = { fsRead, fsWrite };

void kernelCardInit(void)
{
    status[0] = status[1] = STATUS_READY;
    ignoreNew = 0;
    cardFsInit(&fsIo);
}

int k_InitCard(uint32_t padEnable)
{
    (void)padEnable;
    kernelCardInit();
    return 1;
}

/* Transfers run when a service asks for them: nothing runs in the
   background to start or stop. */
int k_StartCard(void) { return 1; }
int k_StopCard(void) { return 1; }

/* Answers 0, as the services that do little do. */
int k_bu_init(void)
{
    cardFsInit(&fsIo);
    return 0;
}

void k_new_card(void) { ignoreNew = 1; }

int k_card_read(uint32_t port, uint32_t frame, uint8_t* destination)
{
    int slot = slotOfPort(port);
    if (slot < 0 || frame > FRAME_LIMIT || !kWritable(destination, CARD_FS_FRAME))
        return 0;
    uint32_t sr = kInterruptsOff();
    CardResult result = readFrame(slot, frame, destination, 0);
    kInterruptsRestore(sr);
    finish(slot, CLASS_CARD_HW, result);
    return 1;
}

/* A frame of block 0 written past the kernel makes it read the directory
   again before its next use. */
int k_card_write(uint32_t port, uint32_t frame, const uint8_t* source)
{
    int slot = slotOfPort(port);
    if (slot < 0 || frame > FRAME_LIMIT || !kReadable(source, CARD_FS_FRAME))
        return 0;
    uint32_t sr = kInterruptsOff();
    CardResult result = writeFrame(slot, frame, source, 0);
    kInterruptsRestore(sr);
    if (frame < CARD_FS_BLOCK_FRAMES)
        cardFsForget(slot);
    finish(slot, CLASS_CARD_HW, result);
    return 1;
}

/* A read cut off after the FLAG byte: is there a card, and is it new. */
int k_card_info(uint32_t port)
{
    int slot = slotOfPort(port);
    if (slot < 0)
        return 0;
    uint32_t sr = kInterruptsOff();
    int flag = startCommand(slot, COMMAND_READ);
    end(CARD_DONE);
    kInterruptsRestore(sr);
    finish(slot, CLASS_CARD_SW, flag < 0 ? CARD_ABSENT : (flag & FLAG_NEW) ? CARD_NEW : CARD_DONE);
    return 1;
}

int k_card_load(uint32_t port)
{
    int slot = slotOfPort(port);
    if (slot < 0)
        return 0;
    cardFsForget(slot);
    int loaded = cardFsLoad(slot);
    finish(slot, CLASS_CARD_SW, loaded == 0 ? CARD_DONE : loaded == -1 ? CARD_ABSENT : CARD_NEW);
    return 1;
}

int k_card_status(uint32_t slot) { return slot < 2 ? (int)status[slot] : 0; }

/* Every transfer is over when its service returns: nothing to wait for. */
int k_card_wait(uint32_t slot) { return k_card_status(slot); }

/* A name from a program, copied while it is readable memory: 0 when it is
   not, or is longer than the buffer. */
#define NAME_COPY 40
static int copyName(char* copy, const char* name)
{
    for (int i = 0; i < NAME_COPY; i++) {
        if (!kReadable(name + i, 1))
            return 0;
        copy[i] = name[i];
        if (!copy[i])
            return 1;
    }
    return 0;
}

/* Files opened with open's asynchronous bit: their reads and writes are
   over on return as every other, and announce their end with the software
   card event, which such programs wait for. */
#define MODE_ASYNC 0x8000u
static uint8_t asynchronous[CARD_FS_FILES];

static int openOn(int slot, int fd, const char* path, uint32_t mode)
{
    char name[NAME_COPY];
    if (!copyName(name, path))
        return -1;
    int result = cardFsOpen(fd, slot, name, mode);
    if (result >= 0)
        asynchronous[fd] = (mode & MODE_ASYNC) != 0;
    return result;
}

static int announced(int fd, int result)
{
    if (fd >= 0 && fd < CARD_FS_FILES && asynchronous[fd])
        kDeliver(CLASS_CARD_SW, result >= 0 ? SPEC_DONE : SPEC_ERROR);
    return result;
}

int cardOpenSlot1(int fd, const char* path, uint32_t mode) { return openOn(0, fd, path, mode); }
int cardOpenSlot2(int fd, const char* path, uint32_t mode) { return openOn(1, fd, path, mode); }
int cardRead(int fd, void* destination, int32_t count) { return announced(fd, cardFsRead(fd, destination, count)); }
int cardWrite(int fd, const void* source, int32_t count) { return announced(fd, cardFsWrite(fd, source, count)); }
int cardSeek(int fd, int32_t offset, int whence) { return cardFsSeek(fd, offset, whence); }
int cardClose(int fd) { return cardFsClose(fd); }

/* The slot and the name after the device of a program's "bu00:..." text. */
static int deviceName(const char* text, char* copy, const char** file)
{
    if (!copyName(copy, text))
        return -1;
    return cardFsDevice(copy, file);
}

/* The record holds words: it must be writable and word-aligned. */
static int entryUsable(const CardDirEntry* entry)
{
    return ((uint32_t)entry & 3) == 0 && kWritable(entry, sizeof *entry);
}

CardDirEntry* k_firstfile(const char* pattern, CardDirEntry* entry)
{
    char copy[NAME_COPY];
    const char* file;
    int slot = deviceName(pattern, copy, &file);
    if (slot < 0 || !entryUsable(entry))
        return 0;
    return cardFsFirst(slot, file, entry);
}

CardDirEntry* k_nextfile(CardDirEntry* entry) { return entryUsable(entry) ? cardFsNext(entry) : 0; }

int k_rename(const char* from, const char* to)
{
    char fromCopy[NAME_COPY], toCopy[NAME_COPY];
    const char *fromFile, *toFile;
    int slot = deviceName(from, fromCopy, &fromFile);
    if (slot < 0 || deviceName(to, toCopy, &toFile) != slot)
        return 0;
    return cardFsRename(slot, fromFile, toFile);
}

int k_erase(const char* name)
{
    char copy[NAME_COPY];
    const char* file;
    int slot = deviceName(name, copy, &file);
    return slot < 0 ? 0 : cardFsErase(slot, file);
}

int k_format(const char* device)
{
    char copy[NAME_COPY];
    const char* file;
    int slot = deviceName(device, copy, &file);
    return slot < 0 ? 0 : cardFsFormat(slot);
}
