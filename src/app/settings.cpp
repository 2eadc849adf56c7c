// Run settings: options before the files on the launcher's command line. The
// one table below serves both the launcher's check and the plugin's reading.
#include "app/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gen/file.h"

RunSettings settings;

namespace {

using OptionSetter = bool (*)(RunSettings* out, const char* value);

// The message for a value the setter refused, saying why it is wrong (into
// a buffer of SETTINGS_ERROR_SIZE bytes); for options whose values can be
// wrong in more than one way.
using OptionExplainer = void (*)(const char* name, const char* value, char* error);

struct Option {
    const char* name;
    const char* value; // name of the value that follows the option, or none
    const char* help;
    OptionSetter set;
    OptionExplainer explain = nullptr; // none: "bad value"
};

bool setHeadless(RunSettings* out, const char*)
{
    out->headless = true;
    return true;
}

bool setUnpaced(RunSettings* out, const char*)
{
    out->unpaced = true;
    return true;
}

bool setFrames(RunSettings* out, const char* value)
{
    if (*value < '0' || *value > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long frames = strtoul(value, &end, 10);
    if (errno != 0 || *end != '\0' || frames == 0 || frames > 0xFFFFFFFFul)
        return false;
    out->frames = static_cast<uint32_t>(frames);
    return true;
}

bool setScreenshot(RunSettings* out, const char* value)
{
    if (*value == '\0')
        return false;
    out->screenshot = value;
    return true;
}

bool setCd(RunSettings* out, const char* value)
{
    if (*value == '\0')
        return false;
    out->cd = value;
    return true;
}

bool setQuiet(RunSettings* out, const char*)
{
    out->quiet = true;
    return true;
}

bool setBios(RunSettings* out, const char* value)
{
    if (*value == '\0')
        return false;
    out->bios = value;
    return true;
}

bool setVersion(RunSettings* out, const char*)
{
    out->version = true;
    return true;
}

// The file must be a readable text file now, so that a mistyped name (or a
// FIFO, a device, a huge file) ends the start.
bool setKeys(RunSettings* out, const char* value)
{
    if (*value == '\0' || fileTextProblem(value) != nullptr)
        return false;
    out->keys = value;
    return true;
}

void explainKeys(const char* name, const char* value, char* error)
{
    const char* problem = *value == '\0' ? "no file named" : fileTextProblem(value);
    snprintf(error, SETTINGS_ERROR_SIZE, "option '%s': cannot read '%s': %s", name, value,
             problem ? problem : "it cannot be read");
}

bool setScale(RunSettings* out, const char* value)
{
    if (value[0] < '1' || value[0] > '6' || value[1] != '\0')
        return false;
    out->scale = static_cast<uint32_t>(value[0] - '0');
    return true;
}

bool setFullscreen(RunSettings* out, const char*)
{
    out->fullscreen = true;
    return true;
}

bool setGdbPort(RunSettings* out, const char* value)
{
    if (*value < '0' || *value > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long port = strtoul(value, &end, 10);
    if (errno != 0 || *end != '\0' || port == 0 || port > 65535)
        return false;
    out->gdbPort = static_cast<uint16_t>(port);
    return true;
}

bool setAccurate(RunSettings* out, const char*)
{
    out->accurate = true;
    return true;
}

const Option OPTIONS[] = {
    { "--headless", nullptr, "no display window and no sound device", setHeadless },
    { "--frames", "N", "stop after N displayed fields (N > 0)", setFrames },
    { "--unpaced", nullptr, "run the machine as fast as the host allows", setUnpaced },
    { "--screenshot", "FILE.png", "when the run stops, write the last displayed picture as PNG", setScreenshot },
    { "--cd", "IMAGE", "put a disc in the drive: a .cue sheet, a .iso or a raw 2352-byte image", setCd },
    { "--quiet", nullptr, "no summary line on standard error when the run ends", setQuiet },
    { "--bios", "FILE", "boot this BIOS image instead of rom/scph1001", setBios },
    { "--version", nullptr, "print the version and end", setVersion },
    { "--keys", "FILE", "take the pad keys from FILE, not the run root's key file", setKeys, explainKeys },
    { "--scale", "N", "show the picture N times larger in the window (1-6)", setScale },
    { "--fullscreen", nullptr, "start in full screen (F11 toggles)", setFullscreen },
    { "--gdb", "PORT", "wait at the program's start for gdb on 127.0.0.1:PORT", setGdbPort },
    { "--accurate", nullptr, "the console's own drawing, sound, GTE and timing rules (slower)", setAccurate },
    { "--help", nullptr, "print this text and end (also -h)", nullptr },
};

// "-h" is the one short name: the usual spelling of "--help".
const Option* optionFind(const char* name)
{
    if (strcmp(name, "-h") == 0)
        name = "--help";
    for (const Option& option : OPTIONS)
        if (strcmp(option.name, name) == 0)
            return &option;
    return nullptr;
}

}

SettingsResult settingsParse(int count, char* const* texts, RunSettings* out, int* used, char* error)
{
    *out = RunSettings {};
    *used = 0;
    error[0] = '\0';
    int i = 0;
    while (i < count && (strncmp(texts[i], "--", 2) == 0 || strcmp(texts[i], "-h") == 0)) {
        const Option* option = optionFind(texts[i]);
        if (option && i + (option->value ? 2 : 1) > SETTINGS_MAX_TEXTS) {
            snprintf(error, SETTINGS_ERROR_SIZE, "more than %d option texts", SETTINGS_MAX_TEXTS);
            return SETTINGS_ERROR;
        }
        if (!option) {
            snprintf(error, SETTINGS_ERROR_SIZE, "unknown option '%s'", texts[i]);
            return SETTINGS_ERROR;
        }
        if (!option->set)
            return SETTINGS_HELP;
        const char* value = nullptr;
        if (option->value) {
            if (i + 1 >= count) {
                snprintf(error, SETTINGS_ERROR_SIZE, "option '%s' needs a value %s", option->name, option->value);
                return SETTINGS_ERROR;
            }
            value = texts[++i];
        }
        if (!option->set(out, value)) {
            if (option->explain)
                option->explain(option->name, value, error);
            else
                snprintf(error, SETTINGS_ERROR_SIZE, "option '%s': bad value '%s'", option->name, value);
            return SETTINGS_ERROR;
        }
        *used = ++i;
    }
    return SETTINGS_OK;
}

SettingsResult settingsLoad(int count, char* const* texts)
{
    char error[SETTINGS_ERROR_SIZE];
    int used = 0;
    if (count <= 2)
        return settingsParse(0, texts, &settings, &used, error);
    return settingsParse(count - 2, texts + 2, &settings, &used, error);
}

constexpr size_t USAGE_COLUMN = 24;

// Built once, as long as the table needs, so rows can be added freely.
const char* settingsUsage()
{
    static std::string text;
    if (!text.empty())
        return text.c_str();
    text = "usage: launcher [options] [file[@address] ...]\n\noptions:\n";
    for (const Option& option : OPTIONS) {
        std::string head = option.name;
        if (option.value)
            head += std::string(" ") + option.value;
        head.resize(std::max<size_t>(head.size(), USAGE_COLUMN), ' ');
        text += "  " + head + " " + option.help + "\n";
    }
    return text.c_str();
}
