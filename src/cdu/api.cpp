// The CD-ROM controller: four byte ports, the command set answered in two
// steps through the CPU's scheduler, CD audio play at 75 sectors per second,
// data sectors for ReadN / ReadS, and the DMA stream of channel 3. An empty
// drive shows its lid open and answers the commands that need a disc with the
// error interrupt.
#include "cdu/api.h"

#include <algorithm>
#include <cstring>

#include "app/cpu-core.h"
#include "app/cpu-cop0.h"
#include "app/machine.h"
#include "app/memmap.h"
#include "app/stop.h"
#include "cdu/iso.h"
#include "cdu/xa.h"
#include "dma/api.h"
#include "gen/console.h"
#include "gen/field.h"
#include "gen/memory.h"

constexpr const char* LOG_SOURCE = "src/cdu/api";

ps1CDU* cdu = nullptr;
LogChannel logCDU;

namespace {

constexpr float AUDIO_HZ = 75.0f;
constexpr float SYNC_HZ = 15000.0f;

// The error answer: interrupt 5 with the stat byte (error bit set) and a code.
constexpr uint8_t IRQ_ERROR = 5;
constexpr uint8_t ERROR_NOT_READY = 0x80; // lid open, no disc
constexpr uint8_t ERROR_SEEK = 0x04;      // position outside the disc

constexpr uint32_t ACKNOWLEDGE = 7;
constexpr uint32_t READ_MODE_INVALID = 3;
constexpr uint32_t DATA_OFFSETS[4] = { 24, 24, 12, 0 };
// The sector size field of the mode byte (Setmode): what DMA reads of a sector.
constexpr RegField MODE_READ { 4, 2 };
// XA audio: only sectors of the Setfilter file and channel are played.
constexpr RegField MODE_XA_FILTER { 3 };
// XA audio sectors go to the decoder instead of the program.
constexpr RegField MODE_XA_ADPCM { 6 };
constexpr RegField MODE_DOUBLE_SPEED { 7 };
// CD audio: report interrupts while playing; pause at the end of a track.
constexpr RegField MODE_REPORT { 2 };
constexpr RegField MODE_AUTO_PAUSE { 1 };
constexpr uint8_t IRQ_DATA_END = 4;
constexpr uint32_t REPORT_LENGTH = 8;
constexpr float DOUBLE_AUDIO_HZ = 2 * AUDIO_HZ;

// Command states: the command code in the high byte, the step in the low one.
// A waiting step polls at every sync until its sector is ready.
constexpr uint32_t STATE_PLAY_ANSWERED = 0x0300;
constexpr uint32_t STATE_PLAY_WAIT = 0x0301;
constexpr uint32_t STATE_READN_ANSWERED = 0x0600;
constexpr uint32_t STATE_READN_WAIT = 0x0601;
constexpr uint32_t STATE_READS_WAIT = 0x1B01;

uint32_t readMode(uint32_t mode) { return MODE_READ.get(mode); }
uint8_t toBcd(uint32_t value) { return static_cast<uint8_t>((value / 10) * 16 + value % 10); }

void armSync() { schedArm(cpu->sched, static_cast<int>(cdu->syncEvent)); }
void armAudio() { schedArm(cpu->sched, static_cast<int>(cdu->audioEvent)); }

// ---- Commands: the action at write time -------------------------------------

void noAction() {}

void setlocAction()
{
    isoSetloc(cdu->params[0], cdu->params[1], cdu->params[2]);
    xaReset();
    cdu->stat |= CDU_STAT_SEEKING;
    cdu->stat &= ~CDU_STAT_READING;
}

void haltAction() { cdu->stat &= ~(CDU_STAT_PLAYING | CDU_STAT_READING); }

void setmodeAction()
{
    cdu->mode = cdu->params[0];
    cdu->dataOffset = DATA_OFFSETS[readMode(cdu->params[0])];
}

// Play's optional parameter: a track (BCD) to start at; none or 0 plays on
// from the Setloc or current position.
void playAction()
{
    if (cdu->paramCount > 0 && cdu->params[0] != 0)
        isoPlayTrack(isoFromBcd(cdu->params[0]));
}

void setfilterAction()
{
    cdu->filterFile = cdu->params[0];
    cdu->filterChannel = cdu->params[1];
}

struct Command {
    uint8_t code;
    const char* label;
    void (*action)();
};

const Command COMMANDS[] = {
    { 0x01, "<cdlNop()>", noAction },        { 0x02, "<cdlSetloc()>", setlocAction },
    { 0x03, "<cdlPlay()>", playAction },       { 0x04, "<cdlForward()>", noAction },
    { 0x05, "<cdlBackward()>", noAction },   { 0x06, "<cdlReadN()>", noAction },
    { 0x08, "<cdlStop()>", haltAction },     { 0x09, "<cdlPause()>", haltAction },
    { 0x0A, "<cdlReset()>", haltAction },    { 0x0B, "<cdlMute()>", noAction },
    { 0x0C, "<cdlDemute()>", noAction },     { 0x0D, "<cdlSetfilter()>", setfilterAction },
    { 0x0E, "<cdlSetmode()>", setmodeAction },
    { 0x11, "<cdlGetlocP()>", noAction },    { 0x13, "<cdlGetTN()>", noAction },
    { 0x14, "<cdlGetTD()>", noAction },      { 0x15, "<cdlSeekL()>", noAction },
    { 0x16, "<cdlSeekP()>", noAction },      { 0x19, "<cdlTest(%02X)>", noAction },
    { 0x1A, "<cdlCheckID()>", noAction },    { 0x1B, "<cdlReadS()>", noAction },
};

constexpr uint8_t CODE_TEST = 0x19;

const Command* findCommand(uint32_t code)
{
    for (const Command& command : COMMANDS)
        if (command.code == code)
            return &command;
    return nullptr;
}

void commandWrite(uint32_t code)
{
    const Command* command = findCommand(code);
    if (!command) {
        consolePrint("cdl???[%02X](%d)\n", code, cdu->paramCount);
        LOG_PRINT(logCDU, "cdl???[%02X](%d)", code, cdu->paramCount);
        machineStop(STOP_ERROR);
    }
    uint32_t state = code << 8;
    if (code == CODE_TEST) {
        LOG_PRINT(logCDU, "<cdlTest(%02X)>", cdu->params[0]);
        state += cdu->params[0];
    } else {
        LOG_PRINT(logCDU, "%s", command->label);
    }
    command->action();
    // The controller takes the parameters: the FIFO is empty again.
    cdu->paramCount = 0;
    cdu->command = state;
    cdu->interrupt = 0;
    cdu->hostStatus |= CDU_HOST_BUSY;
    armSync();
}

// ---- Answers: what the sync event does for each command state ---------------

// An empty drive shows its lid open whatever the commands did.
void respStat() { cdu->response[0] = isoHasDisc() ? cdu->stat : CDU_STAT_SHELL_OPEN; }
void busyOff() { cdu->hostStatus &= ~CDU_HOST_BUSY; }

void post(uint8_t interrupt, uint32_t length)
{
    cdu->interrupt = interrupt;
    if (interrupt & cdu->irqEnable)
        irqRaise(IRQ_CDROM);
    cdu->respPosition = 0;
    cdu->respLength = length;
    cdu->hostStatus |= CDU_HOST_RESPONSE_READY;
}

void ack(const char* label) { LOG_PRINT(logCDU, "%s", label); }

// The plain answer of most commands: the stat byte, not busy, one interrupt.
void statAnswer(const char* label, uint8_t interrupt)
{
    ack(label);
    respStat();
    busyOff();
    post(interrupt, 1);
}

void nopAnswer()
{
    ack("<cdlNop():ACK>");
    respStat();
    busyOff();
    cdu->stat &= ~CDU_STAT_SHELL_OPEN;
    post(3, 1);
}

void setlocAnswer() { statAnswer("<cdlSetloc():ACK>", 3); }

void playAnswer()
{
    ack("<cdlPlay():ACK>");
    schedSetFreq(cpu->sched, static_cast<int>(cdu->audioEvent), AUDIO_HZ, 0);
    armAudio();
    cdu->playing = 1;
    cdu->sectorReady = 0;
    cdu->stat |= CDU_STAT_PLAYING;
    respStat();
    cdu->stat |= CDU_STAT_READING;
    cdu->stat &= ~CDU_STAT_SEEKING;
    post(3, 1);
}

void errorAnswer(uint8_t statBits, uint8_t code)
{
    cdu->response[0] = static_cast<uint8_t>(isoHasDisc() ? cdu->stat | statBits : CDU_STAT_SHELL_OPEN | statBits);
    cdu->response[1] = code;
    busyOff();
    post(IRQ_ERROR, 2);
}

// A read that reached a position outside the disc ends with the error
// answer instead of a stale sector; reading stops.
bool readErrorAnswer()
{
    if (!cdu->readError)
        return false;
    LOG_PRINT(logCDU, "#cduSync(%04X): sector %d is outside the disc", cdu->command, iso->readPosition - 1);
    cdu->readError = 0;
    cdu->command = 0;
    cdu->stat &= ~CDU_STAT_READING;
    errorAnswer(CDU_STAT_ERROR | CDU_STAT_SEEK_ERROR, ERROR_SEEK);
    return true;
}

// The waiting step of Play and ReadN: polls every sync period for a sector.
void sectorWait(const char* label, uint32_t waiting, uint32_t next, uint8_t interrupt)
{
    armSync();
    if (!cdu->sectorReady) {
        cdu->command = waiting;
        return;
    }
    if (readErrorAnswer())
        return;
    ack(label);
    cdu->command = next;
    respStat();
    cdu->hostStatus |= CDU_HOST_DATA_REQUEST;
    cdu->stat &= ~CDU_STAT_READING;
    post(interrupt, 1);
}

void playWait() { sectorWait("<cdlPlay():WAIT>", STATE_PLAY_WAIT, STATE_PLAY_ANSWERED, 3); }

void forwardAnswer()
{
    isoForward();
    statAnswer("<cdlForward():ACK>", 3);
}

void backwardAnswer()
{
    isoBackward();
    statAnswer("<cdlBackward():ACK>", 3);
}

// Data reads run at the speed the mode asks for: 75 or 150 sectors a second.
void readSpeed()
{
    float rate = MODE_DOUBLE_SPEED.in(cdu->mode) ? DOUBLE_AUDIO_HZ : AUDIO_HZ;
    schedSetFreq(cpu->sched, static_cast<int>(cdu->audioEvent), rate, 0);
}

void readNAnswer()
{
    ack("<cdlReadN():ACK>");
    readSpeed();
    armAudio();
    cdu->sectorReady = 0;
    cdu->command = STATE_READN_WAIT;
    respStat();
    cdu->stat |= CDU_STAT_READING;
    cdu->stat &= ~CDU_STAT_SEEKING;
    post(1, 1);
}

void readNWait() { sectorWait("<cdlReadN():WAIT>", STATE_READN_WAIT, STATE_READN_ANSWERED, 4); }

void stopAnswer()
{
    ack("<cdlStop():ACK>");
    cdu->playing = 0;
    respStat();
    cdu->stat &= ~CDU_STAT_READING;
    post(2, 1);
}

void pauseAnswer()
{
    ack("<cdlPause():ACK>");
    cdu->playing = 0;
    cdu->stat = CDU_STAT_MOTOR_ON;
    respStat();
    cdu->stat &= ~CDU_STAT_READING;
    post(3, 1);
}

void resetAnswer()
{
    cdu->stat = CDU_STAT_MOTOR_ON;
    statAnswer("<cdlReset():ACK>", 2);
}

void muteAnswer() { statAnswer("<cdlMute():ACK>", 3); }
void demuteAnswer() { statAnswer("<cdlDemute():ACK>", 3); }
void setmodeAnswer() { statAnswer("<cdlSetmode():ACK>", 3); }
void setfilterAnswer() { statAnswer("<cdlSetfilter():ACK>", 3); }


void getlocPAnswer()
{
    ack("<cdlGetlocP():ACK>");
    isoGetlocP(cdu->response);
    busyOff();
    post(2, 8);
}

void getTNAnswer()
{
    ack("<cdlGetTN():ACK>");
    respStat();
    cdu->response[1] = toBcd(static_cast<uint32_t>(iso->currentTrack));
    cdu->response[2] = toBcd(static_cast<uint32_t>(iso->lastTrack));
    busyOff();
    cdu->stat = CDU_STAT_MOTOR_ON;
    post(3, 3);
}

// The track comes from an unchecked BCD byte (up to 165); a track outside the
// table answers a start of 0.
void getTDAnswer()
{
    cdu->params[0] = isoFromBcd(cdu->params[0]);
    uint8_t track = cdu->params[0];
    LOG_PRINT(logCDU, "<cdlGetTD(%02d):ACK>", track);
    int32_t start = track < ISO_TRACKS ? iso->indexTable[track][1] : 0;
    LOG_PRINT(logCDU, "LBA:%d", start);
    respStat();
    cdu->response[1] = static_cast<uint8_t>((start / 45000) * 16 + (start / 4500) % 10);
    cdu->response[2] = toBcd(static_cast<uint32_t>((start / 75) % 60));
    busyOff();
    cdu->stat = CDU_STAT_MOTOR_ON;
    post(3, 3);
}

void seekAnswer(const char* label)
{
    ack(label);
    respStat();
    busyOff();
    cdu->stat = CDU_STAT_MOTOR_ON;
    post(2, 1);
}

void seekLAnswer() { seekAnswer("<cdlSeekL():ACK>"); }
void seekPAnswer() { seekAnswer("<cdlSeekP():ACK>"); }

void fixedAnswer(const char* label, const uint8_t (&bytes)[8], int count, uint8_t interrupt)
{
    ack(label);
    memcpy(cdu->response, bytes, static_cast<size_t>(count));
    busyOff();
    post(interrupt, 8);
}

// Bytes 4-7 of the Test answer keep what the response buffer held.
void testAnswer()
{
    static const uint8_t VERSION[8] = { 0x94, 0x09, 0x19, 0xC0 };
    fixedAnswer("<cdlTest(20):ACK>", VERSION, 4, 3);
}

void checkIdAnswer()
{
    static const uint8_t LICENSED[8] = { 0x02, 0x00, 0x00, 0x00, 'S', 'C', 'E', 'E' };
    fixedAnswer("<cdlCheckID():ACK>", LICENSED, 8, 2);
}

void readSAnswer()
{
    ack("<cdlReadS():ACK>");
    cdu->sectorReady = 0;
    readSpeed();
    armAudio();
    cdu->command = STATE_READS_WAIT;
    respStat();
    busyOff();
    cdu->stat &= ~CDU_STAT_SEEKING;
    cdu->stat |= CDU_STAT_READING;
    post(3, 1);
}

void readSWait()
{
    ack("<cdlReadS():WAIT>");
    if (!cdu->sectorReady) {
        cdu->command = STATE_READS_WAIT;
        return;
    }
    if (readErrorAnswer())
        return;
    respStat();
    busyOff();
    cdu->hostStatus |= CDU_HOST_DATA_REQUEST;
    post(1, 1);
    // A streaming read goes on sector after sector until Pause or Stop.
    cdu->sectorReady = 0;
    cdu->command = STATE_READS_WAIT;
    armAudio();
}

// needsDisc: an empty drive answers the command with the error interrupt.
struct Answer {
    uint32_t state;
    void (*answer)();
    bool needsDisc;
};

const Answer ANSWERS[] = {
    { 0x0100, nopAnswer, false },      { 0x0200, setlocAnswer, false },  { 0x0300, playAnswer, true },
    { STATE_PLAY_WAIT, playWait, true },        { 0x0400, forwardAnswer, true },  { 0x0500, backwardAnswer, true },
    { 0x0600, readNAnswer, true },     { STATE_READN_WAIT, readNWait, true },      { 0x0800, stopAnswer, false },
    { 0x0900, pauseAnswer, false },    { 0x0A00, resetAnswer, false },   { 0x0B00, muteAnswer, false },
    { 0x0C00, demuteAnswer, false },   { 0x0D00, setfilterAnswer, false }, { 0x0E00, setmodeAnswer, false }, { 0x1100, getlocPAnswer, true },
    { 0x1300, getTNAnswer, true },     { 0x1400, getTDAnswer, true },    { 0x1500, seekLAnswer, true },
    { 0x1600, seekPAnswer, true },     { 0x1920, testAnswer, false },    { 0x1A00, checkIdAnswer, true },
    { 0x1B00, readSAnswer, true },     { STATE_READS_WAIT, readSWait, true },
};

const Answer* findAnswer(uint32_t state)
{
    for (const Answer& answer : ANSWERS)
        if (answer.state == state)
            return &answer;
    return nullptr;
}

// A data sector for a waiting ReadN / ReadS: read at the read position into
// the data sector buffer, the DMA offset back to the sector's start for the
// mode, and the sync event armed so that the waiting step answers it.
// What the drive does with an XA audio sector before the program sees it:
// true when the sector goes no further (played, or filtered out).
bool audioSectorTaken(const uint8_t* sector)
{
    if (!xaIsAudioSector(sector))
        return false;
    bool filtered = MODE_XA_FILTER.in(cdu->mode);
    bool selected = sector[XA_SUBHEADER] == cdu->filterFile && sector[XA_SUBHEADER + 1] == cdu->filterChannel;
    if (MODE_XA_ADPCM.in(cdu->mode) && (!filtered || selected)) {
        xaDecodeSector(sector);
        return true;
    }
    return filtered;
}

void deliverDataSector()
{
    bool delivered = cdu->command == STATE_READN_WAIT ? isoReadN() : isoReadS();
    if (delivered && audioSectorTaken(iso->dataSector)) {
        armAudio();
        return;
    }
    cdu->readError = delivered ? 0 : 1;
    cdu->dataOffset = DATA_OFFSETS[readMode(cdu->mode)];
    cdu->sectorReady = 1;
    armSync();
}

// The report of a playing drive, on the sectors whose frame is a multiple of
// 16 (BCD): the absolute time on 00, 20, 40, 60, the time in the track
// (seconds with bit 7 set) on 10, 30, 50, 70. An interrupt still waiting
// for its acknowledge lets the report go by.
void playReport()
{
    uint8_t where[8];
    isoGetlocP(where);
    uint8_t absoluteFrame = where[7];
    if ((absoluteFrame & 0x0F) != 0 || cdu->interrupt != 0)
        return;
    bool absolute = (absoluteFrame & 0x10) == 0;
    respStat();
    cdu->response[1] = where[0];
    cdu->response[2] = where[1];
    cdu->response[3] = absolute ? where[5] : where[2];
    cdu->response[4] = absolute ? where[6] : static_cast<uint8_t>(where[3] | 0x80);
    cdu->response[5] = absolute ? where[7] : where[4];
    cdu->response[6] = 0;
    cdu->response[7] = 0;
    LOG_PRINT(logCDU, "<cdlPlay():REPORT>");
    post(1, REPORT_LENGTH);
}

// Playing ends at the end of the disc (stop) or, with auto-pause, at the
// end of the track (pause); both answer INT4 with the stat byte.
void playEnd(const char* label)
{
    LOG_PRINT(logCDU, "%s", label);
    cdu->playing = 0;
    cdu->stat &= ~(CDU_STAT_PLAYING | CDU_STAT_READING);
    respStat();
    post(IRQ_DATA_END, 1);
}

void playSector()
{
    int32_t track = iso->currentTrack;
    isoReadP();
    if (isoPlayAtEnd()) {
        playEnd("<cdlPlay():END OF DISC>");
        return;
    }
    if (MODE_AUTO_PAUSE.in(cdu->mode) && iso->currentTrack != track) {
        playEnd("<cdlPlay():END OF TRACK>");
        return;
    }
    if (MODE_REPORT.in(cdu->mode))
        playReport();
    armAudio();
}

bool waitingForData() { return cdu->command == STATE_READN_WAIT || cdu->command == STATE_READS_WAIT; }

}

