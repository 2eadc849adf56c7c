/* The services of our boot ROM's kernel by name, for guest programs built
   with add_guest_exe (the call stubs are in guest/lib/kernel-calls.S, linked
   into every program that has crt0). Each calls the kernel as programs
   built with the usual development kits do: the number in t1 and a jump to
   0xA0, 0xB0 or 0xC0; the numbers are in the comments.

   Handles: events are 0xF1000000 + index, threads 0xFF000000 + index; -1
   (0xFFFFFFFF) when none is free. Services answer 0 (or -1 where noted) to a
   handle never opened, a null or wild pointer, a counter that does not
   exist. */
#ifndef PS1_KERNEL_H
#define PS1_KERNEL_H

#include <stddef.h>
#include <stdint.h>

/* Event classes and specs. */
#define EVENT_CLASS_VBLANK    0xF0000001u
#define EVENT_CLASS_EXCEPTION 0xF0000010u
#define EVENT_CLASS_RCNT(n)   (0xF2000000u + (n))   /* 3: the vertical blank */
#define EVENT_SPEC_ZERO       0x0001u
#define EVENT_SPEC_INTERRUPT  0x0002u
#define EVENT_SPEC_GENERAL    0x1000u
#define EVENT_SPEC_SYSCALL    0x4000u
/* Event modes: call the handler at delivery / become ready for TestEvent. */
#define EVENT_MODE_CALL  0x1000u
#define EVENT_MODE_READY 0x2000u

/* An interrupt chain entry for SysEnqIntRP: first() is called at every
   interrupt; a non-zero result is passed to second(). */
struct KernelChainEntry {
    struct KernelChainEntry* next;
    void (*second)(uint32_t);
    uint32_t (*first)(void);
    uint32_t reserved;
};

/* setjmp buffer and custom exit: ra, sp, fp, s0-s7, gp. */
typedef struct KernelJumpBuffer {
    uint32_t ra, sp, fp, s[8], gp;
} KernelJumpBuffer;

/* A0: files. open answers a descriptor >= 2 or -1; "tty:" is the TTY and
   descriptors 0 and 1 are open on it. */
int open(const char* name, int mode);                  /* A0:00 */
int lseek(int fd, int32_t offset, int whence);         /* A0:01 */
int read(int fd, void* destination, int32_t count);    /* A0:02 */
int write(int fd, const void* source, int32_t count);  /* A0:03 */
int close(int fd);                                     /* A0:04 */
int ioctl(int fd, uint32_t command, uint32_t argument); /* A0:05 */
/* The program's end: the run stops with the value (A0:06, A0:3A). */
void exit(int value) __attribute__((noreturn));        /* A0:06 */
void _exit(int value) __attribute__((noreturn));       /* A0:3A */

