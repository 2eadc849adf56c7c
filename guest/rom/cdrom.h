/* The kernel's disc services: the cdrom: device under file.c, raw sector
   reads, the drive's status, loading and starting PS-X EXE programs and
   booting the disc. */
#ifndef CDROM_H
#define CDROM_H

#include <stdint.h>

/* A file of the disc's file system, for the kernel's own reads. */
typedef struct CdFile {
    int open;
    uint32_t lba;
    uint32_t size;
    uint32_t position;
} CdFile;

/* Opens a path below the root (an ISO_ result); reads from the position
   without checking the destination (bytes read, -1 on a drive error); the
   file's first 2048 bytes, valid until the next read, or none. */
int cdFileOpen(CdFile* file, const char* path);
int cdFileRead(CdFile* file, void* destination, uint32_t count);
const uint8_t* cdFileFirstSector(const CdFile* file);

/* The cdrom: device for file.c: fd is the kernel's descriptor, path the
   name after "cdrom:". */
int cdromOpen(int fd, const char* path);
int cdromRead(int fd, void* destination, int32_t count);
int cdromSeek(int fd, int32_t offset, int whence);
int cdromClose(int fd);
/* What the last failed open found (an ISO_ result of iso9660.h). */
int cdromLastError(void);

/* A disc is in the drive (two Nops: the lid stays open on an empty drive). */
int cdromHasDisc(void);

/* A0:A5 and A0:A6. */
int k_CdReadSector(int32_t count, uint32_t sector, void* destination);
int k_CdGetStatus(void);

/* The header buffer of Load and Exec: the header's words from 0x10, then
   what Exec keeps while the program runs. */
typedef struct ExecInfo {
    uint32_t pc0, gp0;
    uint32_t tAddr, tSize;
    uint32_t dAddr, dSize;
    uint32_t bAddr, bSize;
    uint32_t sAddr, sSize;
    uint32_t sp, fp, gp, ret, base;
} ExecInfo;

/* A0:42, A0:43, A0:51. */
int k_Load(const char* name, ExecInfo* info);
int k_Exec(ExecInfo* info, int argc, char** argv);
int kExec(ExecInfo* info, int argc, char** argv);
int k_LoadExec(const char* name, uint32_t stackBase, uint32_t stackOffset);

/* Where the boot ends when no program was loaded: boots the disc in the
   drive through SYSTEM.CNF (or PSX.EXE), else shows the idle screen. */
void kernelBootDisc(void) __attribute__((noreturn));

/* exe-call.S: calls pc with gp and, when sp is not 0, that stack; answers
   the program's v0. */
int kernelCallProgram(uint32_t pc, uint32_t gp, uint32_t sp, int argc, char** argv);
void kernelStartProgram(uint32_t pc, uint32_t gp, uint32_t sp) __attribute__((noreturn));
/* boot.S */
void idle_screen(void) __attribute__((noreturn));

#endif
