/* The memory cards' file system as the kernel serves it through "bu00:"
   and "bu10:": the directory of frames 1-15, files of whole 8 KiB blocks
   linked through it, read and written in 128-byte frames. Pure C over two
   frame functions, so the host's tests compile it unchanged. */
#ifndef CARD_FS_H
#define CARD_FS_H

#include <stdint.h>

#define CARD_FS_FRAME 128
#define CARD_FS_BLOCKS 16           /* block 0 is the directory */
#define CARD_FS_BLOCK_FRAMES 64
#define CARD_FS_BLOCK_SIZE (CARD_FS_FRAME * CARD_FS_BLOCK_FRAMES)
#define CARD_FS_NAME 20
#define CARD_FS_FILES 16            /* descriptors, as the kernel's */
#define CARD_FS_CREATE 0x0200u      /* open's mode: create, blocks in bits 16-31 */

/* Frame transfers of a slot (0 or 1): 0 done, -1 failed. */
typedef struct CardFsIo {
    int (*read)(int slot, uint32_t frame, uint8_t* buffer);
    int (*write)(int slot, uint32_t frame, const uint8_t* buffer);
} CardFsIo;

/* The record firstfile and nextfile fill. */
typedef struct CardDirEntry {
    char name[CARD_FS_NAME];
    uint32_t attributes;
    uint32_t size;
    struct CardDirEntry* next;
    uint32_t head;                  /* the first block */
    uint8_t reserved[4];
} CardDirEntry;

/* Takes the frame functions and forgets both directories (_bu_init). */
void cardFsInit(const CardFsIo* io);
/* Reads the slot's directory unless it is kept already: 0 ready, -1 no
   card (a frame could not be read), -2 not formatted (no "MC"). */
int cardFsLoad(int slot);
/* The directory of the slot is read again at its next use. */
void cardFsForget(int slot);

/* "bu00:NAME" is slot 0, "bu10:NAME" slot 1: the slot, with the name after
   the colon in *file; -1 for any other device. */
int cardFsDevice(const char* name, const char** file);

/* The file services on descriptor fd (given by the kernel's table); each
   answers as open, read, write, lseek and close do, -1 on failure. */
int cardFsOpen(int fd, int slot, const char* file, uint32_t mode);
int cardFsRead(int fd, void* destination, int32_t count);
int cardFsWrite(int fd, const void* source, int32_t count);
int cardFsSeek(int fd, int32_t offset, int whence);
int cardFsClose(int fd);

/* firstfile / nextfile: the entry filled, or 0 when no more names match
   ('?' one character, '*' the rest). */
CardDirEntry* cardFsFirst(int slot, const char* pattern, CardDirEntry* entry);
CardDirEntry* cardFsNext(CardDirEntry* entry);
/* 1 done, 0 failed. */
int cardFsRename(int slot, const char* from, const char* to);
int cardFsErase(int slot, const char* file);
int cardFsFormat(int slot);

#endif
