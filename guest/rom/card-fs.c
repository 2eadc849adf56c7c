/* The memory cards' file system: the directory (frames 1-15, one per save
   block) read once per slot and kept, files found by name, created over
   free blocks, read and written frame by frame through their block chain,
   renamed, erased, and whole cards formatted. A directory frame whose
   checksum or state is wrong is neither used nor given out, and chains are
   followed only through frames that belong to a file, so a directory a
   program damaged costs its files, never the kernel. */
#include "card-fs.h"

#define DIRECTORY_FRAMES 16
#define STATE_FIRST 0x51u
#define STATE_MIDDLE 0x52u
#define STATE_LAST 0x53u
#define STATE_FREE 0xA0u
#define STATE_DELETED 0x01u         /* added to a used state when erased */
#define NEXT_NONE 0xFFFFu
#define NAME_AT 0x0A
#define SIZE_AT 0x04
#define NEXT_AT 0x08
#define BROKEN_LIST_END 36
#define ATTRIBUTES_FILE 0x50u
#define LOADED 1

typedef struct CardFile {
    int used;
    int slot;
    uint32_t head;
    uint32_t size;
    uint32_t position;
} CardFile;

static const CardFsIo* cardIo;
static int loaded[2];
static uint8_t directory[2][DIRECTORY_FRAMES][CARD_FS_FRAME];
static CardFile files[CARD_FS_FILES];

/* The firstfile search nextfile goes on with. */
static struct {
    int slot;
    uint32_t index;
    char pattern[CARD_FS_NAME + 2];
} search;

void cardFsInit(const CardFsIo* io)
{
    cardIo = io;
    loaded[0] = loaded[1] = 0;
    for (int fd = 0; fd < CARD_FS_FILES; fd++)
        files[fd].used = 0;
    search.slot = -1;
}

void cardFsForget(int slot)
{
    if (slot == 0 || slot == 1)
        loaded[slot] = 0;
}

static uint8_t frameXor(const uint8_t* frame)
{
    uint8_t value = 0;
    for (int i = 0; i < CARD_FS_FRAME - 1; i++)
        value ^= frame[i];
    return value;
}

static void fill(uint8_t* bytes, uint8_t value, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++)
        bytes[i] = value;
}

static uint32_t read16(const uint8_t* at) { return (uint32_t)at[0] | (uint32_t)at[1] << 8; }
static uint32_t read32(const uint8_t* at) { return read16(at) | read16(at + 2) << 16; }

static void write16(uint8_t* at, uint32_t value)
{
    at[0] = (uint8_t)value;
    at[1] = (uint8_t)(value >> 8);
}

static void write32(uint8_t* at, uint32_t value)
{
    write16(at, value);
    write16(at + 2, value >> 16);
}

int cardFsLoad(int slot)
{
    if ((slot != 0 && slot != 1) || !cardIo)
        return -1;
    if (loaded[slot] == LOADED)
        return 0;
    for (uint32_t frame = 0; frame < DIRECTORY_FRAMES; frame++)
        if (cardIo->read(slot, frame, directory[slot][frame]) != 0)
            return -1;
    const uint8_t* header = directory[slot][0];
    if (header[0] != 'M' || header[1] != 'C')
        return -2;
    loaded[slot] = LOADED;
    return 0;
}

static const uint8_t* entryOf(int slot, uint32_t block) { return directory[slot][block]; }

static int sound(const uint8_t* entry) { return frameXor(entry) == entry[CARD_FS_FRAME - 1]; }

static uint32_t stateOf(const uint8_t* entry)
{
    return sound(entry) && !entry[1] && !entry[2] && !entry[3] ? entry[0] : 0;
}

static int isFree(const uint8_t* entry)
{
    uint32_t state = stateOf(entry);
    return state >= STATE_FREE && state <= STATE_FREE + 3;
}

/* The block after block in its file, or 0 when there is none or the link
   leads outside the file. */
