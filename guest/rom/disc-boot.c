/* SYSTEM.CNF lines and PS-X EXE headers, checked before anything is loaded
   or started: a text without BOOT, a BOOT value longer than its buffer, or a
   header whose body would land outside the programs' RAM is refused. */
#include "disc-boot.h"

/* Two separate parsers that keep no state between calls. cnfParse cuts its text into lines and
   hands each to cnfLine, which fills the BootConfig and reports through sawBoot whether a program
   was named. exeParse fills the ExeHeader first and judges the ranges afterwards, so the structure
   may hold refused values unless the answer is EXE_OK. */
#define EXE_PC 0x10
#define EXE_GP 0x14
#define EXE_ADDRESS 0x18
#define EXE_SIZE 0x1C
#define EXE_DATA 0x20
#define EXE_BSS 0x28
#define EXE_STACK 0x30

/* Dropping the top three address bits makes the cached and uncached views equal: 0x80010000 and
   0xA0010000 both become 0x00010000. */
#define RAM_PHYSICAL_MASK 0x1FFFFFFFu
#define PROGRAM_RAM_START 0x00010000u
#define RAM_END 0x00200000u

static int blank(char c) { return c == ' ' || c == '\t'; }
static int lineEnd(char c) { return c == '\n' || c == '\r' || c == '\0'; }

/* One character outside the base turns the whole value into 0, the same answer as an empty text;
   in base 16, "1F" gives 1 * 16 + 15 = 31. */