/* A0: the C library. */
int todigit(int c);                                     /* A0:0A */
uint32_t strtoul(const char* s, char** end, int base);  /* A0:0C */
int32_t strtol(const char* s, char** end, int base);    /* A0:0D */
int abs(int value);                                     /* A0:0E */
int32_t labs(int32_t value);                            /* A0:0F */
int atoi(const char* s);                                /* A0:10 */
int32_t atol(const char* s);                            /* A0:11 */
int setjmp(KernelJumpBuffer* buffer);                   /* A0:13 */
void longjmp(KernelJumpBuffer* buffer, int value);      /* A0:14 */
char* strcat(char* dst, const char* src);               /* A0:15 */
char* strncat(char* dst, const char* src, size_t n);    /* A0:16 */
int strcmp(const char* a, const char* b);               /* A0:17 */
int strncmp(const char* a, const char* b, size_t n);    /* A0:18 */
char* strcpy(char* dst, const char* src);               /* A0:19 */
char* strncpy(char* dst, const char* src, size_t n);    /* A0:1A */
size_t strlen(const char* s);                           /* A0:1B */
char* index(const char* s, int c);                      /* A0:1C */
char* rindex(const char* s, int c);                     /* A0:1D */
char* strchr(const char* s, int c);                     /* A0:1E */
char* strrchr(const char* s, int c);                    /* A0:1F */
char* strpbrk(const char* s, const char* set);          /* A0:20 */
size_t strspn(const char* s, const char* set);          /* A0:21 */
size_t strcspn(const char* s, const char* set);         /* A0:22 */
char* strtok(char* s, const char* delimiters);          /* A0:23 */
char* strstr(const char* haystack, const char* needle); /* A0:24 */
int toupper(int c);                                     /* A0:25 */
int tolower(int c);                                     /* A0:26 */
void bcopy(const void* src, void* dst, size_t n);       /* A0:27 */
void bzero(void* dst, size_t n);                        /* A0:28 */
int bcmp(const void* a, const void* b, size_t n);       /* A0:29 */
void* memcpy(void* dst, const void* src, size_t n);     /* A0:2A */
void* memset(void* dst, int c, size_t n);               /* A0:2B */
void* memmove(void* dst, const void* src, size_t n);    /* A0:2C */
int memcmp(const void* a, const void* b, size_t n);     /* A0:2D */
void* memchr(const void* s, int c, size_t n);           /* A0:2E */
int rand(void);                                         /* A0:2F */
void srand(unsigned int seed);                          /* A0:30 */
void qsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*)); /* A0:31 */
void* malloc(size_t size);                              /* A0:33 */
void free(void* block);                                 /* A0:34 */
void* calloc(size_t count, size_t size);                /* A0:37 */
void* realloc(void* block, size_t size);                /* A0:38 */
void InitHeap(void* address, size_t size);              /* A0:39 */
int getchar(void);                                      /* A0:3B: -1, there is no input */
int putchar(int c);                                     /* A0:3C */
char* gets(char* buffer);                               /* A0:3D: an empty line */
int puts(const char* s);                                /* A0:3E: appends a line feed */
int printf(const char* format, ...) __attribute__((__format__(__printf__, 1, 2))); /* A0:3F */

/* A0: the GPU and the system. */
void FlushCache(void);                                  /* A0:44 */
int GPU_dw(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint32_t* source); /* A0:46 */
int gpu_send_dma(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint32_t* source); /* A0:47 */
void SendGP1Command(uint32_t command);                  /* A0:48 */
int GPU_cw(uint32_t command);                           /* A0:49 */
int GPU_cwp(const uint32_t* source, uint32_t count);    /* A0:4A */
int gpu_send_list(const uint32_t* list);                /* A0:4B: by DMA channel 2 */
uint32_t GetGPUStatus(void);                            /* A0:4D */
int GPU_sync(void);                                     /* A0:4E */
void SetConf(uint32_t events, uint32_t threads, uint32_t stackTop); /* A0:9C */
int SetMemSize(uint32_t megabytes);                     /* A0:9F */
void _96_init(void);                                    /* A0:71: nothing to do */
void _96_remove(void);                                  /* A0:72: nothing to do */
int CdInit(void);                                       /* A0:54 */
int CdRemove(void);                                     /* A0:56 */
void WarmBoot(void);                                    /* A0:A0 */
uint32_t GetSystemInfo(uint32_t index);                 /* A0:B4 */

/* A0: the disc. Names as "cdrom:\\DIR\\NAME.EXT;1" (either slash, any case,
   the version optional) open with open(); whole sectors are 2048 bytes. */
struct KernelExec {
    uint32_t pc0, gp0;       /* the PS-X EXE header's words from 0x10 */
    uint32_t tAddr, tSize;
    uint32_t dAddr, dSize;
    uint32_t bAddr, bSize;
    uint32_t sAddr, sSize;
    uint32_t sp, fp, gp, ret, base;
};
int Load(const char* name, struct KernelExec* exec);    /* A0:42: 1 loaded, 0 not (said on the TTY) */
int Exec(struct KernelExec* exec, int argc, char** argv); /* A0:43: runs it, 1 when it returned */
int LoadExec(const char* name, uint32_t stackBase, uint32_t stackOffset); /* A0:51: does not return */
int CdReadSector(int32_t count, uint32_t sector, void* destination); /* A0:A5: sectors read or -1 */
int CdGetStatus(void);                                  /* A0:A6: the drive's stat byte, 0x10: no disc */

