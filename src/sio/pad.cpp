// The devices in the two controller slots. Each answers the byte protocol as
// a digital pad, or as a memory card that answers zero to every byte once the
// address byte named it; the first slot's pad is played on the host keyboard.
#include "sio/pad.h"

#include "app/stop.h"
#include "gen/memory.h"
#include "sio/api.h"

constexpr const char* LOG_SOURCE = "src/sio/pad";

ps1PAD* pads[PAD_SLOTS] = {};
LogChannel logPAD;

namespace {

constexpr uint8_t BUTTONS_RELEASED = 0xFF;
constexpr uint8_t PAD_ID_LOW = 0x41;
constexpr uint8_t PAD_ID_HIGH = 0x5A;
constexpr uint32_t PAD_LAST_POSITION = 4;

// The keys in the order they are asked for, with the bit each one clears.
struct KeyBinding {
    PlatformKey key;
    bool firstByte;
    uint8_t bit;
};

const KeyBinding KEY_BINDINGS[] = {
    { PLATFORM_KEY_S, false, 0x80 },         // Square
    { PLATFORM_KEY_X, false, 0x40 },         // Cross
    { PLATFORM_KEY_D, false, 0x20 },         // Circle
    { PLATFORM_KEY_E, false, 0x10 },         // Triangle
    { PLATFORM_KEY_PAGE_DOWN, false, 0x08 }, // R1
    { PLATFORM_KEY_DELETE, false, 0x04 },    // L1
    { PLATFORM_KEY_PAGE_UP, false, 0x02 },   // R2
    { PLATFORM_KEY_INSERT, false, 0x01 },    // L2
    { PLATFORM_KEY_UP, true, 0x10 },
    { PLATFORM_KEY_RIGHT, true, 0x20 },
    { PLATFORM_KEY_DOWN, true, 0x40 },
    { PLATFORM_KEY_LEFT, true, 0x80 },
    { PLATFORM_KEY_SPACE, true, 0x01 },      // Select
    { PLATFORM_KEY_ENTER, true, 0x08 },      // Start
};

// Every answer is announced by the acknowledge input first.
void answer(uint8_t byte)
{
    sio->status |= SIO_STAT_DSR;
    sioBufRx(byte);
}

uint8_t padAnswer(const ps1PAD* device)
{
    switch (device->position) {
    case 1:
        return PAD_ID_LOW;
    case 2:
        return PAD_ID_HIGH;
    case 3:
        return device->buttons1;
    default:
        return device->buttons2;
    }
}

void exchangeIdle(ps1PAD* device, uint8_t byte)
{
    LOG_PRINT(logPAD, "[PAD%d] select : %d", device->slot, byte);
    answer(0x00);
    device->state = byte;
    device->position = 1;
}

// The bytes after the address are not looked at: the answer follows from
// the position alone, and the fourth one ends the transfer.
void exchangePad(ps1PAD* device, uint8_t byte)
{
    answer(padAnswer(device));
    if (device->position >= PAD_LAST_POSITION)
        device->state = PAD_IDLE;
    device->position += 1;
    LOG_PRINT(logPAD, "[PAD%d] write  : %02X", device->slot, byte);
}

// A card transfer ends only when the port drops its select output.
void exchangeCard(ps1PAD* device, uint8_t byte)
{
    answer(0x00);
    LOG_PRINT(logPAD, "[MCD%d] write  : %02X", device->slot, byte);
}

ps1PAD* createDevice(int32_t slot)
{
    auto* device = static_cast<ps1PAD*>(memAlloc(sizeof(ps1PAD)));
    LOG_NEW(device);
    *device = { PAD_IDLE, 0, BUTTONS_RELEASED, BUTTONS_RELEASED, slot };
    return device;
}

void destroyDevice(ps1PAD*& device)
{
    LOG_DEL(device);
    memFree(device);
    device = nullptr;
}

}

void padExchange(ps1PAD* device, const uint8_t* bytes)
{
    uint8_t byte = bytes[0];
    switch (device->state) {
    case PAD_IDLE:
        exchangeIdle(device, byte);
        break;
    case PAD_ADDRESS_PAD:
        exchangePad(device, byte);
        break;
    case PAD_ADDRESS_CARD:
        exchangeCard(device, byte);
        break;
    default:
        machineStop(STOP_ERROR);
    }
}

void padReset()
{
    for (ps1PAD* device : pads)
        device->state = PAD_IDLE;
}

// A machine built without the controllers has nothing to poll.
void padPollKeys(PadKeyTest down)
{
    if (!pads[0])
        return;
    for (ps1PAD* device : pads) {
        device->buttons1 = BUTTONS_RELEASED;
        device->buttons2 = BUTTONS_RELEASED;
    }
    ps1PAD* first = pads[0];
    for (const KeyBinding& binding : KEY_BINDINGS) {
        if (!down(binding.key))
            continue;
        uint8_t& buttons = binding.firstByte ? first->buttons1 : first->buttons2;
        buttons = static_cast<uint8_t>(buttons & ~binding.bit);
    }
}

void padPoll()
{
    padPollKeys(platformKeyDown);
}

int padInit()
{
    logOpen(logPAD, "ps1/sio-pad.log");
    for (int32_t slot = 0; slot < PAD_SLOTS; slot++)
        pads[slot] = createDevice(slot);
    return 0;
}

int padTerm()
{
    destroyDevice(pads[1]);
    destroyDevice(pads[0]);
    return 0;
}
