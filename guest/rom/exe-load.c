/* Loading and starting PS-X EXE programs from the disc (Load, Exec,
   LoadExec) and booting the disc when no program was loaded: SYSTEM.CNF's
   BOOT line, or PSX.EXE without it. Whatever is missing or damaged is said
   on the TTY and the machine falls back to the idle screen. */
#include "kernel.h"

#include "cdrom.h"
#include "disc-boot.h"
#include "iso9660.h"
#include "klib.h"

#define DEVICE "cdrom:"
#define DEVICE_LENGTH 6
#define SYSTEM_CNF "\\SYSTEM.CNF;1"
#define DEFAULT_BOOT "cdrom:\\PSX.EXE;1"
#define HEADER_WORDS_AT 0x10
#define HEADER_WORDS 10
/* Counts SetConf gets when SYSTEM.CNF names only some of them. */
#define DEFAULT_EVENTS 16
#define DEFAULT_THREADS 4

static int isDevice(const char* name)
{
    for (int i = 0; i < DEVICE_LENGTH; i++)
        if (!kReadable(name + i, 1) || k_tolower(name[i]) != DEVICE[i])
            return 0;
    return 1;
}

static int fail(const char* name, const char* reason)
{
    k_printf("Load: '%s': %s\n", name, reason);
    return 0;
}

/* Loads the body of the program and fills info from its header; 0 after
   saying why it could not. */
static int loadProgram(const char* name, ExecInfo* info)
{
    if (!kReadable(name, 1))
        return 0;
    if (!isDevice(name))
        return fail(name, "not on the cdrom: device");
    CdFile file;
    int result = cdFileOpen(&file, name + DEVICE_LENGTH);
    if (result != ISO_OK)
        return fail(name, isoErrorText(result));
    const uint8_t* header = cdFileFirstSector(&file);
    if (!header)
        return fail(name, file.size == 0 ? "not a PS-X EXE" : "read error");
    ExeHeader exe;
    result = exeParse(header, file.size, &exe);
    if (result == EXE_NOT_EXE)
        return fail(name, "not a PS-X EXE");
    if (result != EXE_OK)
        return fail(name, "its sections do not fit in the programs' RAM");
    k_memcpy(info, header + HEADER_WORDS_AT, HEADER_WORDS * 4);
    file.position = EXE_HEADER_SIZE;
    if (cdFileRead(&file, (void*)exe.address, exe.size) != (int)exe.size)
        return fail(name, "read error");
    return 1;
}

/* The stack a program starts on: base + size when the base is set, else 0
   (the caller's stays). */
static uint32_t stackOf(const ExecInfo* info) { return info->sAddr != 0 ? info->sAddr + info->sSize : 0; }

static void clearBss(const ExecInfo* info)
{
    if (info->bSize != 0)
        k_memset((void*)info->bAddr, 0, info->bSize);
}

int k_Load(const char* name, ExecInfo* info)
{
    if (!kWritable(info, sizeof *info))
        return 0;
    return loadProgram(name, info);
}

/* A0:43 comes through kExec (exe-call.S), which keeps the caller's sp, fp,
   gp, ra and s0 in the header buffer first. sp and fp change only for a
   header with a stack base; otherwise the program runs on the caller's
   stack. */
int k_Exec(ExecInfo* info, int argc, char** argv)
{
    if (!kWritable(info, sizeof *info) || !kCode((void*)info->pc0)
        || (info->bSize != 0 && !kWritable((void*)info->bAddr, info->bSize)))
        return 0;
    clearBss(info);
    kernelCallProgram(info->pc0, info->gp0, stackOf(info), argc, argv);
    return 1;
}

/* The program replaces its caller, started as Exec(header, 1, 0) would
   start it with LoadExec's stack in place of the header's: nothing of the
   caller's stack is used again, and its return ends the run with its
   result. */
int k_LoadExec(const char* name, uint32_t stackBase, uint32_t stackOffset)
{
    static ExecInfo info;
    if (!loadProgram(name, &info)) {
        k_printf("LoadExec: no program started; the idle screen follows\n");
        idle_screen();
    }
    info.sAddr = stackBase;
    info.sSize = stackOffset;
    clearBss(&info);
    kernelStartProgram(info.pc0, info.gp0, stackOf(&info));
}

/* Boots the disc; comes back only when SYSTEM.CNF cannot be used. */
static void bootDisc(void)
{
    static BootConfig config;
    CdFile file;
    int result = cdFileOpen(&file, SYSTEM_CNF);
    if (result == ISO_NOT_FOUND) {
        k_LoadExec(DEFAULT_BOOT, EXE_DEFAULT_STACK, 0);
        return;
    }
    if (result != ISO_OK) {
        k_printf("boot: the disc's file system: %s\n", isoErrorText(result));
        return;
    }
    const uint8_t* text = cdFileFirstSector(&file);
    uint32_t length = file.size < ISO_SECTOR ? file.size : ISO_SECTOR;
    result = text ? cnfParse((const char*)text, length, &config) : CNF_NO_BOOT;
    if (!text)
        k_printf("boot: SYSTEM.CNF: read error\n");
    else if (result == CNF_NO_BOOT)
        k_printf("boot: SYSTEM.CNF has no BOOT line\n");
    else if (result == CNF_TOO_LONG)
        k_printf("boot: SYSTEM.CNF: the BOOT line is longer than %d bytes\n", CNF_BOOT_MAX - 1);
    if (!text || result != CNF_OK)
        return;
    if (config.event != 0 || config.tcb != 0)
        k_SetConf(config.event ? config.event : DEFAULT_EVENTS, config.tcb ? config.tcb : DEFAULT_THREADS,
                  config.stack);
    k_LoadExec(config.boot, config.stack ? config.stack : EXE_DEFAULT_STACK, 0);
}

void kernelBootDisc(void)
{
    if (cdromHasDisc()) {
        bootDisc();
        k_printf("boot: no program started; the idle screen follows\n");
    }
    idle_screen();
}
