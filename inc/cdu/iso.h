#pragma once

// The disc image reader: sectors, subchannel data and track table of the
// disc in the drive, read from a cue sheet, an .iso or a raw image.

#include <cstdint>
#include <cstdio>

constexpr int ISO_SECTOR_SIZE = 2352;
constexpr int ISO_SUB_SIZE = 96;
constexpr int ISO_FRAMES_PER_SECTOR = 588;
constexpr int ISO_TRACKS = 100;

// The disc: raw 2352-byte sectors, 96 subchannel bytes per sector, and the
// track table of the cue sheet. It keeps the drive's two positions: the read
// position of data reads and the play position of CD audio.
struct ps1CDUiso {
    FILE* hdlFile;
    FILE* hdlSub;
    uint8_t dataSector[ISO_SECTOR_SIZE]; // what the controller's DMA copies from
    uint8_t rawSector[ISO_SECTOR_SIZE];  // the sector read last
    uint32_t sampleIndex;                // next stereo frame of rawSector for the SPU (0-588)
    uint8_t subBlock[ISO_SUB_SIZE];      // subchannel block of the sector read last
    uint8_t setlocMinute;
    uint8_t setlocSecond;
    uint8_t setlocFrame;
    uint32_t reserved;
    int32_t readPosition;
    int32_t currentIndex;
    int32_t currentTrack;
    int32_t lastTrack;
    int32_t indexTable[ISO_TRACKS][2]; // start sector of index 0 and index 1
    int32_t playPosition;
    int32_t sectorSize;              // bytes per sector in hdlFile: 2352 raw, 2048 user data only
    int32_t sectorCount;             // whole sectors in hdlFile
    uint8_t trackAudio[ISO_TRACKS];  // the track's TRACK line said AUDIO
};

extern ps1CDUiso* iso;

constexpr int ISO_USER_DATA_SIZE = 2048;

// A BCD byte of a disc position (minute, second, frame, track) as a plain number.
inline uint8_t isoFromBcd(uint8_t value) { return static_cast<uint8_t>((value >> 4) * 10 + (value & 15)); }
inline uint8_t isoToBcd(uint32_t value) { return static_cast<uint8_t>((value / 10) * 16 + value % 10); }

// Puts the disc in the drive: the image named by the run setting `cd` (a cue
// sheet, a .iso of 2048-byte sectors or a raw image of 2352-byte sectors), or
// without it the image set below workdir ("disc/sces-00867-2.img", ".sub",
// ".cue"). A disc that cannot be read is reported and leaves the drive empty.
int isoOpen();
int isoClose();

void isoSetloc(uint8_t minute, uint8_t second, uint8_t frame);
// A disc is in the drive: an image is open.
bool isoHasDisc();

void isoReadP();
// Play from the start (index 1) of a track; a number past the last track
// restarts the current one.
void isoPlayTrack(uint8_t track);
// The play position has passed the disc's last sector.
bool isoPlayAtEnd();
// Data reads: true when a sector of the disc was delivered, false for a
// position outside the disc or an empty drive.
bool isoReadN();
bool isoReadS();
void isoForward();
void isoBackward();
void isoGetlocP(uint8_t out[8]);
// One stereo frame of the current audio sector; silence once its 588 frames are used.
void isoReadAudio(int32_t& left, int32_t& right);

void isoLocate(int32_t sector);
void isoParseCue(const char* path);
