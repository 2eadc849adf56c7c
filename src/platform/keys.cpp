// Host keys from SDL's keyboard events. SDL only knows the keys its own
// windows receive, so the state is the display window's: without the video
// subsystem running there is no window and nothing is down. The events are
// followed as SDL takes them from the window system, so a key pressed and
// released between two asks is seen even though the event queue is read
// elsewhere.
#include "platform/keys.h"

#include <SDL.h>

namespace {

KeyState keys;
bool watching = false;

bool valid(PlatformKey key) { return key > PLATFORM_KEY_NONE && key < PLATFORM_KEY_COUNT; }

int watchKeys(void*, SDL_Event* event)
{
    if (event->type != SDL_KEYDOWN && event->type != SDL_KEYUP)
        return 0;
    auto key = static_cast<PlatformKey>(event->key.keysym.scancode);
    if (event->type == SDL_KEYDOWN)
        keyStatePress(keys, key);
    else
        keyStateRelease(keys, key);
    return 0;
}

}

void keyStatePress(KeyState& state, PlatformKey key)
{
    if (!valid(key))
        return;
    state.down[key] = 1;
    state.pressed[key] = 1;
}

void keyStateRelease(KeyState& state, PlatformKey key)
{
    if (valid(key))
        state.down[key] = 0;
}

bool keyStateAsk(KeyState& state, PlatformKey key)
{
    if (!valid(key))
        return false;
    bool answer = state.down[key] || state.pressed[key];
    state.pressed[key] = 0;
    return answer;
}

void platformKeysWatch()
{
    if (watching)
        return;
    SDL_AddEventWatch(watchKeys, nullptr);
    watching = true;
}

bool platformKeyDown(PlatformKey key)
{
    if (!valid(key) || SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    SDL_PumpEvents();
    // The window system's own view wins for a held key: it also knows the
    // keys that were down before the watch started.
    const Uint8* state = SDL_GetKeyboardState(nullptr);
    bool pressed = keyStateAsk(keys, key);
    return state[key] != 0 || pressed;
}

// SDL writes some names as one word ("PageDown"): a name with spaces is also
// tried without them.
PlatformKey platformKeyFromName(const char* name)
{
    SDL_Scancode code = SDL_GetScancodeFromName(name);
    if (code == SDL_SCANCODE_UNKNOWN) {
        char joined[64];
        size_t length = 0;
        for (const char* c = name; *c && length + 1 < sizeof joined; c++)
            if (*c != ' ')
                joined[length++] = *c;
        joined[length] = '\0';
        code = SDL_GetScancodeFromName(joined);
    }
    return code == SDL_SCANCODE_UNKNOWN ? PLATFORM_KEY_NONE : static_cast<PlatformKey>(code);
}

const char* platformKeyName(PlatformKey key)
{
    return valid(key) ? SDL_GetScancodeName(static_cast<SDL_Scancode>(key)) : "";
}
