#pragma once

// The state of the host keys, whatever they do elsewhere: the keys the first
// controller is played with. Keys are named by their USB keyboard usage
// number (the numbering SDL's scancodes follow). When there is no display
// window (no display, or a run without one) no key is ever down.

#include <cstdint>

enum PlatformKey : int {
    PLATFORM_KEY_NONE = 0,
    PLATFORM_KEY_D = 7,
    PLATFORM_KEY_E = 8,
    PLATFORM_KEY_P = 19,
    PLATFORM_KEY_S = 22,
    PLATFORM_KEY_X = 27,
    PLATFORM_KEY_ENTER = 40,
    PLATFORM_KEY_ESCAPE = 41,
    PLATFORM_KEY_SPACE = 44,
    PLATFORM_KEY_PERIOD = 55,
    PLATFORM_KEY_F2 = 59,
    PLATFORM_KEY_F3 = 60,
    PLATFORM_KEY_F5 = 62,
    PLATFORM_KEY_F6 = 63,
    PLATFORM_KEY_F7 = 64,
    PLATFORM_KEY_F8 = 65,
    PLATFORM_KEY_F11 = 68,
    PLATFORM_KEY_F12 = 69,
    PLATFORM_KEY_PAUSE = 72,
    PLATFORM_KEY_INSERT = 73,
    PLATFORM_KEY_PAGE_UP = 75,
    PLATFORM_KEY_DELETE = 76,
    PLATFORM_KEY_PAGE_DOWN = 78,
    PLATFORM_KEY_RIGHT = 79,
    PLATFORM_KEY_LEFT = 80,
    PLATFORM_KEY_DOWN = 81,
    PLATFORM_KEY_UP = 82,
    PLATFORM_KEY_COUNT = 512,
};

// True when the key is down, or went down since the previous ask even if it
// is up again: a press shorter than the time between two asks still counts.
bool platformKeyDown(PlatformKey key);
// The key with this name ("X", "Return", "Page Down", "Keypad 8", ...; case
// does not matter); PLATFORM_KEY_NONE for a name no key has.
PlatformKey platformKeyFromName(const char* name);
// The name of a key, as platformKeyFromName takes it.
const char* platformKeyName(PlatformKey key);
// Starts following the window system's key events (done once the window
// system is up).
void platformKeysWatch();

// What the keys did: down now, and went down since the last ask.
struct KeyState {
    uint8_t down[PLATFORM_KEY_COUNT];
    uint8_t pressed[PLATFORM_KEY_COUNT];
};

void keyStatePress(KeyState& state, PlatformKey key);
void keyStateRelease(KeyState& state, PlatformKey key);
// Down now or pressed since the last ask; forgets the press.
bool keyStateAsk(KeyState& state, PlatformKey key);