static uint32_t nextBlock(int slot, uint32_t block)
{
    uint32_t next = read16(entryOf(slot, block) + NEXT_AT);
    if (next >= DIRECTORY_FRAMES - 1)
        return 0;
    uint32_t state = stateOf(entryOf(slot, next + 1));
    return state == STATE_MIDDLE || state == STATE_LAST ? next + 1 : 0;
}

/* The block that holds a file's byte offset, or 0. */
static uint32_t blockAt(int slot, uint32_t head, uint32_t offset)
{
    uint32_t block = head;
    for (uint32_t skip = offset / CARD_FS_BLOCK_SIZE; skip > 0 && block; skip--)
        block = nextBlock(slot, block);
    return block;
}

static int nameValid(const char* name, int wildcards)
{
    uint32_t length = 0;
    while (name[length]) {
        char c = name[length];
        if ((uint8_t)c < 0x20 || (uint8_t)c > 0x7E || (!wildcards && (c == '?' || c == '*')))
            return 0;
        if (++length > CARD_FS_NAME)
            return 0;
    }
    return length > 0;
}

/* '?' stands for one character, '*' for all that follow. */
static int matches(const char* pattern, const uint8_t* name)
{
    for (uint32_t i = 0; i <= CARD_FS_NAME; i++) {
        char p = pattern[i];
        if (p == '*')
            return 1;
        if (p == '\0')
            return name[i] == 0 || i == CARD_FS_NAME;
        if (i == CARD_FS_NAME || name[i] == 0 || (p != '?' && (uint8_t)p != name[i]))
            return 0;
    }
    return 0;
}

/* The first block of the first file whose name matches, from block start
   on; 0 when none does. */
static uint32_t findFrom(int slot, const char* pattern, uint32_t start)
{
    for (uint32_t block = start; block < DIRECTORY_FRAMES; block++) {
        const uint8_t* entry = entryOf(slot, block);
        if (stateOf(entry) == STATE_FIRST && matches(pattern, entry + NAME_AT))
            return block;
    }
    return 0;
}

static uint32_t find(int slot, const char* pattern) { return findFrom(slot, pattern, 1); }

/* Writes a directory frame from its copy, with its checksum; a failure
   makes the slot's directory be read again. */
static int storeEntry(int slot, uint32_t block)
{
    uint8_t* entry = directory[slot][block];
    entry[CARD_FS_FRAME - 1] = frameXor(entry);
    if (cardIo->write(slot, block, entry) == 0)
        return 1;
    loaded[slot] = 0;
    return 0;
}

static uint32_t sizeOf(int slot, uint32_t head)
{
    uint32_t size = read32(entryOf(slot, head) + SIZE_AT);
    uint32_t limit = (DIRECTORY_FRAMES - 1) * CARD_FS_BLOCK_SIZE;
    return size > limit ? limit : size;
}

/* Blocks are given out in ascending order and written last to first, so
   that the file appears only once all its blocks are claimed. */
static uint32_t create(int slot, const char* name, uint32_t blocks)
{
    uint32_t chosen[DIRECTORY_FRAMES];
    uint32_t count = 0;
    for (uint32_t block = 1; block < DIRECTORY_FRAMES && count < blocks; block++)
        if (isFree(entryOf(slot, block)))
            chosen[count++] = block;
    if (blocks == 0 || count < blocks)
        return 0;
    for (uint32_t k = count; k-- > 0;) {
        uint8_t* entry = directory[slot][chosen[k]];
        fill(entry, 0, CARD_FS_FRAME);
        entry[0] = (uint8_t)(k == 0 ? STATE_FIRST : k == count - 1 ? STATE_LAST : STATE_MIDDLE);
        write16(entry + NEXT_AT, k + 1 < count ? chosen[k + 1] - 1 : NEXT_NONE);
        if (k == 0) {
            write32(entry + SIZE_AT, blocks * CARD_FS_BLOCK_SIZE);
            for (uint32_t i = 0; name[i]; i++)
                entry[NAME_AT + i] = (uint8_t)name[i];
        }
        if (!storeEntry(slot, chosen[k]))
            return 0;
    }
    return chosen[0];
}

