// The disc image reader: the raw sector image, its subchannel file and the
// track table of the cue sheet, with the drive's read and play positions.
#include "cdu/iso.h"

#include <cstring>

#include "gen/memory.h"
#include "gen/path.h"

constexpr const char* LOG_SOURCE = "src/cdu/iso";

ps1CDUiso* iso = nullptr;

namespace {

constexpr const char* IMAGE_NAME = "disc/sces-00867-2.img";
constexpr const char* SUB_NAME = "disc/sces-00867-2.sub";
constexpr const char* CUE_NAME = "disc/sces-00867-2.cue";
constexpr int32_t SECTORS_PER_SECOND = 75;
constexpr int32_t LEAD_IN_SECTORS = 150;
constexpr int CUE_LINE_SIZE = 140;
constexpr int INDEX_ENTRIES = ISO_TRACKS * 2;

FILE* openBelowWorkdir(const char* name, const char* mode) { return fopen(pathJoin(workdir, name), mode); }

// Reads size bytes at the byte position into target; a short read (past the
// end of the file) leaves target untouched.
void readBlock(FILE* file, int64_t position, uint8_t* target, size_t size)
{
    uint8_t block[ISO_SECTOR_SIZE];
    if (position < 0 || fseeko(file, static_cast<off_t>(position), SEEK_SET) != 0)
        return;
    if (fread(block, 1, size, file) == size)
        memcpy(target, block, size);
}

// The subchannel block and the sector of a position, the sector into target.
bool readSector(int32_t sector, uint8_t* target)
{
    if (!iso->hdlSub || !iso->hdlFile)
        return false;
    readBlock(iso->hdlSub, static_cast<int64_t>(sector) * ISO_SUB_SIZE, iso->subBlock, ISO_SUB_SIZE);
    readBlock(iso->hdlFile, static_cast<int64_t>(sector) * ISO_SECTOR_SIZE, target, ISO_SECTOR_SIZE);
    return true;
}

// Data reads land in the data sector buffer, where the controller's DMA takes
// them, so that a data read never replaces the audio the SPU is playing.
void readData(const char* name)
{
    if (!readSector(iso->readPosition, iso->dataSector))
        return;
    fprintf(stderr, "%s(LBA:%d M:%02X S:%02X P:%02X)\n", name, iso->readPosition, iso->dataSector[12],
            iso->dataSector[13], iso->dataSector[14]);
    iso->readPosition++;
}

// One line up to its line feed, cut to the buffer; false at end of file,
// which drops a last line without a line feed.
bool readCueLine(FILE* file, char (&line)[CUE_LINE_SIZE])
{
    int length = 0;
    for (;;) {
        int c = fgetc(file);
        if (c == EOF)
            return false;
        if (c == '\n')
            break;
        if (length < CUE_LINE_SIZE - 1)
            line[length++] = static_cast<char>(c);
    }
    line[length] = '\0';
    return true;
}

struct CueFields {
    char keyword[32] = "";
    int number = 0;
    char text[64] = "";
};

void cueTrack(const CueFields& fields)
{
    if (fields.number >= 0 && fields.number < ISO_TRACKS)
        iso->lastTrack = fields.number;
}

// Index n of track t is entry 2t + n of the table taken as one row, so an
// index 2 of track t is the index-0 entry of track t + 1.
void cueIndex(const CueFields& fields)
{
    int minutes, seconds, frames;
    if (sscanf(fields.text, "%d:%d:%d", &minutes, &seconds, &frames) != 3)
        return;
    int64_t entry = static_cast<int64_t>(iso->lastTrack) * 2 + fields.number;
    int64_t sector = (static_cast<int64_t>(minutes) * 60 + seconds) * SECTORS_PER_SECOND + frames;
    if (entry < 0 || entry >= INDEX_ENTRIES || sector < 0 || sector > INT32_MAX)
        return;
    iso->indexTable[entry / 2][entry % 2] = static_cast<int32_t>(sector);
}

void cueLine(CueFields& fields, const char* line)
{
    sscanf(line, "%31s %d %63s", fields.keyword, &fields.number, fields.text);
    if (strcmp(fields.keyword, "FILE") == 0)
        fprintf(stderr, "ps1CDUiso->hdlFile: %p\n", static_cast<void*>(iso->hdlFile));
    else if (strcmp(fields.keyword, "TRACK") == 0)
        cueTrack(fields);
    else if (strcmp(fields.keyword, "INDEX") == 0)
        cueIndex(fields);
}

}

