/* File access: a table of descriptors over devices named with a colon: the
   TTY ("tty:", and descriptors 0 and 1), the disc ("cdrom:", cdrom.c) and
   the memory cards ("bu00:" and "bu10:", card.c); any other name answers
   -1. */
#include "kernel.h"

#include "card.h"
#include "cdrom.h"
#include "klib.h"

#define FILES 16

/* open (given the name after the colon and open's mode), seek and close
   are for devices that keep a position per descriptor; none for the TTY. */
typedef struct Device {
    const char* name;
    int (*read)(int fd, void* destination, int32_t count);
    int (*write)(int fd, const void* source, int32_t count);
    int (*open)(int fd, const char* path, uint32_t mode);
    int (*seek)(int fd, int32_t offset, int whence);
    int (*close)(int fd);
} Device;

typedef struct File {
    const Device* device;
} File;

static int ttyRead(int fd, void* destination, int32_t count)
{
    (void)fd;
    (void)destination;
    (void)count;
    return 0;
}

static int ttyWrite(int fd, const void* source, int32_t count)
{
    (void)fd;
    const uint8_t* bytes = source;
    for (int32_t i = 0; i < count; i++)
        kernelPutchar(bytes[i]);
    return count;
}

static int noWrite(int fd, const void* source, int32_t count)
{
    (void)fd;
    (void)source;
    (void)count;
    return -1;
}

/* The mode is dropped, so opening a disc file for writing succeeds and only the later write
   answers -1, through noWrite. */
static int cdromOpenReading(int fd, const char* path, uint32_t mode)
{
    (void)mode;
    return cdromOpen(fd, path);
}

/* Entry 0 has to stay the TTY, because kernelFilesInit points descriptors 0 and 1 at it. The two
   card entries differ only in their open function: later calls get just the descriptor, so the
   slot has to be settled at open. */
static const Device devices[] = {
    { "tty", ttyRead, ttyWrite, 0, 0, 0 },
    { "cdrom", cdromRead, noWrite, cdromOpenReading, cdromSeek, cdromClose },
    { "bu00", cardRead, cardWrite, cardOpenSlot1, cardSeek, cardClose },
    { "bu10", cardRead, cardWrite, cardOpenSlot2, cardSeek, cardClose },
};

static File files[FILES];

void kernelFilesInit(void)
{
    for (int fd = 0; fd < FILES; fd++)
        files[fd].device = fd < 2 ? &devices[0] : 0;
}

/* The range test comes first, so a bad descriptor never indexes the table. A null device marks a
   free slot. */
static File* fileOf(int fd) { return fd >= 0 && fd < FILES && files[fd].device ? &files[fd] : 0; }

/* The device a name starts with ("tty:" or "tty:anything"), or 0. */
static const Device* deviceOf(const char* name)
{
    if (!kReadable(name, 1))
        return 0;
    for (unsigned d = 0; d < sizeof devices / sizeof devices[0]; d++) {
        const char* device = devices[d].name;
        uint32_t length = k_strlen(device);
        /* The extra byte is the colon: for "bu00:" the length is 4 and five bytes must be readable
           before name[4] is looked at. */
        if (kReadable(name, length + 1) && k_strncmp(name, device, length) == 0 && name[length] == ':')
            return &devices[d];
    }
    return 0;
}

int k_open(const char* name, uint32_t mode)
{
    const Device* device = deviceOf(name);
    if (!device)
        return -1;
    for (int fd = 2; fd < FILES; fd++) {
        if (!files[fd].device) {
            /* The slot is claimed only after the device's open succeeds, so a failed open leaves
               it free. The path starts past the colon: "cdrom:\A" is handed on as "\A". */
            if (device->open && device->open(fd, name + k_strlen(device->name) + 1, mode) < 0)
                return -1;
            files[fd].device = device;
            return fd;
        }
    }
    return -1;
}

int k_lseek(int fd, int32_t offset, int whence)
{
    File* f = fileOf(fd);
    if (!f)
        return -1;
    /* A device without a seek function, such as the TTY, answers 0 instead of an error. */
    return f->device->seek ? f->device->seek(fd, offset, whence) : 0;
}

int k_read(int fd, void* destination, int32_t count)
{
    File* f = fileOf(fd);
    /* A negative count is refused before the cast, which would turn it into a huge unsigned size. */
    if (!f || count < 0 || !kWritable(destination, (uint32_t)count))
        return -1;
    return f->device->read(fd, destination, count);
}

int k_write(int fd, const void* source, int32_t count)
{
    File* f = fileOf(fd);
    if (!f || count < 0 || !kReadable(source, (uint32_t)count))
        return -1;
    return f->device->write(fd, source, count);
}

int k_close(int fd)
{
    /* Descriptors 0 and 1 cannot be closed; k_open searches from 2 and could never hand them out
       again. */
    if (fd < 2 || !fileOf(fd))
        return -1;
    /* The device's result is ignored: the slot is freed and the descriptor returned either way. */
    if (files[fd].device->close)
        files[fd].device->close(fd);
    files[fd].device = 0;
    return fd;
}

int k_ioctl(int fd, uint32_t command, uint32_t argument)
{
    (void)command;
    (void)argument;
    return fileOf(fd) ? 0 : -1;
}

int k_getchar(void) { return -1; }

char* k_gets(char* buffer)
{
    if (!kWritable(buffer, 1))
        return 0;
    /* There is no input to read, so the caller gets an empty line. */
    buffer[0] = '\0';
    return buffer;
}
