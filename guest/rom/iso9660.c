/* ISO 9660 look-up for the kernel's cdrom: device. Every length and extent
   read from the disc is checked before it is used: a damaged directory
   answers ISO_DAMAGED, never a read outside a sector or a walk without end.
   Look-ups descend one directory per path part, so directories that point
   back at their parents cannot make a walk loop. */
#include "iso9660.h"

#define RECORD_MIN 34
#define RECORD_LENGTH 0
#define RECORD_EXTENT 2
#define RECORD_SIZE 10
#define RECORD_FLAGS 25
#define RECORD_NAME_LENGTH 32
#define RECORD_NAME 33
#define FLAG_DIRECTORY 0x02

#define PVD_TYPE 0
#define PVD_ID 1
#define PVD_VERSION 6
#define PVD_SECTORS 80
#define PVD_ROOT 156

static uint32_t le32(const uint8_t* bytes)
{
    return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
}

static char upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

static uint32_t sectorsOf(uint32_t size) { return size / ISO_SECTOR + (size % ISO_SECTOR != 0); }

/* An extent lies inside the volume. */
static int extentInside(const IsoVolume* volume, uint32_t lba, uint32_t size)
{
    return lba < volume->sectors && sectorsOf(size) <= volume->sectors - lba;
}

int isoMount(IsoVolume* volume, IsoReadSector read, uint8_t* buffer)
{
    static const char id[5] = { 'C', 'D', '0', '0', '1' };
    if (read(ISO_PVD_SECTOR, buffer) < 0)
        return ISO_READ_ERROR;
    for (int i = 0; i < 5; i++)
        if (buffer[PVD_ID + i] != (uint8_t)id[i])
            return ISO_NOT_ISO;
    if (buffer[PVD_TYPE] != 1 || buffer[PVD_VERSION] != 1)
        return ISO_NOT_ISO;
    const uint8_t* root = buffer + PVD_ROOT;
    volume->sectors = le32(buffer + PVD_SECTORS);
    volume->rootLba = le32(root + RECORD_EXTENT);
    volume->rootSize = le32(root + RECORD_SIZE);
    if (root[RECORD_LENGTH] < RECORD_MIN || !(root[RECORD_FLAGS] & FLAG_DIRECTORY)
        || !extentInside(volume, volume->rootLba, volume->rootSize))
        return ISO_DAMAGED;
    return ISO_OK;
}

/* A name split into its base (before ";", without a trailing dot, so
   "README.;1" and "README" give "README") and its version (after ";"). */
typedef struct NamePart {
    const char* base;
    int baseLength;
    const char* version;
    int versionLength;
} NamePart;

static NamePart splitName(const char* name, int length)
{
    NamePart part;
    int base = 0;
    while (base < length && name[base] != ';')
        base++;
    part.base = name;
    part.version = name + base + (base < length);
    part.versionLength = length - base - (base < length);
    if (base > 0 && name[base - 1] == '.')
        base--;
    part.baseLength = base;
    return part;
}

static int sameText(const char* a, const char* b, int length, int anyCase)
{
    for (int i = 0; i < length; i++)
        if (anyCase ? upper(a[i]) != upper(b[i]) : a[i] != b[i])
            return 0;
    return 1;
}

/* The wanted name matches a record's name without regard to case; a version
   in the wanted name must be the record's. */
static int nameMatches(const char* wanted, int wantedLength, const char* name, int nameLength)
{
    NamePart w = splitName(wanted, wantedLength);
    NamePart n = splitName(name, nameLength);
    if (w.baseLength != n.baseLength || !sameText(w.base, n.base, w.baseLength, 1))
        return 0;
    return w.versionLength == 0
        || (w.versionLength == n.versionLength && sameText(w.version, n.version, w.versionLength, 0));
}

/* Looks for one name in a directory. */
static int findInDirectory(const IsoVolume* volume, IsoReadSector read, uint8_t* buffer, const IsoEntry* directory,
                           const char* wanted, int wantedLength, IsoEntry* found)
{
    uint32_t sectors = sectorsOf(directory->size);
    if (!extentInside(volume, directory->lba, directory->size))
        return ISO_DAMAGED;
    if (sectors > ISO_DIRECTORY_SECTORS_MAX)
        sectors = ISO_DIRECTORY_SECTORS_MAX;
    for (uint32_t s = 0; s < sectors; s++) {
        if (read(directory->lba + s, buffer) < 0)
            return ISO_READ_ERROR;
        uint32_t offset = 0;
        while (offset < ISO_SECTOR) {
            const uint8_t* record = buffer + offset;
            uint32_t length = record[RECORD_LENGTH];
            if (length == 0)
                break; /* the rest of the sector is padding */
            if (length < RECORD_MIN || offset + length > ISO_SECTOR
                || RECORD_NAME + (uint32_t)record[RECORD_NAME_LENGTH] > length)
                return ISO_DAMAGED;
            int nameLength = record[RECORD_NAME_LENGTH];
            const char* name = (const char*)record + RECORD_NAME;
            int special = nameLength == 1 && (name[0] == 0 || name[0] == 1);
            if (!special && nameMatches(wanted, wantedLength, name, nameLength)) {
                found->lba = le32(record + RECORD_EXTENT);
                found->size = le32(record + RECORD_SIZE);
                found->directory = (record[RECORD_FLAGS] & FLAG_DIRECTORY) != 0;
                return extentInside(volume, found->lba, found->size) ? ISO_OK : ISO_DAMAGED;
            }
            offset += length;
        }
    }
    return ISO_NOT_FOUND;
}

static int separator(char c) { return c == '\\' || c == '/'; }

int isoLookup(const IsoVolume* volume, IsoReadSector read, uint8_t* buffer, const char* path, IsoEntry* entry)
{
    IsoEntry current;
    current.lba = volume->rootLba;
    current.size = volume->rootSize;
    current.directory = 1;
    int at = 0;
    for (int length = 0; path[length] != '\0'; length++)
        if (length == ISO_PATH_MAX)
            return ISO_NAME_TOO_LONG;
    while (separator(path[at]))
        at++;
    if (path[at] == '\0')
        return ISO_NOT_FOUND;
    while (path[at] != '\0') {
        int length = 0;
        while (path[at + length] != '\0' && !separator(path[at + length])) {
            if (length == ISO_NAME_MAX)
                return ISO_NAME_TOO_LONG;
            length++;
        }
        if (!current.directory)
            return ISO_NOT_FOUND;
        int result = findInDirectory(volume, read, buffer, &current, path + at, length, &current);
        if (result != ISO_OK)
            return result;
        at += length;
        while (separator(path[at]))
            at++;
    }
    *entry = current;
    return ISO_OK;
}

const char* isoErrorText(int result)
{
    switch (result) {
    case ISO_OK:
        return "ok";
    case ISO_NOT_FOUND:
        return "not found";
    case ISO_READ_ERROR:
        return "read error";
    case ISO_DAMAGED:
        return "damaged file system";
    case ISO_NAME_TOO_LONG:
        return "name too long";
    case ISO_NOT_ISO:
        return "no ISO 9660 file system";
    }
    return "error";
}
