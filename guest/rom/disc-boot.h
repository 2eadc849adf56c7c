/* What booting a disc reads: the lines of SYSTEM.CNF and the header of a
   PS-X EXE. Pure C, so the host tests check them on damaged input. */
#ifndef DISC_BOOT_H
#define DISC_BOOT_H

#include <stdint.h>

#define CNF_TEXT_MAX 2048
#define CNF_BOOT_MAX 128
#define CNF_ARGUMENT_MAX 64

#define CNF_OK 0
#define CNF_NO_BOOT (-1)
#define CNF_TOO_LONG (-2)

typedef struct BootConfig {
    char boot[CNF_BOOT_MAX];         /* the program, e.g. "cdrom:\MAIN.EXE;1" */
    char argument[CNF_ARGUMENT_MAX]; /* what follows it on the BOOT line */
    uint32_t tcb;                    /* counts; 0 when not given */
    uint32_t event;
    uint32_t stack;                  /* stack top; 0 when not given */
} BootConfig;

/* Reads "KEY = VALUE" lines (CR LF or LF); other lines are ignored. */
int cnfParse(const char* text, uint32_t length, BootConfig* config);

#define EXE_HEADER_SIZE 2048
#define EXE_DEFAULT_STACK 0x801FFF00u

#define EXE_OK 0
#define EXE_NOT_EXE (-1)
#define EXE_BAD_RANGE (-2)

typedef struct ExeHeader {
    uint32_t pc, gp;
    uint32_t address, size;
    uint32_t dataAddress, dataSize;
    uint32_t bssAddress, bssSize;
    uint32_t stackBase, stackOffset;
} ExeHeader;

/* Checks the 2048-byte header of a file of fileSize bytes: the "PS-X EXE"
   mark, a body inside the file, and body and bss inside the programs' RAM
   (above the kernel's 64 KB). */
int exeParse(const uint8_t* header, uint32_t fileSize, ExeHeader* exe);

#endif
