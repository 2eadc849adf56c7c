// Game controllers on SDL2. Presses are followed through SDL's events as
// they are taken from the devices, so that a button pressed and released
// between two asks still counts; the held state comes from the controller.
#include "platform/controller.h"

#include <SDL.h>

#include <initializer_list>

namespace {

// Half way: a stick or trigger pressed further counts as a button.
constexpr Sint16 AXIS_THRESHOLD = 16384;

// One controller's place. A null controller marks it free, and instance and pressed mean something
// only while it is set.
struct Slot {
    // Opened by takePluggedIn and owned by the slot, which must close it before it is cleared.
    SDL_GameController* controller;
    // SDL's number for this connection, carried by its events; a device index can shift when other
    // devices come or go.
    SDL_JoystickID instance;
    uint32_t pressed; // went down since the last ask
};

Slot slots[PLATFORM_CONTROLLER_SLOTS];
bool started = false;

struct ButtonSource {
    SDL_GameControllerButton button;
    PlatformButton target;
};

const ButtonSource BUTTONS[] = {
    { SDL_CONTROLLER_BUTTON_A, PLATFORM_BUTTON_SOUTH },
    { SDL_CONTROLLER_BUTTON_B, PLATFORM_BUTTON_EAST },
    { SDL_CONTROLLER_BUTTON_X, PLATFORM_BUTTON_WEST },
    { SDL_CONTROLLER_BUTTON_Y, PLATFORM_BUTTON_NORTH },
    { SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PLATFORM_BUTTON_LEFT_SHOULDER },
    { SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PLATFORM_BUTTON_RIGHT_SHOULDER },
    { SDL_CONTROLLER_BUTTON_BACK, PLATFORM_BUTTON_BACK },
    { SDL_CONTROLLER_BUTTON_START, PLATFORM_BUTTON_START },
    { SDL_CONTROLLER_BUTTON_DPAD_UP, PLATFORM_BUTTON_UP },
    { SDL_CONTROLLER_BUTTON_DPAD_DOWN, PLATFORM_BUTTON_DOWN },
    { SDL_CONTROLLER_BUTTON_DPAD_LEFT, PLATFORM_BUTTON_LEFT },
    { SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PLATFORM_BUTTON_RIGHT },
};

uint32_t bit(PlatformButton button) { return 1u << button; }

// A button without an entry in the table gives no bits, so its events leave pressed unchanged.
uint32_t buttonBit(Uint8 button)
{
    for (const ButtonSource& source : BUTTONS)
        if (source.button == button)
            return bit(source.target);
    return 0;
}

// The buttons an axis position presses.
uint32_t axisBits(Uint8 axis, Sint16 value)
{
    // The limit itself counts: 16384 presses and 16383 does not. The left stick yields the same
    // direction bits as the pad, so the two merge in the result.
    switch (axis) {
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
        return value >= AXIS_THRESHOLD ? bit(PLATFORM_BUTTON_LEFT_TRIGGER) : 0;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
        return value >= AXIS_THRESHOLD ? bit(PLATFORM_BUTTON_RIGHT_TRIGGER) : 0;
    case SDL_CONTROLLER_AXIS_LEFTX:
        return value <= -AXIS_THRESHOLD ? bit(PLATFORM_BUTTON_LEFT) : value >= AXIS_THRESHOLD ? bit(PLATFORM_BUTTON_RIGHT) : 0;
    case SDL_CONTROLLER_AXIS_LEFTY:
        return value <= -AXIS_THRESHOLD ? bit(PLATFORM_BUTTON_UP) : value >= AXIS_THRESHOLD ? bit(PLATFORM_BUTTON_DOWN) : 0;
    default:
        return 0;
    }
}

Slot* slotOf(SDL_JoystickID instance)
{
    for (Slot& slot : slots)
        if (slot.controller && slot.instance == instance)
            return &slot;
    return nullptr;
}

// Called by SDL as an event is added, and adds presses to the slot's bits. Releases are not
// followed, because heldBits asks the controller for the current state. SDL ignores the value a
// watch returns.
int watchControllers(void*, SDL_Event* event)
{
    Slot* slot = nullptr;
    switch (event->type) {
    case SDL_CONTROLLERBUTTONDOWN:
        slot = slotOf(event->cbutton.which);
        if (slot)
            slot->pressed |= buttonBit(event->cbutton.button);
        break;
    case SDL_CONTROLLERAXISMOTION:
        slot = slotOf(event->caxis.which);
        if (slot)
            slot->pressed |= axisBits(event->caxis.axis, event->caxis.value);
        break;
    default:
        break;
    }
    return 0;
}

uint32_t heldBits(SDL_GameController* controller)
{
    uint32_t bits = 0;
    for (const ButtonSource& source : BUTTONS)
        if (SDL_GameControllerGetButton(controller, source.button))
            bits |= bit(source.target);
    for (Uint8 axis : { SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_CONTROLLER_AXIS_LEFTX,
             SDL_CONTROLLER_AXIS_LEFTY })
        bits |= axisBits(axis, SDL_GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>(axis)));
    return bits;
}

