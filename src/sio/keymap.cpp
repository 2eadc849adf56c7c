// The key map of the first slot's pad and the reader of key files.
#include "sio/keymap.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "gen/file.h"

const PadButtonInfo padButtons[PAD_BUTTON_COUNT] = {
    { "Square", false, 0x80 },
    { "Cross", false, 0x40 },
    { "Circle", false, 0x20 },
    { "Triangle", false, 0x10 },
    { "R1", false, 0x08 },
    { "L1", false, 0x04 },
    { "R2", false, 0x02 },
    { "L2", false, 0x01 },
    { "Up", true, 0x10 },
    { "Right", true, 0x20 },
    { "Down", true, 0x40 },
    { "Left", true, 0x80 },
    { "Select", true, 0x01 },
    { "Start", true, 0x08 },
};

namespace {

const PlatformKey DEFAULT_KEYS[PAD_BUTTON_COUNT] = {
    PLATFORM_KEY_S, PLATFORM_KEY_X, PLATFORM_KEY_D, PLATFORM_KEY_E,
    PLATFORM_KEY_PAGE_DOWN, PLATFORM_KEY_DELETE, PLATFORM_KEY_PAGE_UP, PLATFORM_KEY_INSERT,
    PLATFORM_KEY_UP, PLATFORM_KEY_RIGHT, PLATFORM_KEY_DOWN, PLATFORM_KEY_LEFT,
    PLATFORM_KEY_SPACE, PLATFORM_KEY_ENTER,
};

// Keys the window keeps for itself: stop, full screen, screenshot, pause,
// step, the state slot keys.
const PlatformKey RESERVED_KEYS[] = {
    PLATFORM_KEY_ESCAPE, PLATFORM_KEY_F11, PLATFORM_KEY_F12, PLATFORM_KEY_P, PLATFORM_KEY_PAUSE, PLATFORM_KEY_PERIOD,
    PLATFORM_KEY_F5, PLATFORM_KEY_F6, PLATFORM_KEY_F7, PLATFORM_KEY_F8,
};

std::string trim(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

int buttonFromName(const std::string& name)
{
    for (int button = 0; button < PAD_BUTTON_COUNT; button++)
        if (strcasecmp(padButtons[button].name, name.c_str()) == 0)
            return button;
    return -1;
}

bool reserved(PlatformKey key)
{
    for (PlatformKey taken : RESERVED_KEYS)
        if (taken == key)
            return true;
    return false;
}

// The keys of a line's right side; an empty text when they are all good,
// else the problem.
std::string parseKeys(const std::string& list, PlatformKey* keys, int* count)
{
    *count = 0;
    std::string all = trim(list);
    if (!all.empty() && all.back() == ',')
        return "an empty key name";
    std::stringstream items(all);
    std::string item;
    while (std::getline(items, item, ',')) {
        std::string name = trim(item);
        if (name.empty())
            return "an empty key name";
        PlatformKey key = platformKeyFromName(name.c_str());
        if (key == PLATFORM_KEY_NONE)
            return "unknown key '" + name + "'";
        if (reserved(key))
            return "key '" + name + "' is kept by the window";
        if (*count == KEYMAP_KEYS_PER_BUTTON)
            return "more than " + std::to_string(KEYMAP_KEYS_PER_BUTTON) + " keys";
        keys[(*count)++] = key;
    }
    return *count == 0 ? "no key after '='" : "";
}

// One key line; an empty text when it is good, else the problem.
std::string parseBinding(KeyMap& map, const std::string& line)
{
    size_t equals = line.find('=');
    if (equals == std::string::npos)
        return "no '=' (expected BUTTON = KEY[, KEY...])";
    std::string buttonName = trim(line.substr(0, equals));
    int button = buttonFromName(buttonName);
    if (button < 0)
        return "unknown button '" + buttonName + "'";
    PlatformKey keys[KEYMAP_KEYS_PER_BUTTON];
    int count = 0;
    std::string problem = parseKeys(line.substr(equals + 1), keys, &count);
    if (!problem.empty())
        return problem;
    for (int i = 0; i < count; i++)
        map.keys[button][i] = keys[i];
    map.counts[button] = count;
    return "";
}

// One line; an empty text when it is good or says nothing, else the problem.
std::string parseLine(KeyMap& map, const std::string& raw, bool* inKeys)
{
    std::string line = trim(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';')
        return "";
    if (line.front() == '[') {
        if (line.back() != ']')
            return "a section name without ']', line ignored";
        std::string section = trim(line.substr(1, line.size() - 2));
        *inKeys = strcasecmp(section.c_str(), "keys") == 0;
        // The run settings read their own section.
        if (*inKeys || strcasecmp(section.c_str(), "settings") == 0)
            return "";
        return "unknown section '[" + section + "]', the lines below it are ignored";
    }
    if (!*inKeys)
        return "";
    std::string problem = parseBinding(map, line);
    return problem.empty() ? "" : problem + ", line ignored";
}

}

void keymapDefault(KeyMap& map)
{
    map = KeyMap {};
    for (int button = 0; button < PAD_BUTTON_COUNT; button++) {
        map.keys[button][0] = DEFAULT_KEYS[button];
        map.counts[button] = 1;
    }
}

void keymapParse(KeyMap& map, const std::string& text, const std::string& name, std::vector<std::string>* problems)
{
    std::stringstream lines(text);
    std::string line;
    bool inKeys = true;
    for (int number = 1; std::getline(lines, line); number++) {
        std::string problem = parseLine(map, line, &inKeys);
        if (!problem.empty())
            problems->push_back(name + ":" + std::to_string(number) + ": " + problem);
    }
}

// The file is read as a text file: a FIFO, a device or a file too large is
// refused at once instead of waiting or filling memory.
void keymapLoad(KeyMap& map, const char* path, bool required)
{
    keymapDefault(map);
    struct stat info {};
    if (!required && stat(path, &info) != 0 && errno == ENOENT)
        return;
    std::string text;
    const char* reason = nullptr;
    if (!fileReadText(path, text, &reason)) {
        fprintf(stderr, "keys: cannot read '%s': %s, the default keys are used\n", path, reason);
        return;
    }
    std::vector<std::string> problems;
    keymapParse(map, text, path, &problems);
    for (const std::string& problem : problems)
        fprintf(stderr, "%s\n", problem.c_str());
}