int cardFsDevice(const char* name, const char** file)
{
    if (name[0] != 'b' || name[1] != 'u' || (name[2] != '0' && name[2] != '1') || name[3] != '0' || name[4] != ':')
        return -1;
    const char* rest = name + 5;
    if (*rest == '\\' || *rest == '/')
        rest++;
    *file = rest;
    return name[2] - '0';
}

static CardFile* fileOf(int fd) { return fd >= 0 && fd < CARD_FS_FILES && files[fd].used ? &files[fd] : 0; }

int cardFsOpen(int fd, int slot, const char* file, uint32_t mode)
{
    if (fd < 0 || fd >= CARD_FS_FILES || files[fd].used || cardFsLoad(slot) != 0)
        return -1;
    uint32_t head;
    if (mode & CARD_FS_CREATE) {
        if (!nameValid(file, 0) || find(slot, file))
            return -1;
        head = create(slot, file, mode >> 16);
    } else {
        head = nameValid(file, 1) ? find(slot, file) : 0;
    }
    if (!head)
        return -1;
    CardFile* f = &files[fd];
    f->used = 1;
    f->slot = slot;
    f->head = head;
    f->size = sizeOf(slot, head);
    f->position = 0;
    return fd;
}

/* Whole frames at a frame-aligned position, up to the file's end; the
   bytes moved, or -1 when none could be. */
static int transfer(CardFile* f, uint8_t* bytes, int32_t count, int writing)
{
    if (count < 0 || count % CARD_FS_FRAME || f->position % CARD_FS_FRAME)
        return -1;
    if (f->position >= f->size)
        return writing ? -1 : 0;
    uint32_t left = f->size - f->position;
    uint32_t wanted = (uint32_t)count < left ? (uint32_t)count : left;
    uint32_t done = 0;
    while (done < wanted) {
        uint32_t block = blockAt(f->slot, f->head, f->position);
        uint32_t frame = block * CARD_FS_BLOCK_FRAMES + (f->position % CARD_FS_BLOCK_SIZE) / CARD_FS_FRAME;
        int result = -1;
        if (block)
            result = writing ? cardIo->write(f->slot, frame, bytes + done) : cardIo->read(f->slot, frame, bytes + done);
        if (result != 0)
            return done ? (int)done : -1;
        done += CARD_FS_FRAME;
        f->position += CARD_FS_FRAME;
    }
    return (int)done;
}

int cardFsRead(int fd, void* destination, int32_t count)
{
    CardFile* f = fileOf(fd);
    return f ? transfer(f, (uint8_t*)destination, count, 0) : -1;
}

int cardFsWrite(int fd, const void* source, int32_t count)
{
    CardFile* f = fileOf(fd);
    /* The frame functions only read from a buffer they are given to write. */
    return f ? transfer(f, (uint8_t*)(uintptr_t)source, count, 1) : -1;
}

int cardFsSeek(int fd, int32_t offset, int whence)
{
    CardFile* f = fileOf(fd);
    if (!f)
        return -1;
    int64_t base = whence == 0 ? 0 : whence == 1 ? (int64_t)f->position : whence == 2 ? (int64_t)f->size : -1;
    int64_t position = base + offset;
    if (base < 0 || position < 0 || position > 0x7FFFFFFF)
        return -1;
    f->position = (uint32_t)position;
    return (int)position;
}

int cardFsClose(int fd)
{
    CardFile* f = fileOf(fd);
    if (!f)
        return -1;
    f->used = 0;
    return fd;
}

static CardDirEntry* describe(int slot, uint32_t block, CardDirEntry* entry)
{
    const uint8_t* frame = entryOf(slot, block);
    for (uint32_t i = 0; i < CARD_FS_NAME; i++)
        entry->name[i] = (char)frame[NAME_AT + i];
    entry->attributes = ATTRIBUTES_FILE;
    entry->size = sizeOf(slot, block);
    entry->next = 0;
    entry->head = block;
    for (uint32_t i = 0; i < sizeof entry->reserved; i++)
        entry->reserved[i] = 0;
    search.index = block;
    return entry;
}

