// Files named on the command line: the split of "path@address" and the check
// that a file can be loaded, shared by the launcher and the plugin.
#include "app/argfile.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "gen/file.h"

namespace {

// Covers the signature and the size field, whose four bytes end at offset 0x20; a signed file that
// gives fewer bytes than this is refused as cut short.
constexpr size_t EXE_HEADER_READ = 56;
constexpr uint64_t EXE_HEADER_SIZE = 2048;
constexpr size_t EXE_SIZE_FIELD = 0x1C;
constexpr const char EXE_SIGNATURE[] = "PS-X EXE";
constexpr size_t EXE_SIGNATURE_SIZE = sizeof EXE_SIGNATURE - 1;

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a character that isHexDigit has accepted; anything else gives a meaningless value.
uint32_t hexValue(char c)
{
    if (c <= '9')
        return static_cast<uint32_t>(c - '0');
    // Setting bit 0x20 folds upper case onto lower: 'B' (0x42) becomes 'b' (0x62), which gives 11.
    return static_cast<uint32_t>((c | 0x20) - 'a' + 10);
}

bool pathExists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Reads the first bytes of a regular file and tells its length; false with
// the reason when it cannot be opened or read.
bool readHead(const char* path, uint8_t* head, size_t size, size_t* got, uint64_t* length, char* reason)
{
    const char* why = nullptr;
    FILE* file = fileOpenRegular(path, &why);
    if (!file) {
        snprintf(reason, ARGFILE_REASON_SIZE, "%s", why);
        return false;
    }
    int64_t told = fileLength64(file);
    *length = told > 0 ? static_cast<uint64_t>(told) : 0;
    *got = fread(head, 1, size, file);
    // The error flag has to be read before fclose, which ends the stream's life. It is tested
    // ahead of the empty case because a failed read may also have returned no bytes.
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) {
        snprintf(reason, ARGFILE_REASON_SIZE, "it cannot be read");
        return false;
    }
    if (*got == 0) {
        snprintf(reason, ARGFILE_REASON_SIZE, "the file is empty");
        return false;
    }
    return true;
}

}

// Takes one to eight hexadecimal digits after an optional 0x; on false, *address keeps its old
// value.
bool argfileAddress(const char* text, uint32_t* address)
{
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    size_t digits = strlen(text);
    // Eight digits fill exactly 32 bits, so the shifts below lose nothing. A bare "0x" fails here
    // with no digits left.
    if (digits == 0 || digits > 8)
        return false;
    uint32_t value = 0;
    for (size_t i = 0; i < digits; i++) {
        if (!isHexDigit(text[i]))
            return false;
        value = (value << 4) | hexValue(text[i]);
    }
    *address = value;
    return true;
}

// Only the last "@" counts, and only with a valid address after it: "a@b@80010000" gives the path
// "a@b". Otherwise the whole text is the path, so a file name may itself contain "@".
ArgFile argfileParse(const char* text)
{
    ArgFile file { strlen(text), false, ARGFILE_NO_ADDRESS };
    const char* at = strrchr(text, '@');
    uint32_t address = 0;
    if (at && argfileAddress(at + 1, &address)) {
        file.pathLength = static_cast<size_t>(at - text);
        file.hasAddress = true;
        file.address = address;
    }
    return file;
}

// One byte is enough, since readHead already refuses a file that is empty or unreadable.
bool argfileCheckImage(const char* path, char* reason)
{
    uint8_t head[1];
    size_t got = 0;
    uint64_t length = 0;
    return readHead(path, head, sizeof head, &got, &length, reason);
}

bool argfileCheckProgram(const char* text, char* reason)
{
    ArgFile file = argfileParse(text);
    std::string path(text, file.pathLength);
    const char* at = strrchr(text, '@');
    // "name@junk": when no file has the whole text as its name but one has
    // the part before the "@", the address is what is wrong.
    if (!file.hasAddress && at && !pathExists(path) && pathExists(std::string(text, static_cast<size_t>(at - text)))) {
        snprintf(reason, ARGFILE_REASON_SIZE, "bad load address '%s' (expected up to 8 hexadecimal digits)", at + 1);
        return false;
    }
    uint8_t head[EXE_HEADER_READ] = {};
    size_t got = 0;
    uint64_t length = 0;
    if (!readHead(path.c_str(), head, sizeof head, &got, &length, reason))
        return false;
    bool exe = got >= EXE_SIGNATURE_SIZE && memcmp(head, EXE_SIGNATURE, EXE_SIGNATURE_SIZE) == 0;
    if (exe && (length < EXE_HEADER_SIZE || got < EXE_HEADER_READ)) {
        snprintf(reason, ARGFILE_REASON_SIZE, "the PS-X EXE header is cut short (%llu of %llu bytes)",
                 static_cast<unsigned long long>(length < EXE_HEADER_SIZE ? length : EXE_HEADER_SIZE),
                 static_cast<unsigned long long>(EXE_HEADER_SIZE));
        return false;
    }
    // The field is little-endian. The top byte is widened to unsigned before its shift, which
    // could otherwise reach the sign bit of an int. For a raw image the value means nothing and
    // goes unused.
    uint32_t imageSize = head[EXE_SIZE_FIELD] | (head[EXE_SIZE_FIELD + 1] << 8) | (head[EXE_SIZE_FIELD + 2] << 16) |
                         (static_cast<uint32_t>(head[EXE_SIZE_FIELD + 3]) << 24);
    // The header check above guarantees at least 2048 bytes for an EXE, so the subtraction cannot
    // wrap. A header naming 4096 bytes needs a file of 6144 or more; extra bytes are accepted.
    if (exe && length - EXE_HEADER_SIZE < imageSize) {
        snprintf(reason, ARGFILE_REASON_SIZE, "the PS-X EXE is cut short: its header names %u bytes, the file holds %llu",
                 imageSize, static_cast<unsigned long long>(length - EXE_HEADER_SIZE));
        return false;
    }
    if (!exe && !file.hasAddress) {
        snprintf(reason, ARGFILE_REASON_SIZE, "it is not a PS-X EXE, and a raw image needs @ADDRESS after its name");
        return false;
    }
    return true;
}
