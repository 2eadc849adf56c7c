// The disc image reader: the raw sector image (or a .iso of user data served
// as Mode 2 Form 1 sectors), its optional subchannel file and the track table
// of the cue sheet, with the drive's read and play positions.
#include "cdu/iso.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "app/machine.h"
#include "app/settings.h"
#include "cdu/api.h"
#include "gen/console.h"
#include "gen/file.h"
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
constexpr uint8_t Q_CONTROL_DATA = 0x41;
constexpr uint8_t Q_CONTROL_AUDIO = 0x01;
constexpr uint8_t MODE_2 = 2;
constexpr uint8_t SUBMODE_DATA = 0x08;

enum ReadResult { READ_NO_DISC, READ_OUTSIDE, READ_DONE };

// What the cue parser needs besides the table: where the sheet lies and
// whether its FILE line is followed (a sheet chosen with --cd) or only shown.
struct CueSource {
    std::string directory;
    bool followFile = false;
    std::string imagePath;
};

// A problem with the disc, on the standard error stream and in the CD log.
void report(const char* format, ...)
{
    char text[PATH_JOIN_SIZE + 256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fprintf(stderr, "cd: %s\n", text);
    LOG_PRINT(logCDU, "%s", text);
}

bool hasExtension(const std::string& path, const char* extension)
{
    size_t length = strlen(extension);
    return path.size() > length && strcasecmp(path.c_str() + path.size() - length, extension) == 0;
}

// The same path with its extension (after the last dot of the last part) replaced.
std::string withExtension(const std::string& path, const char* extension)
{
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + extension;
    return path.substr(0, dot) + extension;
}

std::string directoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Opens a regular file; a missing one is reported only when asked to.
FILE* openFile(const std::string& path, bool reportMissing)
{
    const char* problem = nullptr;
    FILE* file = fileOpenRegular(path.c_str(), &problem);
    if (!file && (reportMissing || errno != ENOENT))
        report("'%s': %s", path.c_str(), problem);
    return file;
}

int64_t fileSize(FILE* file)
{
    struct stat info;
    return fstat(fileno(file), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

void closeImage()
{
    if (iso->hdlFile)
        fclose(iso->hdlFile);
    iso->hdlFile = nullptr;
    iso->sectorCount = 0;
}

// Counts the image's sectors; an image that is empty or not a whole number of
// sectors is not a disc of that format, and the drive stays empty.
void measureImage(const std::string& path)
{
    if (!iso->hdlFile)
        return;
    int64_t size = fileSize(iso->hdlFile);
    if (size <= 0 || size % iso->sectorSize != 0 || size / iso->sectorSize > INT32_MAX) {
        report("'%s': %lld bytes are not a whole number of %d-byte sectors", path.c_str(),
               static_cast<long long>(size), iso->sectorSize);
        closeImage();
        return;
    }
    iso->sectorCount = static_cast<int32_t>(size / iso->sectorSize);
}

// The subchannel file must hold a block for every sector; otherwise the
// position reports come from the track table.
void openSub(const std::string& path, bool reportMissing)
{
    iso->hdlSub = openFile(path, reportMissing);
    if (!iso->hdlSub || !iso->hdlFile)
        return;
    int64_t size = fileSize(iso->hdlSub);
    if (size != static_cast<int64_t>(iso->sectorCount) * ISO_SUB_SIZE) {
        report("'%s': %lld bytes are not %d subchannel blocks; positions come from the track table", path.c_str(),
               static_cast<long long>(size), iso->sectorCount);
        fclose(iso->hdlSub);
        iso->hdlSub = nullptr;
    }
}

// A truncated image still plays what it holds; its missing tracks are named.
void checkTracks(const std::string& path)
{
    for (int t = 1; iso->hdlFile && t <= iso->lastTrack; t++)
        if (iso->indexTable[t][1] >= iso->sectorCount)
            report("'%s': track %d starts at sector %d, past the end of the image (%d sectors): the image is "
                   "truncated", path.c_str(), t, iso->indexTable[t][1], iso->sectorCount);
}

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

void toMsf(int32_t sector, uint8_t* out)
{
    out[0] = isoToBcd(static_cast<uint32_t>(sector / (60 * SECTORS_PER_SECOND)));
    out[1] = isoToBcd(static_cast<uint32_t>(sector / SECTORS_PER_SECOND % 60));
    out[2] = isoToBcd(static_cast<uint32_t>(sector % SECTORS_PER_SECOND));
}

void locateIn(int32_t sector, int32_t& track, int32_t& index)
{
    for (int t = 0; t <= iso->lastTrack; t++) {
        if (sector >= iso->indexTable[t][0]) {
            index = 0;
            track = t;
        }
        if (sector >= iso->indexTable[t][1]) {
            index = 1;
            track = t;
        }
    }
}

// The Q subchannel of a sector from the track table, for discs without a
// subchannel file: track, index, the time inside the track (counting down in
// its pregap) and the time on the disc.
void subchannelFromTable(int32_t sector)
{
    int32_t track = iso->currentTrack, index = iso->currentIndex;
    locateIn(sector, track, index);
    uint8_t* q = iso->subBlock + 12;
    memset(iso->subBlock, 0, ISO_SUB_SIZE);
    q[0] = iso->trackAudio[track] ? Q_CONTROL_AUDIO : Q_CONTROL_DATA;
    q[1] = isoToBcd(static_cast<uint32_t>(track));
    q[2] = isoToBcd(static_cast<uint32_t>(index));
    toMsf(std::abs(sector - iso->indexTable[track][1]), q + 3);
    toMsf(sector + LEAD_IN_SECTORS, q + 7);
}

// A user-data sector of a .iso as the drive delivers it: sync field, header
// with the sector's time and Mode 2, the Form 1 subheader twice, the 2048
// bytes, error-correction bytes zero.
void readUserDataSector(int32_t sector, uint8_t* target)
{
    uint8_t data[ISO_USER_DATA_SIZE];
    readBlock(iso->hdlFile, static_cast<int64_t>(sector) * ISO_USER_DATA_SIZE, data, sizeof data);
    memset(target, 0, ISO_SECTOR_SIZE);
    memset(target + 1, 0xFF, 10);
    toMsf(sector + LEAD_IN_SECTORS, target + 12);
    target[15] = MODE_2;
    target[18] = target[22] = SUBMODE_DATA;
    memcpy(target + 24, data, sizeof data);
}

// The subchannel block and the sector of a position, the sector into target.
ReadResult readSector(int32_t sector, uint8_t* target)
{
    if (!iso->hdlFile)
        return READ_NO_DISC;
    if (sector < 0 || sector >= iso->sectorCount)
        return READ_OUTSIDE;
    if (iso->hdlSub)
        readBlock(iso->hdlSub, static_cast<int64_t>(sector) * ISO_SUB_SIZE, iso->subBlock, ISO_SUB_SIZE);
    else
        subchannelFromTable(sector);
    if (iso->sectorSize == ISO_USER_DATA_SIZE)
        readUserDataSector(sector, target);
    else
        readBlock(iso->hdlFile, static_cast<int64_t>(sector) * ISO_SECTOR_SIZE, target, ISO_SECTOR_SIZE);
    return READ_DONE;
}

// Data reads land in the data sector buffer, where the controller's DMA takes
// them, so that a data read never replaces the audio the SPU is playing.
bool readData(const char* name)
{
    ReadResult result = readSector(iso->readPosition, iso->dataSector);
    if (result == READ_NO_DISC)
        return false;
    if (result == READ_DONE)
        LOG_PRINT(logCDU, "%s(LBA:%d M:%02X S:%02X P:%02X)", name, iso->readPosition, iso->dataSector[12],
                iso->dataSector[13], iso->dataSector[14]);
    iso->readPosition++;
    return result == READ_DONE;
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
    char numberText[32] = "";
    char text[64] = "";
    bool trackValid = true; // INDEX lines after a rejected TRACK are ignored until the next valid one
};

// A decimal number of at most nine digits with nothing after it; -1 otherwise,
// which every range check rejects.
int cueNumber(const char* text)
{
    const char* digits = text;
    if (*digits == '+' || *digits == '-')
        digits++;
    size_t count = strspn(digits, "0123456789");
    if (count == 0 || count > 9 || digits[count] != '\0')
        return -1;
    int value = atoi(digits);
    return *text == '-' ? -value : value;
}

void cueTrack(const CueFields& fields)
{
    int number = cueNumber(fields.numberText);
    if (number < 0 || number >= ISO_TRACKS)
        return;
    iso->lastTrack = number;
    iso->trackAudio[number] = strncmp(fields.text, "AUDIO", 5) == 0;
    if (strstr(fields.text, "/2048"))
        iso->sectorSize = ISO_USER_DATA_SIZE;
}

// "mm:ss:ff" with each part a checked number, the seconds below 60 and the
// frames below 75; false otherwise.
bool cueTime(const char* text, int64_t& sector)
{
    char parts[3][16];
    char rest;
    if (sscanf(text, "%15[^:]:%15[^:]:%15[^:]%c", parts[0], parts[1], parts[2], &rest) != 3)
        return false;
    int minutes = cueNumber(parts[0]), seconds = cueNumber(parts[1]), frames = cueNumber(parts[2]);
    if (minutes < 0 || seconds < 0 || seconds >= 60 || frames < 0 || frames >= SECTORS_PER_SECOND)
        return false;
    sector = (static_cast<int64_t>(minutes) * 60 + seconds) * SECTORS_PER_SECOND + frames;
    return sector <= INT32_MAX;
}

// The track table holds index 00 (the pregap) and 01 (the track's start) of
// each track. A sheet's further indexes (02 to 99) mark points inside a
// track that the table has no room for: they are logged and left out.
void cueIndex(const CueFields& fields)
{
    int64_t sector = 0;
    int number = cueNumber(fields.numberText);
    if (!fields.trackValid || number < 0)
        return;
    if (!cueTime(fields.text, sector)) {
        report("INDEX %s of track %d: bad time '%s' (mm:ss:ff, seconds below 60, frames below 75), line ignored",
               fields.numberText, iso->lastTrack, fields.text);
        return;
    }
    if (number > 1) {
        LOG_PRINT(logCDU, "cue: INDEX %s of track %d ignored: only indexes 00 and 01 are kept", fields.numberText,
                  iso->lastTrack);
        return;
    }
    iso->indexTable[iso->lastTrack][number] = static_cast<int32_t>(sector);
}

// The name of a FILE line: quoted (spaces allowed) or up to the next blank.
std::string cueFileName(const char* line)
{
    const char* at = strstr(line, "FILE") + 4;
    at += strspn(at, " \t");
    if (*at == '"') {
        const char* end = strchr(at + 1, '"');
        return end ? std::string(at + 1, end) : std::string();
    }
    return std::string(at, at + strcspn(at, " \t\r"));
}

void cueFile(CueSource& source, const char* line)
{
    if (source.followFile && !iso->hdlFile && source.imagePath.empty()) {
        std::string name = cueFileName(line);
        source.imagePath = name.empty() || name[0] == '/' ? name : source.directory + "/" + name;
        if (name.empty())
            report("a FILE line without a name");
        else
            iso->hdlFile = openFile(source.imagePath, true);
    } else if (source.followFile) {
        report("only the first FILE of a cue sheet is read: '%s' is ignored", cueFileName(line).c_str());
    }
    LOG_PRINT(logCDU, "ps1CDUiso->hdlFile: %p", static_cast<void*>(iso->hdlFile));
}

void cueLine(CueSource& source, CueFields& fields, const char* line)
{
    // A blank line or one of fewer words must not act on the last line's words.
    fields.keyword[0] = fields.numberText[0] = fields.text[0] = '\0';
    sscanf(line, "%31s %31s %63s", fields.keyword, fields.numberText, fields.text);
    if (strcmp(fields.keyword, "FILE") == 0) {
        cueFile(source, line);
    } else if (strcmp(fields.keyword, "TRACK") == 0) {
        int number = cueNumber(fields.numberText);
        fields.trackValid = number >= 0 && number < ISO_TRACKS;
        cueTrack(fields);
    } else if (strcmp(fields.keyword, "INDEX") == 0) {
        cueIndex(fields);
    }
}

// A track after the first without an INDEX 00 line has no pregap: its index
// 0 starts where its index 1 does (left at 0, every sector of the disc would
// look as if it lay in that track's pregap).
void pregapsFromStarts()
{
    for (int t = 2; t <= iso->lastTrack; t++)
        if (iso->indexTable[t][0] == 0 || iso->indexTable[t][0] > iso->indexTable[t][1])
            iso->indexTable[t][0] = iso->indexTable[t][1];
}

void parseCue(const char* path, CueSource& source)
{
    FILE* file = openFile(path, source.followFile);
    if (!file)
        return;
    char shown[PATH_JOIN_SIZE + 8];
    snprintf(shown, sizeof shown, "%s\b\b\bbin", path);
    LOG_PRINT(logCDU, "cd: %s", shown);
    CueFields fields;
    char line[CUE_LINE_SIZE];
    while (readCueLine(file, line))
        cueLine(source, fields, line);
    fclose(file);
    pregapsFromStarts();
}

// The fixed image set below the run root; missing files leave the drive
// empty silently.
void openDefaultSet()
{
    std::string image = pathJoin(workdir, IMAGE_NAME);
    std::string sub = pathJoin(workdir, SUB_NAME);
    std::string cue = pathJoin(workdir, CUE_NAME);
    iso->hdlFile = openFile(image, false);
    measureImage(image);
    openSub(sub, false);
    isoParseCue(cue.c_str());
}

// A disc chosen with --cd: a cue sheet whose FILE is found beside it, a .iso,
// or a raw image; a subchannel file of the image's name with ".sub" is used
// when it is there.
void openChosen(const std::string& path)
{
    std::string image = path;
    if (hasExtension(path, ".cue")) {
        CueSource source;
        source.directory = directoryOf(path);
        source.followFile = true;
        parseCue(path.c_str(), source);
        image = source.imagePath;
        if (!iso->hdlFile && image.empty())
            report("'%s' names no image file", path.c_str());
    } else {
        iso->sectorSize = hasExtension(path, ".iso") ? ISO_USER_DATA_SIZE : ISO_SECTOR_SIZE;
        iso->hdlFile = openFile(path, true);
        iso->lastTrack = 1;
    }
    measureImage(image);
    if (iso->hdlFile)
        openSub(withExtension(image, ".sub"), false);
    checkTracks(image);
    if (!iso->hdlFile)
        report("'%s': the drive stays empty", path.c_str());
}

}

int isoOpen()
{
    iso = &machineRoot()->iso;
    memset(iso, 0, sizeof(ps1CDUiso));
    iso->sectorSize = ISO_SECTOR_SIZE;
    if (settings.cd)
        openChosen(settings.cd);
    else
        openDefaultSet();
    isoLocate(iso->playPosition);
    return 0;
}

int isoClose()
{
    if (iso->hdlSub)
        fclose(iso->hdlSub);
    if (iso->hdlFile)
        fclose(iso->hdlFile);
    iso = nullptr;
    return 0;
}

bool isoHasDisc() { return iso->hdlFile != nullptr; }

void isoSetloc(uint8_t minute, uint8_t second, uint8_t frame)
{
    iso->setlocMinute = isoFromBcd(minute);
    iso->setlocSecond = isoFromBcd(second);
    iso->setlocFrame = isoFromBcd(frame);
    consolePrint("isoSetloc(%02d, %02d, %02d)\n", iso->setlocMinute, iso->setlocSecond, iso->setlocFrame);
    iso->reserved = 0;
    int32_t sector = (iso->setlocMinute * 60 + iso->setlocSecond) * SECTORS_PER_SECOND + iso->setlocFrame
        - LEAD_IN_SECTORS;
    iso->readPosition = sector;
    iso->playPosition = sector;
    isoLocate(sector);
}

void isoReadP()
{
    if (readSector(iso->playPosition, iso->rawSector) == READ_NO_DISC)
        return;
    LOG_PRINT(logCDU, "isoReadP(TRK:%d IDX:%d LBA:%d)", iso->currentTrack, iso->currentIndex, iso->playPosition);
    iso->playPosition++;
    iso->sampleIndex = 0;
    isoLocate(iso->playPosition);
}

void isoPlayTrack(uint8_t track)
{
    if (track < 1 || track > iso->lastTrack)
        track = static_cast<uint8_t>(iso->currentTrack);
    iso->playPosition = iso->indexTable[track][1];
    isoLocate(iso->playPosition);
    LOG_PRINT(logCDU, "isoPlayTrack(%d): LBA:%d", track, iso->playPosition);
}

bool isoPlayAtEnd() { return iso->playPosition >= iso->sectorCount; }

bool isoReadN() { return readData("isoReadN"); }

bool isoReadS() { return readData("isoReadS"); }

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

void isoLocate(int32_t sector) { locateIn(sector, iso->currentTrack, iso->currentIndex); }

void isoParseCue(const char* path)
{
    CueSource source;
    parseCue(path, source);
}