void cduSync(SchedEvent*)
{
    if (cdu->interrupt != 0) {
        armSync();
        LOG_PRINT(logCDU, "#cduSync(FWD)");
        return;
    }
    LOG_PRINT(logCDU, "#cduSync");
    uint32_t state = cdu->command;
    if (state == 0)
        return;
    const Answer* answer = findAnswer(state);
    if (!answer) {
        LOG_PRINT(logCDU, "cduSync(%04X)", state);
        machineUnhandled("cd-rom: no answer for the command state %04X", state);
    }
    cdu->command = 0;
    if (answer->needsDisc && !isoHasDisc()) {
        LOG_PRINT(logCDU, "#cduSync(%04X): no disc", state);
        errorAnswer(CDU_STAT_ERROR, ERROR_NOT_READY);
    } else {
        answer->answer();
    }
    if (!isoHasDisc())
        cdu->stat = CDU_STAT_SHELL_OPEN;
}

void cduAudio(SchedEvent*)
{
    if (cdu->playing)
        playSector();
    if (waitingForData())
        deliverDataSector();
}

// The disc's audio and XA audio (unless the audio control mutes it) through
// the four CD-to-SPU volumes, 0x80 being full: left to left and right to
// left make the left output, right to right and left to right the right.
void cduReadAudio(int32_t& left, int32_t& right)
{
    int32_t discLeft, discRight, xaLeft, xaRight;
    isoReadAudio(discLeft, discRight);
    xaReadAudio(xaLeft, xaRight);
    if (cdu->audioControl & CDU_AUDIO_MUTE_XA)
        xaLeft = xaRight = 0;
    int32_t l = std::clamp(discLeft + xaLeft, -0x8000, 0x7FFF);
    int32_t r = std::clamp(discRight + xaRight, -0x8000, 0x7FFF);
    const uint8_t* volume = cdu->volume;
    left = std::clamp((l * volume[CDU_LEFT_TO_LEFT] + r * volume[CDU_RIGHT_TO_LEFT]) >> 7, -0x8000, 0x7FFF);
    right = std::clamp((r * volume[CDU_RIGHT_TO_RIGHT] + l * volume[CDU_LEFT_TO_RIGHT]) >> 7, -0x8000, 0x7FFF);
}