// Clears the whole slot, so presses left from the old controller do not reach the next one there.
// Other controllers keep their slot numbers.
void dropUnplugged()
{
    for (Slot& slot : slots) {
        if (slot.controller && !SDL_GameControllerGetAttached(slot.controller)) {
            SDL_GameControllerClose(slot.controller);
            slot = Slot {};
        }
    }
}

Slot* freeSlot()
{
    for (Slot& slot : slots)
        if (!slot.controller)
            return &slot;
    return nullptr;
}

// Gives each new controller the lowest free slot, and stops once the slots are full.
void takePluggedIn()
{
    int count = SDL_NumJoysticks();
    for (int index = 0; index < count; index++) {
        Slot* slot = freeSlot();
        if (!slot)
            return;
        // Joysticks without a controller mapping are passed over, as are devices already open;
        // without the second test each update would put the same controller into another slot.
        if (!SDL_IsGameController(index) || slotOf(SDL_JoystickGetDeviceInstanceID(index)))
            continue;
        SDL_GameController* controller = SDL_GameControllerOpen(index);
        if (!controller)
            continue;
        *slot = Slot { controller, SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller)), 0 };
    }
}

}

bool platformControllersStart()
{
    if (started)
        return true;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return false;
    // The watch is in place before the first update, so presses are recorded from the moment a
    // controller is opened.
    SDL_AddEventWatch(watchControllers, nullptr);
    started = true;
    platformControllersUpdate();
    return true;
}

void platformControllersStop()
{
    if (!started)
        return;
    // Controllers are closed while the subsystem is still up, and each slot is emptied so that a
    // later start begins afresh.
    for (Slot& slot : slots) {
        if (slot.controller)
            SDL_GameControllerClose(slot.controller);
        slot = Slot {};
    }
    SDL_DelEventWatch(watchControllers, nullptr);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    started = false;
}

void platformControllersUpdate()
{
    if (!started)
        return;
    // Reading the devices comes first, as it brings presses and removals up to date. Dropping
    // comes before taking, so a slot just freed can be filled in the same call.
    SDL_GameControllerUpdate();
    dropUnplugged();
    takePluggedIn();
}

uint32_t platformControllerButtons(int slot)
{
    if (!started || slot < 0 || slot >= PLATFORM_CONTROLLER_SLOTS || !slots[slot].controller)
        return 0;
    // Joins what is held now with what went down since the last ask. A button tapped in between
    // shows once and is gone at the next ask, so a second caller for the same slot would miss it.
    uint32_t bits = heldBits(slots[slot].controller) | slots[slot].pressed;
    slots[slot].pressed = 0;
    return bits;
}

bool platformControllerPresent(int slot)
{
    return started && slot >= 0 && slot < PLATFORM_CONTROLLER_SLOTS && slots[slot].controller;
}
