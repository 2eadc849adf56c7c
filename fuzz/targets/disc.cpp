// The disc reader: a cue sheet, a .iso or a raw image made from the input,
// put in the drive as --cd puts it, then positioned and read as the
// controller does. A .iso's sectors must come back with their 2048 bytes
// where a program reading Mode 2 Form 1 data looks for them.
#include <string>
#include <vector>

#include "app/settings.h"
#include "cdu/iso.h"
#include "fuzz_machine.h"

namespace {

constexpr size_t CUE_MOST = 1024;
constexpr uint32_t SECTORS_MOST = 24;
// In a raw Mode 2 sector the user data follows 12 sync bytes, a 4-byte header and an 8-byte
// subheader.
constexpr size_t FORM1_DATA = 24;
const char* const FORMS[] = { "fuzz-disc.cue", "fuzz-disc.iso", "fuzz-disc.bin" };

// Only four input bytes seed the contents, so the rest of the input is left for the drive
// commands.
std::vector<uint8_t> imageOf(FuzzInput& input, uint32_t sectors, size_t sectorSize)
{
    std::vector<uint8_t> image(sectors * sectorSize);
    uint32_t seed = input.u32();
    for (uint8_t& byte : image) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    // One time in four the image grows by up to 255 zero bytes, so its size need not be a whole
    // number of sectors.
    if (input.u8() % 4 == 0)
        image.resize(image.size() + input.u8());
    return image;
}

// Packs two decimal digits into one byte: 59 becomes 5 * 16 + 9 = 0x59. Values must stay below
// 100.
uint8_t bcd(uint8_t value) { return static_cast<uint8_t>((value / 10) * 16 + value % 10); }

void readAndCheck(const std::vector<uint8_t>& image, bool userData)
{
    if (!isoReadN() || !userData)
        return;
    // The position is taken to be one past the sector just read. The bounds check comes first so
    // that the comparison stays inside the image.
    size_t lba = static_cast<size_t>(iso->readPosition - 1);
    FUZZ_CHECK((lba + 1) * ISO_USER_DATA_SIZE <= image.size(), "sector %zu read from a %zu-byte image", lba,
               image.size());
    FUZZ_CHECK(memcmp(iso->dataSector + FORM1_DATA, image.data() + lba * ISO_USER_DATA_SIZE, ISO_USER_DATA_SIZE) == 0,
               "the data of sector %zu differs from the .iso's", lba);
}

void drive(FuzzInput& input, const std::vector<uint8_t>& image, bool userData)
{
    uint8_t position[8];
    int32_t left, right;
    // Each pass takes at least one byte, so the loop ends with the input.
    while (!input.empty()) {
        switch (input.u8() % 8) {
        case 0: {
            uint8_t minute = input.u8() % 100;
            uint8_t second = input.u8() % 60;
            uint8_t frame = input.u8() % 75;
            isoSetloc(bcd(minute), bcd(second), bcd(frame));
            break;
        }
        case 1:
            readAndCheck(image, userData);
            break;
        case 2:
            isoReadS();
            break;
        case 3:
            isoReadP();
            break;
        case 4:
            isoGetlocP(position);
            break;
        case 5:
            isoForward();
            break;
        case 6:
            isoBackward();
            break;
        default:
            isoReadAudio(left, right);
            break;
        }
    }
}

}

FUZZ_TARGET(disc)
{
    FuzzInput input(data, size);
    uint32_t form = input.u8() % 3;
    bool userData = form == 1;
    std::string cue;
    size_t cueLength = input.u16() % CUE_MOST;
    // Read for every form, so the bytes after it are reached the same way whichever form is
    // chosen.
    for (size_t i = 0; i < cueLength && !input.empty(); i++)
        cue += static_cast<char>(input.u8());
    uint32_t sectors = input.u8() % SECTORS_MOST;
    std::vector<uint8_t> image = imageOf(input, sectors, userData ? ISO_USER_DATA_SIZE : ISO_SECTOR_SIZE);

    FuzzMachine machine;
    std::string path;
    if (form == 0) {
        // The image is written beside the sheet under a fixed name, which a sheet from the input
        // can refer to.
        fuzzWriteFile("fuzz-disc.bin", image.data(), image.size());
        path = fuzzWriteFile(FORMS[0], reinterpret_cast<const uint8_t*>(cue.data()), cue.size());
    } else {
        path = fuzzWriteFile(FORMS[form], image.data(), image.size());
    }
    isoClose();
    // The setting points into path, so it is cleared below before path goes out of scope.
    settings.cd = path.c_str();
    isoOpen();
    drive(input, image, userData && isoHasDisc());
    isoClose();
    settings.cd = nullptr;
    isoOpen();
}