void dmaReadData(uint32_t base, uint32_t block)
{
    LOG_PRINT(logCDU, "dmaReadData(%08X, %08X)", base, block);
    uint64_t length = dmaBlockWords(block) * 4;
    LOG_PRINT(logCDU, "read %04d(%d)", cdu->dataOffset, static_cast<int>(length));
    uint8_t* target = mapPointer(base);
    if (!target) {
        LOG_PRINT(logCDU, "invalid address %08X", base);
        machineUnhandled("cd-rom: DMA channel 3 to %08X, which has no memory", base);
    }
    if (readMode(cdu->mode) == READ_MODE_INVALID) {
        LOG_PRINT(logCDU, "invalid read mode [%d]", READ_MODE_INVALID);
        machineUnhandled("cd-rom: DMA with the sector size bits of mode %02X both set", cdu->mode);
    }
    // Bytes past the data sector arrive as zeros; bytes past the end of the
    // target region are dropped.
    uint64_t count = std::min<uint64_t>(length, mapSpan(base));
    for (uint64_t i = 0; i < count; i++) {
        uint64_t at = cdu->dataOffset + i;
        target[i] = at < ISO_SECTOR_SIZE ? iso->dataSector[at] : 0;
    }
    cdu->dataOffset += static_cast<uint32_t>(length);
}

