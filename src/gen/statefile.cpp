// The save-state file's layout, its checksum, and the checks that refuse a
// file of another build, a damaged, cut short or foreign one.
#include "gen/statefile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "gen/file.h"

#ifndef VANTREL_VERSION
// Builds without a version of their own share this text, so the version check doesn't tell them
// apart.
#define VANTREL_VERSION "unknown"
#endif

namespace {

// Packs named sections behind a fixed header into one block of bytes, writes it to disk, and reads
// it back into a StateImage. stateFileWrite builds the bytes with stateFileBytes and puts them in
// place by a rename; stateFileRead loads a file and hands it to stateImageParse, which checks it
// before use. Both directions share the header structs and fileChecksum, so a layout change
// affects old files as well as new ones. Errors come back as text, and an empty text means
// success.
constexpr char MAGIC[8] = { 'V', 'N', 'T', 'R', 'L', 'S', 'T', '\n' };

// Copied to and from the file as raw memory, so field order, widths and the host's byte order are
// part of the format.
struct Header {
    char magic[8];
    uint32_t format;
    uint32_t headerSize;
    char version[STATE_VERSION_SIZE];
    uint32_t biosCheck;
    uint32_t sectionCount;
    uint64_t fileLength;
    uint64_t checksum; // of the whole file with this field zero
};

struct SectionHeader {
    char name[STATE_NAME_SIZE];
    uint32_t length;
};

constexpr size_t CHECKSUM_OFFSET = offsetof(Header, checksum);

// Goes through memcpy because the address need not be aligned for a 64-bit load.
uint64_t load64(const uint8_t* at)
{
    uint64_t value;
    memcpy(&value, at, sizeof value);
    return value;
}

// Bits must lie between 1 and 63: at 0 the right shift would be by 64, which is undefined.
uint64_t rotl(uint64_t value, int bits) { return value << bits | value >> (64 - bits); }

// Each step is a bijection of the lane for a fixed word and changes the lane
// for a changed word, so one damaged byte always changes its lane's end value.
constexpr uint64_t PRIME = 0x9E3779B97F4A7C15ull;

uint64_t step(uint64_t lane, uint64_t word) { return rotl((lane ^ word) * PRIME, 31); }

uint64_t finish(uint64_t lane)
{
    lane ^= lane >> 33;
    lane *= 0xFF51AFD7ED558CCDull;
    lane ^= lane >> 33;
    return lane;
}

// The checksum of the file as stored: its checksum field counted as zero.
uint64_t fileChecksum(const std::vector<uint8_t>& bytes)
{
    // The field's own bytes enter neither part, so the result is the same before and after it is
    // filled in. The file must hold a whole header, or the remaining size would wrap.
    uint64_t head = stateChecksum(bytes.data(), CHECKSUM_OFFSET);
    size_t rest = CHECKSUM_OFFSET + sizeof(uint64_t);
    return head ^ rotl(stateChecksum(bytes.data() + rest, bytes.size() - rest), 17);
}

}

const char* stateBuildVersion() { return VANTREL_VERSION; }

uint64_t stateChecksum(const uint8_t* bytes, size_t size)
{
    uint64_t lanes[4] = { 1, 2, 3, 4 };
    size_t i = 0;
    // For 70 bytes, two rounds take 64, eight bytes per lane, and the last 6 go into lane 0 one at
    // a time.
    for (; i + 32 <= size; i += 32)
        for (int k = 0; k < 4; k++)
            lanes[k] = step(lanes[k], load64(bytes + i + 8 * k));
    for (; i < size; i++)
        lanes[0] = step(lanes[0], bytes[i]);
    lanes[1] = step(lanes[1], size);
    // Different rotations keep lanes with equal end values from cancelling out in the XOR.
    return finish(lanes[0]) ^ rotl(finish(lanes[1]), 13) ^ rotl(finish(lanes[2]), 29) ^ rotl(finish(lanes[3]), 43);
}

std::vector<uint8_t> stateFileBytes(uint32_t biosCheck, const std::vector<StateSection>& sections)
{
    size_t total = sizeof(Header);
    for (const StateSection& section : sections)
        total += sizeof(SectionHeader) + section.length;
    std::vector<uint8_t> bytes(total);
    Header header {};
    memcpy(header.magic, MAGIC, sizeof MAGIC);
    header.format = STATE_FORMAT_VERSION;
    header.headerSize = sizeof(Header);
    snprintf(header.version, sizeof header.version, "%s", stateBuildVersion());
    header.biosCheck = biosCheck;
    header.sectionCount = static_cast<uint32_t>(sections.size());
    header.fileLength = total;
    memcpy(bytes.data(), &header, sizeof header);
    size_t at = sizeof(Header);
    for (const StateSection& section : sections) {
        SectionHeader entry {};
        // A name that doesn't fit is cut and still terminated; the bytes after the terminator stay
        // zero.
        snprintf(entry.name, sizeof entry.name, "%s", section.name.c_str());
        entry.length = section.length;
        memcpy(bytes.data() + at, &entry, sizeof entry);
        at += sizeof entry;
        // An empty section may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (section.length)
            memcpy(bytes.data() + at, section.data, section.length);
        at += section.length;
    }
    // Has to come last, as it covers the header and all sections.
    uint64_t checksum = fileChecksum(bytes);
    memcpy(bytes.data() + CHECKSUM_OFFSET, &checksum, sizeof checksum);
    return bytes;
}