CardDirEntry* cardFsFirst(int slot, const char* pattern, CardDirEntry* entry)
{
    search.slot = -1;
    if (cardFsLoad(slot) != 0)
        return 0;
    uint32_t i = 0;
    for (; pattern[i] && i < CARD_FS_NAME + 1; i++)
        search.pattern[i] = pattern[i];
    if (pattern[i])
        return 0;
    if (i == 0)
        search.pattern[i++] = '*';
    search.pattern[i] = '\0';
    search.slot = slot;
    uint32_t block = find(slot, search.pattern);
    return block ? describe(slot, block, entry) : 0;
}

CardDirEntry* cardFsNext(CardDirEntry* entry)
{
    if (search.slot < 0 || cardFsLoad(search.slot) != 0)
        return 0;
    uint32_t block = findFrom(search.slot, search.pattern, search.index + 1);
    return block ? describe(search.slot, block, entry) : 0;
}

int cardFsRename(int slot, const char* from, const char* to)
{
    if (cardFsLoad(slot) != 0 || !nameValid(from, 1) || !nameValid(to, 0) || find(slot, to))
        return 0;
    uint32_t head = find(slot, from);
    if (!head)
        return 0;
    uint8_t* entry = directory[slot][head];
    fill(entry + NAME_AT, 0, CARD_FS_NAME + 1);
    for (uint32_t i = 0; to[i]; i++)
        entry[NAME_AT + i] = (uint8_t)to[i];
    return storeEntry(slot, head);
}

/* The first block goes first: a file cut short by a failure is gone, not
   left half freed. */
int cardFsErase(int slot, const char* file)
{
    if (cardFsLoad(slot) != 0 || !nameValid(file, 1))
        return 0;
    uint32_t block = find(slot, file);
    if (!block)
        return 0;
    uint32_t chain[DIRECTORY_FRAMES];
    uint32_t count = 0;
    for (; block && count < DIRECTORY_FRAMES - 1; block = nextBlock(slot, block))
        chain[count++] = block;
    for (uint32_t k = 0; k < count; k++) {
        uint8_t* entry = directory[slot][chain[k]];
        entry[0] = (uint8_t)(entry[0] - STATE_FIRST + STATE_FREE + STATE_DELETED);
        if (!storeEntry(slot, chain[k]))
            return 0;
    }
    for (int fd = 0; fd < CARD_FS_FILES; fd++)
        if (files[fd].used && files[fd].slot == slot && files[fd].head == chain[0])
            files[fd].used = 0;
    return 1;
}

/* Block 0 as a new card has it: the directory free, no broken frames, the
   header last, so that a card cut off in the middle reads as unformatted. */
int cardFsFormat(int slot)
{
    if ((slot != 0 && slot != 1) || !cardIo)
        return 0;
    uint8_t frame[CARD_FS_FRAME];
    for (uint32_t f = CARD_FS_BLOCK_FRAMES; f-- > 0;) {
        fill(frame, 0, CARD_FS_FRAME);
        if (f == 0 || f == CARD_FS_BLOCK_FRAMES - 1) {
            frame[0] = 'M';
            frame[1] = 'C';
        } else if (f < DIRECTORY_FRAMES) {
            frame[0] = STATE_FREE;
            write16(frame + NEXT_AT, NEXT_NONE);
        } else if (f < BROKEN_LIST_END) {
            write32(frame, 0xFFFFFFFFu);
        } else {
            fill(frame, 0xFF, CARD_FS_FRAME);
        }
        if (f < BROKEN_LIST_END || f == CARD_FS_BLOCK_FRAMES - 1)
            frame[CARD_FS_FRAME - 1] = frameXor(frame);
        if (cardIo->write(slot, f, frame) != 0) {
            loaded[slot] = 0;
            return 0;
        }
    }
    for (int fd = 0; fd < CARD_FS_FILES; fd++)
        if (files[fd].used && files[fd].slot == slot)
            files[fd].used = 0;
    loaded[slot] = 0;
    return 1;
}