// ---- Ports ------------------------------------------------------------------

namespace {

// The status register: the index, the parameter FIFO's state, and the
// response, data and busy bits the commands keep.
uint8_t hostStatus()
{
    uint8_t status = static_cast<uint8_t>(cdu->hostStatus | cdu->index);
    if (cdu->paramCount == 0)
        status |= CDU_HOST_PARAMETER_EMPTY;
    if (cdu->paramCount < CDU_PARAMETERS)
        status |= CDU_HOST_PARAMETER_READY;
    return status;
}

// The data FIFO read by the CPU: the sector's bytes from the mode's start;
// past its 0x800 or 0x924 bytes the byte 8 or 4 before the end repeats.
uint8_t dataByte()
{
    if (!(cdu->hostStatus & CDU_HOST_DATA_REQUEST))
        return 0;
    uint32_t mode = readMode(cdu->mode);
    uint32_t start = DATA_OFFSETS[mode];
    bool whole = mode >= 2;
    uint32_t size = whole ? 0x924 : 0x800;
    uint32_t index = cdu->dataOffset - start;
    uint32_t at = index < size ? cdu->dataOffset : start + size - (whole ? 4 : 8);
    cdu->dataOffset++;
    return at < ISO_SECTOR_SIZE ? iso->dataSector[at] : 0;
}

// The response FIFO: the answer's bytes, zeros to the sixteenth, then the
// same sixteen again.
uint8_t responseByte()
{
    uint32_t at = cdu->respPosition % CDU_RESPONSE;
    uint8_t value = at < cdu->respLength ? cdu->response[at] : 0;
    if (cdu->respPosition + 1 == cdu->respLength)
        cdu->hostStatus &= ~CDU_HOST_RESPONSE_READY;
    cdu->respPosition++;
    return value;
}

void volumeWrite(CduVolume which, uint32_t value)
{
    static const char* const NAMES[CDU_VOLUMES] = { "L>L", "L>R", "R>R", "R>L" };
    LOG_PRINT(logCDU, "volume %s : %02X", NAMES[which], value);
    cdu->volumeWritten[which] = static_cast<uint8_t>(value);
}

void parameterWrite(uint32_t value)
{
    LOG_PRINT(logCDU, "%s- P%d:%02X", "", cdu->paramCount, value);
    if (cdu->paramCount < CDU_PARAMETERS)
        cdu->params[cdu->paramCount++] = static_cast<uint8_t>(value);
}

void flushParameters()
{
    cdu->paramCount = 0;
    LOG_PRINT(logCDU, "flushARG");
}

void enableWrite(uint32_t value)
{
    cdu->irqEnable = static_cast<uint8_t>(value & CDU_IRQ_BITS);
    if (cdu->interrupt & cdu->irqEnable)
        irqRaise(IRQ_CDROM);
}

// Acknowledge: the flag bits written are cleared (a waiting answer follows
// at the next sync); bit 6 resets the parameter FIFO.
void clearWrite(uint32_t value)
{
    if (value & CDU_CLEAR_FLAGS) {
        cdu->interrupt &= static_cast<uint8_t>(~value & CDU_CLEAR_FLAGS);
        if (cdu->interrupt == 0)
            LOG_PRINT(logCDU, "flushIRQ");
    }
    if (value & CDU_CLEAR_PARAMETERS)
        flushParameters();
}

// The data FIFO fills from the start of the sector read last, or empties.
void requestWrite(uint32_t value)
{
    cdu->request = static_cast<uint8_t>(value);
    if (!(value & CDU_REQUEST_READ)) {
        cdu->hostStatus &= ~CDU_HOST_DATA_REQUEST;
        return;
    }
    if (!cdu->sectorReady)
        return;
    cdu->hostStatus |= CDU_HOST_DATA_REQUEST;
    cdu->dataOffset = DATA_OFFSETS[readMode(cdu->mode)];
}

void audioControlWrite(uint32_t value)
{
    cdu->audioControl = static_cast<uint8_t>(value & ~CDU_AUDIO_APPLY);
    if (!(value & CDU_AUDIO_APPLY))
        return;
    memcpy(cdu->volume, cdu->volumeWritten, sizeof cdu->volume);
    LOG_PRINT(logCDU, "volume applied : %02X %02X %02X %02X", cdu->volume[0], cdu->volume[1], cdu->volume[2],
              cdu->volume[3]);
}

}