/* B0: root counters (0-2 the hardware counters, 3 the vertical blank; the
   event class 0xF2000000 + n names them too). SetRCnt takes only counters
   0-2 (0 for any other) and builds the counter's mode from its flags: reset
   at the target and repeat always, sync with RCNT_FLAG_SYNC, the second
   clock source (dot clock, horizontal blanks; counter 2 stays at the system
   clock) unless RCNT_FLAG_SYSTEM_CLOCK, an interrupt at the target with
   RCNT_FLAG_INTERRUPT. */
#define RCNT_FLAG_SYSTEM_CLOCK 0x0001u
#define RCNT_FLAG_SYNC         0x0010u
#define RCNT_FLAG_INTERRUPT    0x1000u
void* SysMalloc(size_t size);                           /* B0:00 */
int SetRCnt(uint32_t counter, uint32_t target, uint32_t flags); /* B0:02 */
int init_timer(uint32_t counter, uint32_t target, uint32_t flags); /* B0:02, SetRCnt's other name */
uint32_t GetRCnt(uint32_t counter);                     /* B0:03 */
int StartRCnt(uint32_t counter);                        /* B0:04 */
int StopRCnt(uint32_t counter);                         /* B0:05 */
int ResetRCnt(uint32_t counter);                        /* B0:06 */

/* B0: events. */
void DeliverEvent(uint32_t eventClass, uint32_t spec);  /* B0:07 */
uint32_t OpenEvent(uint32_t eventClass, uint32_t spec, uint32_t mode, uint32_t (*handler)(void)); /* B0:08 */
int CloseEvent(uint32_t event);                         /* B0:09 */
int WaitEvent(uint32_t event);                          /* B0:0A */
int TestEvent(uint32_t event);                          /* B0:0B */
int EnableEvent(uint32_t event);                        /* B0:0C */
int DisableEvent(uint32_t event);                       /* B0:0D */
void UnDeliverEvent(uint32_t eventClass, uint32_t spec); /* B0:20 */

/* B0: threads. */
uint32_t OpenThread(uint32_t pc, uint32_t sp, uint32_t gp); /* B0:0E */
int CloseThread(uint32_t thread);                       /* B0:0F */
int ChangeThread(uint32_t thread);                      /* B0:10 */

/* B0: pads. InitPad's buffers get, at every vertical blank once started:
   0x00 (0xFF: no pad), the id byte, the two button bytes (pressed = 0).
   PadInit (type PAD_INIT_TYPE or PAD_INIT_TYPE_ALT, else it fails; it
   answers 2) writes both pads' buttons into its word at every blank,
   pressed = 0, pad 1 in the low halfword, each halfword the first button
   byte in its upper 8 bits; 0xFFFF for a slot where no digital pad (id 0x41)
   or NeGcon (0x23) answered. PadRead answers the same word. */
#define PAD_INIT_TYPE     0x20000000u
#define PAD_INIT_TYPE_ALT 0x20000001u
int InitPad(void* buffer1, uint32_t size1, void* buffer2, uint32_t size2); /* B0:12 */
int StartPad(void);                                     /* B0:13 */
void StopPad(void);                                     /* B0:14 */
int PadInit(uint32_t type, uint32_t* dest);             /* B0:15 */
uint32_t PadRead(uint32_t port);                        /* B0:16 */
int ChangeClearPad(uint32_t flag);                      /* B0:5B */

/* B0: exceptions. */
void ReturnFromException(void) __attribute__((noreturn)); /* B0:17 */
void SetDefaultExitFromException(void);                 /* B0:18 */
void SetCustomExitFromException(KernelJumpBuffer* buffer); /* B0:19 */
void** GetC0Table(void);                                /* B0:56 */
void** GetB0Table(void);                                /* B0:57 */