std::string stateFileWrite(const char* path, uint32_t biosCheck, const std::vector<StateSection>& sections)
{
    std::vector<uint8_t> bytes = stateFileBytes(biosCheck, sections);
    // Written beside the target, so the rename stays within one directory and a failed write
    // leaves an earlier state file as it was.
    std::string temporary = std::string(path) + ".tmp";
    FILE* file = fopen(temporary.c_str(), "wb");
    if (!file)
        return std::string("cannot create it: ") + strerror(errno);
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    int error = errno;
    // Buffered bytes may reach the disk only here, so a full fwrite can still end in failure. An
    // earlier write error keeps its own errno.
    if (fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written || rename(temporary.c_str(), path) != 0) {
        if (written)
            error = errno;
        remove(temporary.c_str());
        return std::string("cannot write it: ") + strerror(error);
    }
    return "";
}

std::string stateImageParse(StateImage& image)
{
    image.sections.clear();
    const std::vector<uint8_t>& bytes = image.bytes;
    if (bytes.empty())
        return "the file is empty";
    // Tested before the header's size, so a short foreign file is called foreign and not cut
    // short.
    if (bytes.size() < sizeof MAGIC || memcmp(bytes.data(), MAGIC, sizeof MAGIC) != 0)
        return "not a vantrel state file";
    if (bytes.size() < sizeof(Header))
        return "the file is cut short";
    Header header;
    memcpy(&header, bytes.data(), sizeof header);
    // Checked before the other fields, whose meaning depends on the format.
    if (header.format != STATE_FORMAT_VERSION)
        return "state format " + std::to_string(header.format) + ", this build reads format " +
               std::to_string(STATE_FORMAT_VERSION);
    if (header.fileLength > bytes.size())
        return "the file is cut short";
    if (header.fileLength < bytes.size() || header.headerSize != sizeof(Header))
        return "the file is damaged (its length does not match)";
    // Comes before the version check, so a damaged version text is reported as damage and not as
    // another build.
    if (fileChecksum(bytes) != header.checksum)
        return "the file is damaged (checksum mismatch)";
    // The stored text may lack a terminator, which strcmp needs; only the local copy changes.
    header.version[STATE_VERSION_SIZE - 1] = '\0';
    if (strcmp(header.version, stateBuildVersion()) != 0)
        return std::string("saved by vantrel ") + header.version + ", this is vantrel " + stateBuildVersion();
    size_t at = sizeof(Header);
    for (uint32_t n = 0; n < header.sectionCount; n++) {
        // The position never passes the end, so this subtraction can't wrap. With 100 bytes left
        // after an entry, a length of 101 is refused below.
        if (bytes.size() - at < sizeof(SectionHeader))
            return "the file is damaged (a section runs past its end)";
        SectionHeader entry;
        memcpy(&entry, bytes.data() + at, sizeof entry);
        at += sizeof entry;
        if (bytes.size() - at < entry.length)
            return "the file is damaged (a section runs past its end)";
        entry.name[STATE_NAME_SIZE - 1] = '\0';
        // Points into image.bytes without copying, so those bytes must stay unchanged in place
        // while the sections are in use.
        image.sections.push_back({ entry.name, bytes.data() + at, entry.length });
        at += entry.length;
    }
    if (at != bytes.size())
        return "the file is damaged (bytes after its last section)";
    // Handed to the caller without being compared here. It is set only on success, whereas a
    // failed parse may leave some sections listed.
    image.biosCheck = header.biosCheck;
    return "";
}

std::string stateFileRead(const char* path, StateImage& image)
{
    image.bytes.clear();
    image.sections.clear();
    const char* reason = nullptr;
    FILE* file = fileOpenRegular(path, &reason);
    if (!file)
        return reason ? reason : "cannot open it";
    int64_t length = fileLength64(file);
    // The limit is applied before the resize, so an oversized file never causes a large
    // allocation.
    if (length < 0 || static_cast<uint64_t>(length) > STATE_MAX_BYTES) {
        fclose(file);
        return length < 0 ? "cannot tell its length" : "not a vantrel state file (too large)";
    }
    image.bytes.resize(static_cast<size_t>(length));
    size_t got = length ? fread(image.bytes.data(), 1, image.bytes.size(), file) : 0;
    // Must be asked before fclose, after which the stream can't be used.
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed)
        return "cannot read it";
    // After a short read only the bytes received remain, and the parser then finds the stored
    // length too large.
    image.bytes.resize(got);
    return stateImageParse(image);
}