uint32_t ps1CDUrd08r1800(uint32_t)
{
    uint8_t value = hostStatus();
    LOG_PRINT(logCDU, "%08X: rd08(1800): %02X", cpu->pc, value);
    return value;
}

uint32_t ps1CDUrd08r1801(uint32_t)
{
    uint8_t value = responseByte();
    LOG_PRINT(logCDU, "%08X: rd08(1801): %02X", cpu->pc, value);
    return value;
}

uint32_t ps1CDUrd08r1802(uint32_t)
{
    uint8_t value = dataByte();
    LOG_FLOOD(logCDU, "%08X: rd08(1802): %02X", cpu->pc, value);
    return value;
}

// The interrupt enable at indexes 0 and 2, the flag at 1 and 3.
uint32_t ps1CDUrd08r1803(uint32_t)
{
    uint8_t bits = (cdu->index & 1) ? cdu->interrupt : cdu->irqEnable;
    uint8_t value = static_cast<uint8_t>(bits | CDU_IRQ_READ_ONES);
    LOG_PRINT(logCDU, "%08X: rd08(1803): %02X", cpu->pc, value);
    return value;
}

void ps1CDUwr08r1800(uint32_t, uint32_t value)
{
    LOG_PRINT(logCDU, "%08X: wr08(1800): %02X", cpu->pc, value);
    cdu->index = static_cast<uint8_t>(value & CDU_HOST_INDEX);
    if (cdu->index == 0) {
        cdu->paramCount = 0;
        cdu->respLength = 0;
        cdu->hostStatus &= ~CDU_HOST_RESPONSE_READY;
    }
}

