#pragma once

// The state of a few host keys, whatever they do elsewhere: the keys the
// first controller is played with. When there is no display window (no
// display, or a run without one) no key is ever down.
enum PlatformKey : int {
    PLATFORM_KEY_S,
    PLATFORM_KEY_X,
    PLATFORM_KEY_D,
    PLATFORM_KEY_E,
    PLATFORM_KEY_PAGE_DOWN,
    PLATFORM_KEY_DELETE,
    PLATFORM_KEY_PAGE_UP,
    PLATFORM_KEY_INSERT,
    PLATFORM_KEY_UP,
    PLATFORM_KEY_RIGHT,
    PLATFORM_KEY_DOWN,
    PLATFORM_KEY_LEFT,
    PLATFORM_KEY_SPACE,
    PLATFORM_KEY_ENTER,
    PLATFORM_KEY_COUNT,
};

bool platformKeyDown(PlatformKey key);
