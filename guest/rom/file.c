/* File access: a table of descriptors over devices named with a colon. The
   TTY ("tty:", and descriptors 0 and 1) is the one device so far; any other
   name answers -1. */
#include "kernel.h"

#include "klib.h"

#define FILES 16

typedef struct Device {
    const char* name;
    int (*read)(void* destination, int32_t count);
    int (*write)(const void* source, int32_t count);
} Device;

typedef struct File {
    const Device* device;
} File;

static int ttyRead(void* destination, int32_t count)
{
    (void)destination;
    (void)count;
    return 0;
}

static int ttyWrite(const void* source, int32_t count)
{
    const uint8_t* bytes = source;
    for (int32_t i = 0; i < count; i++)
        kernelPutchar(bytes[i]);
    return count;
}

static const Device devices[] = {
    { "tty", ttyRead, ttyWrite },
};

static File files[FILES];

void kernelFilesInit(void)
{
    for (int fd = 0; fd < FILES; fd++)
        files[fd].device = fd < 2 ? &devices[0] : 0;
}

static File* fileOf(int fd) { return fd >= 0 && fd < FILES && files[fd].device ? &files[fd] : 0; }

/* The device a name starts with ("tty:" or "tty:anything"), or 0. */
static const Device* deviceOf(const char* name)
{
    if (!kReadable(name, 1))
        return 0;
    for (unsigned d = 0; d < sizeof devices / sizeof devices[0]; d++) {
        const char* device = devices[d].name;
        uint32_t length = k_strlen(device);
        if (kReadable(name, length + 1) && k_strncmp(name, device, length) == 0 && name[length] == ':')
            return &devices[d];
    }
    return 0;
}

int k_open(const char* name, uint32_t mode)
{
    (void)mode;
    const Device* device = deviceOf(name);
    if (!device)
        return -1;
    for (int fd = 2; fd < FILES; fd++) {
        if (!files[fd].device) {
            files[fd].device = device;
            return fd;
        }
    }
    return -1;
}

int k_lseek(int fd, int32_t offset, int whence)
{
    (void)offset;
    (void)whence;
    return fileOf(fd) ? 0 : -1;
}

int k_read(int fd, void* destination, int32_t count)
{
    File* f = fileOf(fd);
    if (!f || count < 0 || !kWritable(destination, (uint32_t)count))
        return -1;
    return f->device->read(destination, count);
}

int k_write(int fd, const void* source, int32_t count)
{
    File* f = fileOf(fd);
    if (!f || count < 0 || !kReadable(source, (uint32_t)count))
        return -1;
    return f->device->write(source, count);
}

int k_close(int fd)
{
    if (fd < 2 || !fileOf(fd))
        return -1;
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
    buffer[0] = '\0';
    return buffer;
}
