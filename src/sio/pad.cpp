// The devices in the two controller slots. Each answers the byte protocol as
// a digital pad, or, when the address byte names the card (0x81), hands the
// transfer to the slot's memory card (sio/card), which may be absent and
// then answers nothing. The first slot's pad is played on the host keyboard
// (through the key map) and the first game controller, the second slot's on
// the second game controller.
#include "sio/pad.h"

#include "app/machine.h"
#include "app/replay.h"
#include "app/settings.h"
#include "app/stop.h"
#include "gen/memory.h"
#include "gen/path.h"
#include "platform/controller.h"
#include "sio/api.h"
#include "sio/card.h"
#include "sio/keymap.h"

constexpr const char* LOG_SOURCE = "src/sio/pad";

LogChannel logPAD;

namespace {

constexpr uint8_t BUTTONS_RELEASED = 0xFF;
constexpr uint8_t PAD_ID_LOW = 0x41;
constexpr uint8_t PAD_ID_HIGH = 0x5A;
constexpr uint32_t PAD_LAST_POSITION = 4;

// The pad button each controller button presses, in PlatformButton order:
// south, east, west, north, shoulders, triggers, back, start, directions.
const PadButton CONTROLLER_BUTTONS[PLATFORM_BUTTON_COUNT] = {
    PAD_CROSS, PAD_CIRCLE, PAD_SQUARE, PAD_TRIANGLE,
    PAD_L1, PAD_R1, PAD_L2, PAD_R2,
    PAD_SELECT, PAD_START,
    PAD_UP, PAD_DOWN, PAD_LEFT, PAD_RIGHT,
};

void press(ps1PAD* device, PadButton button)
{
    const PadButtonInfo& info = padButtons[button];
    uint8_t& buttons = info.firstByte ? device->buttons1 : device->buttons2;
    buttons = static_cast<uint8_t>(buttons & ~info.bit);
}

// Every answer is announced by the acknowledge input first.
void answer(uint8_t byte)
{
    sio->status |= SIO_STAT_DSR;
    sioBufRx(byte);
}

// A card acknowledges every byte but the last, and nothing when absent.
void answerCard(CardAnswer card)
{
    if (card.ack)
        sio->status |= SIO_STAT_DSR;
    sioBufRx(card.byte);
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
    device->state = byte;
    device->position = 1;
    if (byte == PAD_ADDRESS_CARD)
        answerCard(cardSelect(sio->cards[device->slot], device->slot));
    else
        answer(0x00);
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

// A card transfer ends only when the port drops its select output; the card
// stops answering after its last byte.
void exchangeCard(ps1PAD* device, uint8_t byte)
{
    answerCard(cardExchange(sio->cards[device->slot], byte));
    LOG_PRINT(logPAD, "[MCD%d] write  : %02X", device->slot, byte);
}

ps1PAD* createDevice(int32_t slot)
{
    ps1PAD* device = &machineRoot()->pads[slot];
    *device = { PAD_IDLE, 0, BUTTONS_RELEASED, BUTTONS_RELEASED, slot };
    return device;
}

void destroyDevice(ps1PAD*& device)
{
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
        machineUnhandled("serial port: a transfer in the unknown state %02X", device->state);
    }
}

void padReset()
{
    for (ps1PAD* device : sio->pads)
        device->state = PAD_IDLE;
}

// A machine built without the controllers has nothing to poll. Every key of
// a button is asked, so that no press waits over for the next poll.
void padPollKeys(PadKeyTest down)
{
    if (!sio || !sio->pads[0])
        return;
    for (ps1PAD* device : sio->pads) {
        device->buttons1 = BUTTONS_RELEASED;
        device->buttons2 = BUTTONS_RELEASED;
    }
    for (int button = 0; button < PAD_BUTTON_COUNT; button++)
        for (int i = 0; i < sio->keyMap.counts[button]; i++)
            if (down(sio->keyMap.keys[button][i]))
                press(sio->pads[0], static_cast<PadButton>(button));
}

void padPollControllers()
{
    if (!sio || !sio->pads[0])
        return;
    platformControllersUpdate();
    for (int slot = 0; slot < PAD_SLOTS; slot++) {
        uint32_t held = platformControllerButtons(slot);
        for (int button = 0; button < PLATFORM_BUTTON_COUNT; button++)
            if (held & (1u << button))
                press(sio->pads[slot], CONTROLLER_BUTTONS[button]);
    }
}

void padPoll()
{
    padPollKeys(platformKeyDown);
    padPollControllers();
    replayPadRead();
}

int padInit()
{
    logOpen(logPAD, "ps1/sio-pad.log");
    if (settings.keys)
        keymapLoad(sio->keyMap, settings.keys, true);
    else
        keymapLoad(sio->keyMap, pathConfigFile("vantrel.ini").c_str(), false);
    for (int32_t slot = 0; slot < PAD_SLOTS; slot++)
        sio->pads[slot] = createDevice(slot);
    return 0;
}

int padTerm(ps1PAD* (&devices)[PAD_SLOTS])
{
    destroyDevice(devices[1]);
    destroyDevice(devices[0]);
    return 0;
}