// The command, the sound map's data (no sound map here: dropped) and coding,
// or the right-to-right volume.
void ps1CDUwr08r1801(uint32_t, uint32_t value)
{
    LOG_PRINT(logCDU, "%08X: wr08(1801): %02X", cpu->pc, value);
    switch (cdu->index) {
    case 0:
        commandWrite(value);
        break;
    case 1:
        break;
    case 2:
        cdu->codingInfo = static_cast<uint8_t>(value);
        break;
    default:
        volumeWrite(CDU_RIGHT_TO_RIGHT, value);
        break;
    }
}

// A parameter, the interrupt enable, or the left-to-left or right-to-left
// volume. Parameters beyond the sixteenth are dropped.
void ps1CDUwr08r1802(uint32_t, uint32_t value)
{
    LOG_PRINT(logCDU, "%08X: wr08(1802): %02X", cpu->pc, value);
    switch (cdu->index) {
    case 0:
        parameterWrite(value);
        break;
    case 1:
        if (value == ACKNOWLEDGE)
            flushParameters();
        enableWrite(value);
        break;
    case 2:
        volumeWrite(CDU_LEFT_TO_LEFT, value);
        break;
    default:
        volumeWrite(CDU_RIGHT_TO_LEFT, value);
        break;
    }
}

// The request register, the acknowledge, the left-to-right volume or the
// audio control.
void ps1CDUwr08r1803(uint32_t, uint32_t value)
{
    LOG_PRINT(logCDU, "%08X: wr08(1803): %02X", cpu->pc, value);
    switch (cdu->index) {
    case 0:
        requestWrite(value);
        break;
    case 1:
        clearWrite(value);
        break;
    case 2:
        volumeWrite(CDU_LEFT_TO_RIGHT, value);
        break;
    default:
        audioControlWrite(value);
        break;
    }
}

