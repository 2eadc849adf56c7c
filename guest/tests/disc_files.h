/* What the disc_files guest program and its host test share: the files it
   reads from the disc and where it leaves what it read. */
#ifndef DISC_FILES_H
#define DISC_FILES_H

#define DISC_FILES_BIG "cdrom:\\DATA\\BIG.BIN;1"
#define DISC_FILES_SMALL "cdrom:/data/sub/small.txt"
#define DISC_FILES_BIG_SIZE 10340
#define DISC_FILES_SEEK 4106
#define DISC_FILES_SEEK_LENGTH 100
/* BIG.BIN as read in one call, then the bytes read after the seek. */
#define DISC_FILES_BIG_COPY 0x80100000u
#define DISC_FILES_SEEK_COPY 0x80110000u

#endif
