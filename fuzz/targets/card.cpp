// The kernel's memory card file system, compiled for the host, over a card
// whose directory block comes from the input, then a run of services with
// names and arguments from the input. Every answer must be one the service
// defines, every frame moved must lie on the card, no service but format may
// write the header or the frames after the directory in block 0, and a file's transfers stay inside its size.
#include <string>
#include <vector>

#include "fuzz_target.h"

namespace {
namespace guest_card {
#include "../../guest/rom/card-fs.c"
}

using namespace guest_card;

constexpr uint32_t FRAME = 128;
constexpr uint32_t FRAMES = 1024;
std::vector<uint8_t> card;
bool formatting;
int failAfter; // frame transfers before the card stops answering; -1: never

int cardRead(int slot, uint32_t frame, uint8_t* buffer)
{
    FUZZ_CHECK(slot == 0 || slot == 1, "a read on slot %d", slot);
    FUZZ_CHECK(frame < FRAMES, "a read of frame %u", frame);
    if (slot == 1 || failAfter == 0)
        return -1;
    failAfter -= failAfter > 0;
    memcpy(buffer, &card[frame * FRAME], FRAME);
    return 0;
}

int cardWrite(int slot, uint32_t frame, const uint8_t* buffer)
{
    FUZZ_CHECK(slot == 0 || slot == 1, "a write on slot %d", slot);
    FUZZ_CHECK(frame < FRAMES, "a write of frame %u", frame);
    FUZZ_CHECK(formatting || (frame > 0 && frame < 16) || frame >= 64,
               "frame %u written outside format: not a directory frame nor a save's", frame);
    if (slot == 1 || failAfter == 0)
        return -1;
    failAfter -= failAfter > 0;
    memcpy(&card[frame * FRAME], buffer, FRAME);
    return 0;
}

const CardFsIo io = { cardRead, cardWrite };

std::string nameFrom(FuzzInput& input)
{
    static const char letters[] = "AB?*-0S";
    std::string name;
    for (uint8_t length = input.u8() % 24; length > 0; length--) {
        uint8_t pick = input.u8();
        name += pick < 0xE0 ? letters[pick % (sizeof letters - 1)] : static_cast<char>(pick & 0x7F);
    }
    return name;
}

void step(FuzzInput& input)
{
    static uint8_t buffer[16 * 8192];
    int fd = 2 + input.u8() % 3;
    int slot = input.u8() % 8 == 0 ? 1 : 0;
    switch (input.u8() % 10) {
    case 0: {
        uint32_t mode = input.u8() % 2 ? 0x0200u | static_cast<uint32_t>(input.u8() % 17) << 16 : 1;
        int result = cardFsOpen(fd, slot, nameFrom(input).c_str(), mode);
        FUZZ_CHECK(result == fd || result == -1, "open answered %d", result);
        break;
    }
    case 1:
    case 2: {
        int32_t count = static_cast<int32_t>(input.u16() % (sizeof buffer + 1)) & ~(input.u8() % 2 ? 0 : 127);
        int result = input.u8() % 2 ? cardFsRead(fd, buffer, count) : cardFsWrite(fd, buffer, count);
        FUZZ_CHECK(result >= -1 && result <= count, "a transfer of %d answered %d", count, result);
        break;
    }
    case 3: {
        int result = cardFsSeek(fd, static_cast<int32_t>(input.u32()), input.u8() % 4);
        FUZZ_CHECK(result >= -1, "lseek answered %d", result);
        break;
    }
    case 4:
        cardFsClose(fd);
        break;
    case 5: {
        CardDirEntry entry;
        CardDirEntry* found = cardFsFirst(slot, nameFrom(input).c_str(), &entry);
        for (int i = 0; found && i < 20; i++) {
            FUZZ_CHECK(found == &entry && entry.head >= 1 && entry.head <= 15, "a listed save at block %u",
                       entry.head);
            FUZZ_CHECK(entry.size <= 15 * 8192, "a listed size of %u", entry.size);
            found = cardFsNext(&entry);
        }
        FUZZ_CHECK(!found, "more than 15 saves listed");
        break;
    }
    case 6: {
        std::string from = nameFrom(input);
        int result = cardFsRename(slot, from.c_str(), nameFrom(input).c_str());
        FUZZ_CHECK(result == 0 || result == 1, "rename answered %d", result);
        break;
    }
    case 7: {
        int result = cardFsErase(slot, nameFrom(input).c_str());
        FUZZ_CHECK(result == 0 || result == 1, "erase answered %d", result);
        break;
    }
    case 8:
        formatting = true;
        cardFsFormat(slot);
        formatting = false;
        break;
    default:
        cardFsForget(slot);
        failAfter = input.u8() % 4 == 0 ? input.u8() % 8 : -1;
        break;
    }
}

}

FUZZ_TARGET(card)
{
    FuzzInput input(data, size);
    card.assign(FRAMES * FRAME, 0);
    // The directory block from the input; its header frame made valid half
    // of the time, so that the services get past it.
    size_t length = input.u16() % (64 * FRAME + 1);
    for (size_t i = 0; i < length; i++)
        card[i] = input.u8();
    if (input.u8() % 2) {
        card[0] = 'M';
        card[1] = 'C';
    }
    failAfter = -1;
    formatting = false;
    cardFsInit(&io);
    for (int i = 0; i < 64 && !input.empty(); i++)
        step(input);
    for (int fd = 0; fd < CARD_FS_FILES; fd++)
        cardFsClose(fd);
    static const char* const devices[] = { "bu00:", "bu10:", "bu20:", "bu0", "cdrom:" };
    std::string text = devices[input.u8() % 5] + nameFrom(input);
    const char* file = nullptr;
    int slot = cardFsDevice(text.c_str(), &file);
    FUZZ_CHECK(slot == -1 || ((slot == 0 || slot == 1) && file >= text.c_str() + 5 && file <= text.c_str() + 6),
               "'%s' gave slot %d", text.c_str(), slot);
}
