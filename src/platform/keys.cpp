// Host keys from SDL's keyboard state. SDL only knows the keys its own
// windows receive, so the state is the display window's: without the video
// subsystem running there is no window and nothing is down.
#include "platform/keys.h"

#include <SDL.h>

namespace {

const SDL_Scancode SCANCODES[PLATFORM_KEY_COUNT] = {
    SDL_SCANCODE_S,
    SDL_SCANCODE_X,
    SDL_SCANCODE_D,
    SDL_SCANCODE_E,
    SDL_SCANCODE_PAGEDOWN,
    SDL_SCANCODE_DELETE,
    SDL_SCANCODE_PAGEUP,
    SDL_SCANCODE_INSERT,
    SDL_SCANCODE_UP,
    SDL_SCANCODE_RIGHT,
    SDL_SCANCODE_DOWN,
    SDL_SCANCODE_LEFT,
    SDL_SCANCODE_SPACE,
    SDL_SCANCODE_RETURN,
};

}

bool platformKeyDown(PlatformKey key)
{
    if (key < 0 || key >= PLATFORM_KEY_COUNT || SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    SDL_PumpEvents();
    const Uint8* state = SDL_GetKeyboardState(nullptr);
    return state[SCANCODES[key]] != 0;
}