static uint32_t number(const char* text, int length, int base)
{
    uint32_t value = 0;
    for (int i = 0; i < length; i++) {
        char c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = (uint32_t)(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = (uint32_t)(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = (uint32_t)(c - 'A' + 10);
        else
            return 0;
        value = value * (uint32_t)base + digit;
    }
    return value;
}

/* The key is not terminated, so both texts must end together: neither "BOO" nor "BOOT2" matches
   "BOOT". */
static int keyIs(const char* key, int length, const char* name)
{
    int i = 0;
    for (; i < length && name[i] != '\0'; i++)
        if (key[i] != name[i])
            return 0;
    return i == length && name[i] == '\0';
}

/* Copies at most max - 1 bytes and a terminator; false when cut. */
static int copyText(char* target, int max, const char* text, int length)
{
    /* The terminator needs a place too: a 128-byte buffer takes 127 characters, and a refused text
       leaves the target untouched. */
    if (length >= max)
        return 0;
    for (int i = 0; i < length; i++)
        target[i] = text[i];
    target[length] = '\0';
    return 1;
}

/* One "KEY = VALUE" line; the value of BOOT is the program and an argument. */
static int cnfLine(const char* line, int length, BootConfig* config, int* sawBoot)
{
    int key = 0;
    while (key < length && blank(line[key]))
        key++;
    int keyEnd = key;
    while (keyEnd < length && !blank(line[keyEnd]) && line[keyEnd] != '=')
        keyEnd++;
    int at = keyEnd;
    while (at < length && blank(line[at]))
        at++;
    if (at >= length || line[at] != '=')
        return CNF_OK;
    at++;
    while (at < length && blank(line[at]))
        at++;
    int valueEnd = at;
    while (valueEnd < length && !blank(line[valueEnd]))
        valueEnd++;
    const char* name = line + key;
    int nameLength = keyEnd - key;
    if (keyIs(name, nameLength, "BOOT")) {
        /* The value stopped at the first blank; what remains, trimmed at both ends, is the
           argument and may hold blanks itself. "BOOT = A.EXE x y" gives "A.EXE" and "x y". */
        int rest = valueEnd;
        while (rest < length && blank(line[rest]))
            rest++;
        int restEnd = length;
        while (restEnd > rest && blank(line[restEnd - 1]))
            restEnd--;
        /* An empty value does not count as a BOOT line, so sawBoot keeps what earlier lines set. */
        if (valueEnd == at)
            return CNF_OK;
        if (!copyText(config->boot, CNF_BOOT_MAX, line + at, valueEnd - at)
            || !copyText(config->argument, CNF_ARGUMENT_MAX, line + rest, restEnd - rest))
            return CNF_TOO_LONG;
        *sawBoot = 1;
    } else if (keyIs(name, nameLength, "TCB")) {
        config->tcb = number(line + at, valueEnd - at, 10);
    } else if (keyIs(name, nameLength, "EVENT")) {
        config->event = number(line + at, valueEnd - at, 10);
    } else if (keyIs(name, nameLength, "STACK")) {
        config->stack = number(line + at, valueEnd - at, 16);
    }
    return CNF_OK;
}

int cnfParse(const char* text, uint32_t length, BootConfig* config)
{
    int sawBoot = 0;
    config->boot[0] = '\0';
    config->argument[0] = '\0';
    config->tcb = config->event = config->stack = 0;
    if (length > CNF_TEXT_MAX)
        length = CNF_TEXT_MAX;
    uint32_t start = 0;
    while (start < length && text[start] != '\0') {
        uint32_t end = start;
        while (end < length && !lineEnd(text[end]))
            end++;
        int result = cnfLine(text + start, (int)(end - start), config, &sawBoot);
        if (result != CNF_OK)
            return result;
        /* The length is tested first, so text[end] is not read past the end of an unterminated
           text. */
        if (end >= length || text[end] == '\0')
            break;
        /* Steps over one line-end character; with CR LF the LF then forms an empty line, which
           cnfLine ignores for want of a '='. */
        start = end + 1;
    }
    return sawBoot ? CNF_OK : CNF_NO_BOOT;
}

/* Assembled from single bytes, so the header needs no word alignment. */
static uint32_t le32(const uint8_t* bytes)
{
    return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
}

/* A span of the programs' RAM: above the kernel, below the end of RAM. */
static int inProgramRam(uint32_t address, uint32_t size)
{
    uint32_t physical = address & RAM_PHYSICAL_MASK;
    /* Comparing size with the room left avoids a sum that could wrap: at 0x801F0000 at most
       0x10000 bytes fit. */
    return physical >= PROGRAM_RAM_START && physical < RAM_END && size <= RAM_END - physical;
}

int exeParse(const uint8_t* header, uint32_t fileSize, ExeHeader* exe)
{
    static const char mark[8] = { 'P', 'S', '-', 'X', ' ', 'E', 'X', 'E' };
    /* Must precede the range checks, where fileSize - EXE_HEADER_SIZE would wrap for a shorter
       file. */
    if (fileSize < EXE_HEADER_SIZE)
        return EXE_NOT_EXE;
    for (int i = 0; i < 8; i++)
        if (header[i] != (uint8_t)mark[i])
            return EXE_NOT_EXE;
    exe->pc = le32(header + EXE_PC);
    exe->gp = le32(header + EXE_GP);
    exe->address = le32(header + EXE_ADDRESS);
    exe->size = le32(header + EXE_SIZE);
    exe->dataAddress = le32(header + EXE_DATA);
    exe->dataSize = le32(header + EXE_DATA + 4);
    exe->bssAddress = le32(header + EXE_BSS);
    exe->bssSize = le32(header + EXE_BSS + 4);
    exe->stackBase = le32(header + EXE_STACK);
    exe->stackOffset = le32(header + EXE_STACK + 4);
    /* The entry point needs room for one aligned instruction; a bss address counts only when its
       size is not 0. */
    if (exe->size > fileSize - EXE_HEADER_SIZE || !inProgramRam(exe->address, exe->size)
        || !inProgramRam(exe->pc, 4) || (exe->pc & 3) != 0
        || (exe->bssSize != 0 && !inProgramRam(exe->bssAddress, exe->bssSize)))
        return EXE_BAD_RANGE;
    return EXE_OK;
}
