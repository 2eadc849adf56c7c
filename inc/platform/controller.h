#pragma once

// Game controllers of the host (SDL's game-controller interface, so that
// every known controller reads with the same layout). The first controller
// found takes the first slot, the next one the second; a slot keeps its
// controller until it is unplugged, and a controller plugged in later takes
// the lowest free slot.

#include <cstdint>

enum PlatformButton : int {
    PLATFORM_BUTTON_SOUTH,
    PLATFORM_BUTTON_EAST,
    PLATFORM_BUTTON_WEST,
    PLATFORM_BUTTON_NORTH,
    PLATFORM_BUTTON_LEFT_SHOULDER,
    PLATFORM_BUTTON_RIGHT_SHOULDER,
    PLATFORM_BUTTON_LEFT_TRIGGER,
    PLATFORM_BUTTON_RIGHT_TRIGGER,
    PLATFORM_BUTTON_BACK,
    PLATFORM_BUTTON_START,
    PLATFORM_BUTTON_UP,    // the d-pad or the left stick
    PLATFORM_BUTTON_DOWN,
    PLATFORM_BUTTON_LEFT,
    PLATFORM_BUTTON_RIGHT,
    PLATFORM_BUTTON_COUNT,
};

constexpr int PLATFORM_CONTROLLER_SLOTS = 2;

// Starts the game-controller subsystem; false when it is not available.
bool platformControllersStart();
void platformControllersStop();
// Takes in controllers plugged in or out since the last call and brings
// their state up to date.
void platformControllersUpdate();
// The buttons held in the slot, or pressed since the last ask, as bits
// 1 << PlatformButton; 0 for an empty slot.
uint32_t platformControllerButtons(int slot);
// Whether a controller sits in the slot.
bool platformControllerPresent(int slot);