/* C0: interrupts. Priorities 0-3, 0 walked first. */
int EnqueueTimerAndVblankIrqs(uint32_t priority);       /* C0:00 */
int InitRCnt(uint32_t priority);                        /* C0:00, the same service */
int InitException(uint32_t priority);                   /* C0:01 */
int SysEnqIntRP(uint32_t priority, struct KernelChainEntry* entry); /* C0:02 */
int SysDeqIntRP(uint32_t priority, struct KernelChainEntry* entry); /* C0:03 */
int InstallExceptionHandlers(void);                     /* C0:07 */
void SysInitMemory(void* address, size_t size);         /* C0:08 */
int ChangeClearRCnt(uint32_t counter, uint32_t flag);   /* C0:0A */
int InitDefInt(uint32_t priority);                      /* C0:0C */
int SetIrqAutoAck(uint32_t irq, uint32_t flag);         /* C0:0D */

/* System calls: interrupts off (answers 1 when they were on), interrupts
   on, and the switch to the thread whose control block is given. */
int EnterCriticalSection(void);                         /* SYSCALL a0 = 1 */
void ExitCriticalSection(void);                         /* SYSCALL a0 = 2 */
int ChangeThreadSubFunction(void* threadBlock);         /* SYSCALL a0 = 3 */

/* Memory cards. Ports are 0x00 (slot 1) and 0x10 (slot 2); frames 0-0x3FF
   of 128 bytes. A read or write returns 1 when it was started (0 for a bad
   port, frame or buffer); its end is an event of the hardware card class,
   _card_info's and _card_load's of the software one. */
#define EVENT_CLASS_CARD_HW   0xF0000011u
#define EVENT_CLASS_CARD_SW   0xF4000001u
#define EVENT_SPEC_CARD_DONE  0x0004u
#define EVENT_SPEC_CARD_BUSY  0x0100u  /* no card answered */
#define EVENT_SPEC_CARD_NEW   0x2000u  /* a card just inserted, or unformatted */
#define EVENT_SPEC_CARD_ERROR 0x8000u
/* _card_status: 0x01 ready, 0x11 no card, 0x21 failed. */
#define CARD_STATUS_READY   0x01
#define CARD_STATUS_TIMEOUT 0x11
#define CARD_STATUS_ERROR   0x21
/* open's mode for a new save of n 8 KiB blocks on "bu00:" or "bu10:". */
#define CARD_CREATE(blocks) (0x0200u | (uint32_t)(blocks) << 16)
/* open's asynchronous bit: each read and write also delivers the software
   card event (done or error). */
#define CARD_ASYNC 0x8000u

/* The record firstfile and nextfile fill. */
struct DIRENTRY {
    char name[20];
    uint32_t attr;
    uint32_t size;
    struct DIRENTRY* next;
    uint32_t head;     /* the save's first block, 1-15 */
    char system[4];
};

void _bu_init(void);                                    /* A0:55, A0:70 */
int _card_info(uint32_t port);                          /* A0:AB */
int _card_load(uint32_t port);                          /* A0:AC */
int format(const char* device);                         /* B0:41: 1 done, 0 failed */
struct DIRENTRY* firstfile(const char* pattern, struct DIRENTRY* entry); /* B0:42: 0 when none matches */
struct DIRENTRY* nextfile(struct DIRENTRY* entry);      /* B0:43 */
int rename(const char* from, const char* to);           /* B0:44: 1 done, 0 failed */
int erase(const char* name);                            /* B0:45: 1 done, 0 failed */
int InitCard(uint32_t padEnable);                       /* B0:4A */
int StartCard(void);                                    /* B0:4B */
int StopCard(void);                                     /* B0:4C */
int _card_write(uint32_t port, uint32_t frame, const void* source); /* B0:4E */
int _card_read(uint32_t port, uint32_t frame, void* destination);   /* B0:4F */
void _new_card(void);                                   /* B0:50 */
int _card_status(uint32_t slot);                        /* B0:5C: slot 0 or 1 */
int _card_wait(uint32_t slot);                          /* B0:5D */

#endif
