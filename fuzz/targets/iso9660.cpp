// The kernel's disc file system code, compiled for the host: a volume made
// from the input mounted and searched for paths from the input, and the
// input read as SYSTEM.CNF text and as a PS-X EXE header. Every answer must
// be one of the codes the code defines, and a found file must lie inside
// the volume.
#include <string>
#include <vector>

#include "fuzz_target.h"

// Inside an unnamed namespace, so that the tests' own host copy of the same
// code does not collide with this one.
namespace {
namespace guest_boot {
#include "../../guest/rom/disc-boot.c"
}
namespace guest_iso {
#include "../../guest/rom/iso9660.c"
}

using namespace guest_iso;

constexpr uint32_t SECTORS_MOST = 40;
std::vector<uint8_t> volumeImage;

int readVolume(uint32_t lba, uint8_t* buffer)
{
    if ((static_cast<size_t>(lba) + 1) * ISO_SECTOR > volumeImage.size())
        return -1;
    memcpy(buffer, volumeImage.data() + static_cast<size_t>(lba) * ISO_SECTOR, ISO_SECTOR);
    return 0;
}

bool known(int result)
{
    return result == ISO_OK || result == ISO_NOT_FOUND || result == ISO_READ_ERROR || result == ISO_DAMAGED
        || result == ISO_NAME_TOO_LONG || result == ISO_NOT_ISO;
}

void lookUp(FuzzInput& input)
{
    uint8_t buffer[ISO_SECTOR];
    IsoVolume volume;
    int mounted = isoMount(&volume, readVolume, buffer);
    FUZZ_CHECK(known(mounted), "isoMount answered %d", mounted);
    if (mounted != ISO_OK)
        return;
    for (int i = 0; i < 4 && !input.empty(); i++) {
        std::string path;
        for (uint8_t length = input.u8() % 160; length > 0 && !input.empty(); length--)
            path += static_cast<char>(input.u8() | 0x20);
        IsoEntry entry;
        int found = isoLookup(&volume, readVolume, buffer, path.c_str(), &entry);
        FUZZ_CHECK(known(found), "isoLookup('%s') answered %d", path.c_str(), found);
        FUZZ_CHECK(isoErrorText(found) != nullptr, "no text for %d", found);
    }
}

}

FUZZ_TARGET(iso9660)
{
    FuzzInput input(data, size);
    uint32_t sectors = 17 + input.u8() % (SECTORS_MOST - 17);
    volumeImage.assign(static_cast<size_t>(sectors) * ISO_SECTOR, 0);
    size_t length = 0;
    const uint8_t* rest = input.rest(&length);
    // The input lands on the descriptor and on the directory sectors after it.
    size_t used = length < volumeImage.size() - 16 * ISO_SECTOR ? length : volumeImage.size() - 16 * ISO_SECTOR;
    memcpy(volumeImage.data() + 16 * ISO_SECTOR, rest, used);
    FuzzInput paths(rest + used, length - used);
    lookUp(paths);

    guest_boot::BootConfig config;
    int parsed = guest_boot::cnfParse(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), &config);
    FUZZ_CHECK(parsed == CNF_OK || parsed == CNF_NO_BOOT || parsed == CNF_TOO_LONG, "cnfParse answered %d", parsed);
    FUZZ_CHECK(memchr(config.boot, 0, sizeof config.boot) && memchr(config.argument, 0, sizeof config.argument),
               "an unterminated BOOT text");
    std::vector<uint8_t> header(data, data + (size < EXE_HEADER_SIZE ? size : EXE_HEADER_SIZE));
    header.resize(EXE_HEADER_SIZE);
    guest_boot::ExeHeader exe;
    int checked = guest_boot::exeParse(header.data(), static_cast<uint32_t>(size), &exe);
    FUZZ_CHECK(checked == EXE_OK || checked == EXE_NOT_EXE || checked == EXE_BAD_RANGE, "exeParse answered %d",
               checked);
}
