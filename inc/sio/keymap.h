#pragma once

// Which host keys press which button of the first slot's pad. The defaults
// are the classic layout; a key file ("vantrel.ini" in the run root, or the
// one named by "--keys") replaces the keys of the buttons it names:
//
//   # a comment line     [keys]  (optional before the first section)
//   Cross  = X           Start = Return, Keypad Enter
//
// The file's [settings] section holds run settings (see settingsReadFile);
// the key map skips it.
// Button names: Up Down Left Right Cross Circle Square Triangle L1 R1 L2 R2
// Start Select (case does not matter). Key names are the window system's
// ("Return", "Space", "Page Down", "Keypad 8", "A"). A bad line is reported and
// ignored; the rest of the file still counts.

#include <string>
#include <vector>

#include "platform/keys.h"

// The pad's buttons, in the order the poll asks for their keys.
enum PadButton : int {
    PAD_SQUARE,
    PAD_CROSS,
    PAD_CIRCLE,
    PAD_TRIANGLE,
    PAD_R1,
    PAD_L1,
    PAD_R2,
    PAD_L2,
    PAD_UP,
    PAD_RIGHT,
    PAD_DOWN,
    PAD_LEFT,
    PAD_SELECT,
    PAD_START,
    PAD_BUTTON_COUNT,
};

// Where a button sits in the pad's two active-low button bytes.
struct PadButtonInfo {
    const char* name;
    bool firstByte;
    uint8_t bit;
};

extern const PadButtonInfo padButtons[PAD_BUTTON_COUNT];

constexpr int KEYMAP_KEYS_PER_BUTTON = 4;

struct KeyMap {
    PlatformKey keys[PAD_BUTTON_COUNT][KEYMAP_KEYS_PER_BUTTON];
    int counts[PAD_BUTTON_COUNT];
};

void keymapDefault(KeyMap& map);
// Reads a key file's text into map. Each bad line adds "NAME:LINE: problem"
// to problems and changes nothing.
void keymapParse(KeyMap& map, const std::string& text, const std::string& name, std::vector<std::string>* problems);
// map from the defaults and then the file at path, if there is one; a
// missing file is a problem only when required. Only a regular file of at
// most FILE_TEXT_LIMIT bytes is read. Problems go to standard error.
void keymapLoad(KeyMap& map, const char* path, bool required);
