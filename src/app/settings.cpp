// Run settings: options before the files on the launcher's command line. The
// one table below serves both the launcher's check and the plugin's reading.
#include "app/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "gen/log.h"

RunSettings settings;

namespace {

using OptionSetter = bool (*)(RunSettings* out, const char* value);

struct Option {
    const char* name;
    const char* value; // name of the value that follows the option, or none
    const char* help; // none: the list of the log channels
    OptionSetter set;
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

bool setVramShot(RunSettings* out, const char* value)
{
    if (*value == '\0')
        return false;
    out->vramShot = value;
    return true;
}

bool setStats(RunSettings* out, const char*)
{
    out->stats = true;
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

// The file must be readable now, so that a mistyped name ends the start.
bool setKeys(RunSettings* out, const char* value)
{
    if (*value == '\0' || access(value, R_OK) != 0)
        return false;
    out->keys = value;
    return true;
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

bool setLogs(RunSettings* out, const char* value)
{
    if (*value == '\0')
        return false;
    out->logs = value;
    return true;
}

bool setProfile(RunSettings* out, const char* value)
{
    if (*value == '\0')
        return false;
    out->profile = value;
    return true;
}

bool setAccurate(RunSettings* out, const char*)
{
    out->accurate = true;
    return true;
}

// A size in bytes, or with K, M or G for KiB, MiB and GiB; "0" is no limit.
bool setLogLimit(RunSettings* out, const char* value)
{
    if (*value < '0' || *value > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long size = strtoull(value, &end, 10);
    int shift = 0;
    switch (*end) {
    case 'K':
    case 'k':
        shift = 10;
        break;
    case 'M':
    case 'm':
        shift = 20;
        break;
    case 'G':
    case 'g':
        shift = 30;
        break;
    default:
        break;
    }
    if (shift)
        end++;
    if (errno != 0 || *end != '\0' || size > (~0ull >> shift))
        return false;
    out->logLimit = size << shift;
    return true;
}

bool setNoLogs(RunSettings* out, const char*)
{
    out->logDropped = LOG_CHANNELS_ALL;
    return true;
}

// "gpu,cdu" keeps only the channels named, "-gte,-dma" drops those and keeps
// the others; every name must be a channel's.
bool setLogList(RunSettings* out, const char* value)
{
    uint32_t kept = 0;
    uint32_t removed = 0;
    bool named = false;
    for (const char* at = value;;) {
        const char* end = strchr(at, ',');
        size_t length = end ? static_cast<size_t>(end - at) : strlen(at);
        bool minus = length > 0 && *at == '-';
        uint32_t bit = logChannelBit(at + minus, length - minus);
        if (bit == 0)
            return false;
        if (minus) {
            removed |= bit;
        } else {
            kept |= bit;
            named = true;
        }
        if (!end)
            break;
        at = end + 1;
    }
    out->logDropped = (named ? ~kept : 0) | removed;
    return true;
}

std::string logListHelp()
{
    std::string text = "keep only the logs named, or drop those named with -, e.g. gpu,cdu or -gte,-dma (";
    for (int i = 0; i < LOG_CHANNEL_COUNT; i++)
        text += std::string(i ? " " : "") + LOG_CHANNELS[i].name;
    return text + ")";
}

bool setCard1(RunSettings* out, const char* value)
{
    if (*value == '\0')
        return false;
    out->card1 = value;
    return true;
}

bool setCard2(RunSettings* out, const char* value)
{
    if (*value == '\0')
        return false;
    out->card2 = value;
    return true;
}

bool setNoCards(RunSettings* out, const char*)
{
    out->noCards = true;
    return true;
}

const Option OPTIONS[] = {
    { "--headless", nullptr, "no display window and no sound device", setHeadless },
    { "--frames", "N", "stop after N displayed fields (N > 0)", setFrames },
    { "--unpaced", nullptr, "run the machine as fast as the host allows", setUnpaced },
    { "--screenshot", "FILE.png", "when the run stops, write the last displayed picture as PNG", setScreenshot },
    { "--vram-shot", "FILE.png", "when the run stops, write all of video memory as PNG (the VRAM viewer's picture)",
      setVramShot },
    { "--stats", nullptr, "when the run stops, plot host time and instructions per field in run-stats.png", setStats },
    { "--cd", "IMAGE", "put a disc in the drive: a .cue sheet, a .iso or a raw 2352-byte image", setCd },
    { "--quiet", nullptr, "none of the emulator's own lines on standard error (the program's output stays)", setQuiet },
    { "--bios", "FILE", "boot this BIOS image instead of rom/scph1001", setBios },
    { "--version", nullptr, "print the version and end", setVersion },
    { "--keys", "FILE", "take the pad keys from FILE, not the run root's key file", setKeys },
    { "--scale", "N", "show the picture N times larger in the window (1-6)", setScale },
    { "--fullscreen", nullptr, "start in full screen (F11 toggles)", setFullscreen },
    { "--gdb", "PORT", "wait at the program's start for gdb on 127.0.0.1:PORT", setGdbPort },
    { "--profile", "PROGRAM.elf", "count the program's functions; profile.txt and profile.folded at the end", setProfile },
    { "--accurate", nullptr, "the console's own drawing, sound, GTE and timing rules (slower)", setAccurate },
    { "--log-limit", "SIZE", "cut each log file at SIZE bytes (K, M, G suffixes; 0: no limit; default 1G)",
      setLogLimit },
    { "--logs", "DIR", "write the logs and dumps below DIR (DIR/log, DIR/sys/log) instead of the run root", setLogs },
    { "--no-logs", nullptr, "write none of the device logs (the stop report and dumps still)", setNoLogs },
    { "--log", "LIST", nullptr, setLogList },
    { "--card1", "FILE", "the memory card in slot 1 (created formatted when missing)", setCard1 },
    { "--card2", "FILE", "the memory card in slot 2 (created formatted when missing)", setCard2 },
    { "--no-cards", nullptr, "no memory card in either slot", setNoCards },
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
    out->logLimit = LOG_LIMIT_DEFAULT;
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

namespace {

std::string trimmed(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// One line of the [settings] section; an empty text when it is good.
std::string settingsFileLine(const std::string& line, RunSettings* out)
{
    size_t equals = line.find('=');
    if (equals == std::string::npos)
        return "no '=' (expected NAME = VALUE)";
    std::string name = trimmed(line.substr(0, equals));
    std::string value = trimmed(line.substr(equals + 1));
    if (strcasecmp(name.c_str(), "accurate") != 0)
        return "unknown setting '" + name + "'";
    if (value != "0" && value != "1")
        return "setting 'accurate': bad value '" + value + "' (expected 0 or 1)";
    out->accurate = out->accurate || value == "1";
    return "";
}

} // namespace

void settingsParseFile(const std::string& text, const std::string& name, RunSettings* out,
                       std::vector<std::string>* problems)
{
    std::stringstream lines(text);
    std::string raw;
    bool inSettings = false;
    for (int number = 1; std::getline(lines, raw); number++) {
        std::string line = trimmed(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line.front() == '[') {
            // The key map reports malformed and unknown section names.
            inSettings = line.back() == ']' && strcasecmp(trimmed(line.substr(1, line.size() - 2)).c_str(), "settings") == 0;
            continue;
        }
        if (!inSettings)
            continue;
        std::string problem = settingsFileLine(line, out);
        if (!problem.empty())
            problems->push_back(name + ":" + std::to_string(number) + ": " + problem + ", line ignored");
    }
}

void settingsReadFile(const char* path, RunSettings* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> problems;
    settingsParseFile(text.str(), path, out, &problems);
    for (const std::string& problem : problems)
        fprintf(stderr, "%s\n", problem.c_str());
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
        text += "  " + head + " " + (option.help ? option.help : logListHelp()) + "\n";
    }
    return text.c_str();
}