int isoOpen()
{
    iso = static_cast<ps1CDUiso*>(memAlloc(sizeof(ps1CDUiso)));
    LOG_NEW(iso);
    memset(iso, 0, sizeof(ps1CDUiso));
    iso->hdlFile = openBelowWorkdir(IMAGE_NAME, "rb");
    iso->hdlSub = openBelowWorkdir(SUB_NAME, "rb");
    isoParseCue(pathJoin(workdir, CUE_NAME));
    isoLocate(iso->playPosition);
    return 0;
}

int isoClose()
{
    if (iso->hdlSub)
        fclose(iso->hdlSub);
    if (iso->hdlFile)
        fclose(iso->hdlFile);
    LOG_DEL(iso);
    memFree(iso);
    iso = nullptr;
    return 0;
}

void isoSetloc(uint8_t minute, uint8_t second, uint8_t frame)
{
    iso->setlocMinute = isoFromBcd(minute);
    iso->setlocSecond = isoFromBcd(second);
    iso->setlocFrame = isoFromBcd(frame);
    fprintf(stderr, "isoSetloc(%02d, %02d, %02d)\n", iso->setlocMinute, iso->setlocSecond, iso->setlocFrame);
    iso->reserved = 0;
    int32_t sector = (iso->setlocMinute * 60 + iso->setlocSecond) * SECTORS_PER_SECOND + iso->setlocFrame
        - LEAD_IN_SECTORS;
    iso->readPosition = sector;
    iso->playPosition = sector;
    isoLocate(sector);
}

void isoReadP()
{
    if (!readSector(iso->playPosition, iso->rawSector))
        return;
    fprintf(stderr, "isoReadP(TRK:%d IDX:%d LBA:%d)\r", iso->currentTrack, iso->currentIndex, iso->playPosition);
    iso->playPosition++;
    iso->sampleIndex = 0;
    isoLocate(iso->playPosition);
}

void isoReadN() { readData("isoReadN"); }

void isoReadS() { readData("isoReadS"); }

void isoForward() { iso->playPosition += SECTORS_PER_SECOND; }

void isoBackward()
{
    iso->playPosition -= SECTORS_PER_SECOND;
    if (iso->playPosition < 0)
        iso->playPosition = 0;
}

void isoGetlocP(uint8_t out[8])
{
    memcpy(out, iso->subBlock + 13, 5);
    memcpy(out + 5, iso->subBlock + 19, 3);
}

void isoReadAudio(int32_t& left, int32_t& right)
{
    if (iso->sampleIndex >= ISO_FRAMES_PER_SECTOR) {
        left = right = 0;
        return;
    }
    const uint8_t* frame = iso->rawSector + iso->sampleIndex * 4;
    left = static_cast<int16_t>(frame[0] | frame[1] << 8);
    right = static_cast<int16_t>(frame[2] | frame[3] << 8);
    iso->sampleIndex++;
}

void isoLocate(int32_t sector)
{
    for (int t = 0; t <= iso->lastTrack; t++) {
        if (sector >= iso->indexTable[t][0]) {
            iso->currentIndex = 0;
            iso->currentTrack = t;
        }
        if (sector >= iso->indexTable[t][1]) {
            iso->currentIndex = 1;
            iso->currentTrack = t;
        }
    }
}

void isoParseCue(const char* path)
{
    FILE* file = fopen(path, "r");
    if (!file)
        return;
    char shown[PATH_JOIN_SIZE + 8];
    snprintf(shown, sizeof shown, "%s\b\b\bbin", path);
    fprintf(stderr, "cd: %s\n", shown);
    CueFields fields;
    char line[CUE_LINE_SIZE];
    while (readCueLine(file, line))
        cueLine(fields, line);
    fclose(file);
}