namespace {

using ByteRead = uint32_t (*)(uint32_t);
using ByteWrite = void (*)(uint32_t, uint32_t);
constexpr ByteRead BYTE_READS[4] = { ps1CDUrd08r1800, ps1CDUrd08r1801, ps1CDUrd08r1802, ps1CDUrd08r1803 };
constexpr ByteWrite BYTE_WRITES[4] = { ps1CDUwr08r1800, ps1CDUwr08r1801, ps1CDUwr08r1802, ps1CDUwr08r1803 };

uint32_t port(uint32_t offset) { return offset & 3; }

}

uint32_t ps1CDUrd16(uint32_t offset)
{
    ByteRead read = BYTE_READS[port(offset)];
    uint32_t low = read(offset);
    return low | read(offset) << 8;
}

uint32_t ps1CDUrd32(uint32_t offset)
{
    uint32_t value = 0;
    for (uint32_t n = 0; n < 4; n++)
        value |= BYTE_READS[n](offset + n) << (8 * n);
    return value;
}

void ps1CDUwr16(uint32_t offset, uint32_t value)
{
    ByteWrite write = BYTE_WRITES[port(offset)];
    write(offset, value & 0xFF);
    write(offset, (value >> 8) & 0xFF);
}

void ps1CDUwr32(uint32_t offset, uint32_t value)
{
    for (uint32_t n = 0; n < 4; n++)
        BYTE_WRITES[n](offset + n, (value >> (8 * n)) & 0xFF);
}

// ---- Life -------------------------------------------------------------------

int cduInit()
{
    logClose(logCDU);
    logOpen(logCDU, "ps1/cdu-api.log");
    cdu = &machineRoot()->cdu;
    memset(cdu, 0, sizeof(ps1CDU));
    cdu->stat = CDU_STAT_SHELL_OPEN;
    // Every interrupt enabled, as the BIOS leaves it; normal stereo volume.
    cdu->irqEnable = CDU_IRQ_BITS;
    cdu->volume[CDU_LEFT_TO_LEFT] = cdu->volume[CDU_RIGHT_TO_RIGHT] = 0x80;
    memcpy(cdu->volumeWritten, cdu->volume, sizeof cdu->volume);
    cdu->audioEvent = static_cast<uint32_t>(schedAdd(cpu->sched, "CDU", AUDIO_HZ, 0, cduAudio));
    cdu->syncEvent = static_cast<uint32_t>(schedAdd(cpu->sched, "CDU", SYNC_HZ, 0, cduSync));
    xaInit();
    return isoOpen();
}

int cduTerm()
{
    isoClose();
    xaTerm();
    cdu = nullptr;
    return 0;
}
