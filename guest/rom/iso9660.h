/* The disc's ISO 9660 file system as the kernel reads it: the primary volume
   descriptor at sector 16 and file look-up from the root directory. Pure C
   over a sector-reading function, so the host tests run it on damaged
   images too. */
#ifndef ISO9660_H
#define ISO9660_H

#include <stdint.h>

#define ISO_SECTOR 2048
#define ISO_PVD_SECTOR 16
/* Longest name of one path part ("NAME.EXT;1" and ISO 9660 level 2 names). */
#define ISO_NAME_MAX 31
/* Longest path after the device name. */
#define ISO_PATH_MAX 127
/* Sectors of one directory that a look-up reads at most. */
#define ISO_DIRECTORY_SECTORS_MAX 64

#define ISO_OK 0
#define ISO_NOT_FOUND (-1)
#define ISO_READ_ERROR (-2)
#define ISO_DAMAGED (-3)
#define ISO_NAME_TOO_LONG (-4)
#define ISO_NOT_ISO (-5)

/* Reads one 2048-byte sector; 0 when it came, negative otherwise. */
typedef int (*IsoReadSector)(uint32_t lba, uint8_t* buffer);

typedef struct IsoVolume {
    uint32_t sectors;  /* volume space size */
    uint32_t rootLba;
    uint32_t rootSize;
} IsoVolume;

typedef struct IsoEntry {
    uint32_t lba;
    uint32_t size;
    int directory;
} IsoEntry;

/* Reads and checks the primary volume descriptor. */
int isoMount(IsoVolume* volume, IsoReadSector read, uint8_t* buffer);

/* Finds a path below the root: parts split by '\' or '/', compared without
   regard to case, the ";1" version optional. */
int isoLookup(const IsoVolume* volume, IsoReadSector read, uint8_t* buffer, const char* path, IsoEntry* entry);

/* A short text for an ISO_ result. */
const char* isoErrorText(int result);

#endif
