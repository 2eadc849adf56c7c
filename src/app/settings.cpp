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
#include <vector>

#include "gen/file.h"
#include "gen/log.h"

RunSettings settings;

namespace {

using OptionSetter = bool (*)(RunSettings* out, const char* value);

// The message for a value the setter refused, saying why it is wrong (into
// a buffer of SETTINGS_ERROR_SIZE bytes); for options whose values can be
// wrong in more than one way.
using OptionExplainer = void (*)(const char* name, const char* value, char* error);

// One row of the option table. A null value marks a switch that takes no value, and its setter is
// then called with a null pointer. A null set makes settingsParse return SETTINGS_HELP.
struct Option {
    const char* name;
    const char* value; // name of the value that follows the option, or none
    const char* help; // none: the list of the log channels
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

// Takes a decimal number from 1 to 4294967295 and nothing after it, so "10x" is refused.
bool setFrames(RunSettings* out, const char* value)
{
    // strtoul itself would accept leading spaces and a sign, and turn "-1" into a huge number, so
    // the first character must be a digit.
    if (*value < '0' || *value > '9')
        return false;
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good value.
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

// The file must be a readable text file now, so that a mistyped name (or a
// FIFO, a device, a huge file) ends the start.
bool setKeys(RunSettings* out, const char* value)
{
    if (*value == '\0' || fileTextProblem(value) != nullptr)
        return false;
    out->keys = value;
    return true;
}

// The setter returns only a bool, so the file is examined again to find the reason. It may have
// become readable in the meantime, and the last text covers that case.
void explainKeys(const char* name, const char* value, char* error)
{
    const char* problem = *value == '\0' ? "no file named" : fileTextProblem(value);
    snprintf(error, SETTINGS_ERROR_SIZE, "option '%s': cannot read '%s': %s", name, value,
             problem ? problem : "it cannot be read");
}

bool setScale(RunSettings* out, const char* value)
{
    // An empty value fails at the first comparison, so value[1] is read only when there is a first
    // character. "12" fails because a second character follows.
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

// The same strict parse as in setFrames, with the range of a TCP port: 1 to 65535.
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
    // The suffix becomes a shift, so "512K" is 512 << 10 = 524288 bytes. Any other character
    // leaves the shift at 0 and is refused below, as end still points at it.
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
    // Steps over the suffix, so that the test for the end of the text also refuses "1KB".
    if (shift)
        end++;
    // The last test keeps the shift from losing high bits: with G, a size may be at most the
    // largest 64-bit value shifted right by 30. Without a suffix it cannot fail.
    if (errno != 0 || *end != '\0' || size > (~0ull >> shift))
        return false;
    out->logLimit = size << shift;
    return true;
}

// This and setLogList both assign the whole mask, so of --no-logs and --log the later one on the
// command line decides.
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
        // minus is 0 or 1 and is used as a number here, to skip the leading "-" and shorten the
        // length to match. A bit of 0 means that no channel has the name.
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
    // With at least one plain name, every channel not named is dropped; with only "-" names, just
    // those are. Since removed is added last, "gpu,-gpu" drops gpu as well.
    out->logDropped = (named ? ~kept : 0) | removed;
    return true;
}

// Built from the channel table, so a channel added there shows up in the help without a change
// here. The --log row has a null help to ask for this text.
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

bool setLoadState(RunSettings* out, const char* value)
{
    if (*value == '\0')
        return false;
    out->loadState = value;
    return true;
}

// FIELD:FILE, FIELD a field count above 0.
bool setSaveStateAt(RunSettings* out, const char* value)
{
    // As in setFrames, a sign or a space before the number is refused.
    if (*value < '0' || *value > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long field = strtoul(value, &end, 10);
    // The number must end right at a colon with something after it. "600:a:b" gives field 600 and
    // the file "a:b", since only the first colon separates.
    if (errno != 0 || *end != ':' || end[1] == '\0' || field == 0 || field > 0xFFFFFFFFul)
        return false;
    out->saveStateAt = static_cast<uint32_t>(field);
    out->saveStateFile = end + 1;
    return true;
}

bool setRecord(RunSettings* out, const char* value)
{
    if (*value == '\0')
        return false;
    out->record = value;
    return true;
}

bool setReplay(RunSettings* out, const char* value)
{
    if (*value == '\0')
        return false;
    out->replay = value;
    return true;
}

// The order here is the order in the help, and optionNear also settles ties by it. Each name must
// begin with "--", because optionNear skips two characters without looking. A new option needs
// only its setter and a row.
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
    { "--keys", "FILE", "take the pad keys from FILE, not the run root's key file", setKeys, explainKeys },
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
    { "--load-state", "FILE", "start from a saved state instead of booting (the files named are not loaded)",
      setLoadState },
    { "--save-state-at", "FIELD:FILE", "save the machine's state to FILE once FIELD fields were displayed",
      setSaveStateAt },
    { "--record", "FILE", "write the run's starting state and every pad change to FILE for --replay", setRecord },
    { "--replay", "FILE", "run a --record file again with its pad inputs; a run that leaves it is reported",
      setReplay },
    { "--help", nullptr, "print this text and end (also -h)", nullptr },
};

// A text that is an option: "--name", "--name=value" or a short "-x" (of
// which only -h is taken). A lone "-" is a file name.
bool isOptionText(const char* text) { return text[0] == '-' && text[1] != '\0'; }

// The length of the option's name in a text: up to its "=" in a long form.
size_t nameLength(const char* text)
{
    // Only a long form is cut at "=": "--frames=10" gives 8, the length of "--frames", while
    // "-x=1" counts whole. Without "=", the result is the index of the terminating zero, which the
    // callers rely on when they test text[length].
    const char* equals = strncmp(text, "--", 2) == 0 ? strchr(text, '=') : nullptr;
    return equals ? static_cast<size_t>(equals - text) : strlen(text);
}

// The option a text names (its first length bytes). "-h" is the one short
// name: the usual spelling of "--help".
const Option* optionFind(const char* text, size_t length)
{
    if (length == 2 && strncmp(text, "-h", 2) == 0)
        return optionFind("--help", 6);
    // The lengths are compared first, because the text may go on with "=value" and because "--log"
    // must not be taken for "--logs".
    for (const Option& option : OPTIONS)
        if (strlen(option.name) == length && strncmp(option.name, text, length) == 0)
            return &option;
    return nullptr;
}

// Edits (insertions, deletions, replacements) from one word to another.
size_t editDistance(const std::string& from, const std::string& to)
{
    // One row of the distance table is enough. Before each pass, row[j] is the distance from the
    // letters of from handled so far to the first j letters of to; at first none are handled, so
    // it takes j insertions.
    std::vector<size_t> row(to.size() + 1);
    for (size_t j = 0; j <= to.size(); j++)
        row[j] = j;
    for (size_t i = 1; i <= from.size(); i++) {
        // Keeps the previous row's value at j - 1, which the loop below overwrites before it is
        // needed.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= to.size(); j++) {
            size_t above = row[j];
            // The three choices are to delete a letter, to insert one, or to replace one, which is
            // free when the letters agree. Two swapped neighbours cost 2, so "sclae" is 2 away
            // from "scale".
            row[j] = std::min({ row[j] + 1, row[j - 1] + 1, diagonal + (from[i - 1] == to[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return row[to.size()];
}

// The option a mistyped name most likely meant: the only one it begins, else
// the nearest within two edits (and no more than half its letters); none
// when nothing is near.
const Option* optionNear(const std::string& typed)
{
    // Drops all leading dashes, so "-frames" is compared as "frames" and finds "--frames". A text
    // of dashes alone leaves an empty word, which would otherwise begin every option.
    std::string word = typed.substr(typed.find_first_not_of('-') == std::string::npos ? typed.size()
                                                                                       : typed.find_first_not_of('-'));
    if (word.empty())
        return nullptr;
    const Option* begun = nullptr;
    int begins = 0;
    const Option* nearest = nullptr;
    // One more than the largest distance accepted, so the comparison below lets in only 0 to 2.
    size_t best = 3;
    for (const Option& option : OPTIONS) {
        std::string name = option.name + 2;
        if (name.compare(0, word.size(), word) == 0) {
            begun = &option;
            begins++;
        }
        size_t distance = editDistance(word, name);
        // The strict comparison keeps the earlier row on a tie: "card" begins both card1 and
        // card2, is 1 away from each, and so suggests --card1.
        if (distance < best) {
            best = distance;
            nearest = &option;
        }
    }
    if (begins == 1)
        return begun;
    // Keeps short words from matching almost anything: "fames" is 1 away from "frames" and 2 <= 5
    // holds, but a word of three letters that is 2 away gets no hint.
    return best * 2 <= word.size() ? nearest : nullptr;
}

void unknownOption(const char* text, size_t length, char* error)
{
    // Long texts are cut to 40 characters, so that the hint and the pointer to --help still have
    // room in the message.
    std::string typed(text, std::min<size_t>(length, 40));
    bool shortForm = text[1] != '-';
    const Option* near = optionNear(typed);
    std::string hint = near ? std::string("; did you mean '") + near->name + "'?" : "";
    snprintf(error, SETTINGS_ERROR_SIZE, "unknown option '%s'%s%s (--help lists the options)", typed.c_str(),
             shortForm ? ", the only short option is -h" : "", hint.c_str());
}

}

// Sorts the texts into options with their values first and files after them, each group in its
// given order. "a.exe --frames 10 b.exe" becomes "--frames 10 a.exe b.exe", with 2 returned and a
// total of 4. The caller must give arranged room for count texts. The "--" itself is dropped, so a
// file called "-x" may follow the options, and only the returned count tells where the files
// begin.
int settingsArrange(int count, char* const* texts, char** arranged, int* total)
{
    int options = 0;
    std::vector<char*> files;
    bool filesOnly = false;
    for (int i = 0; i < count; i++) {
        char* text = texts[i];
        if (!filesOnly && strcmp(text, "--") == 0) {
            filesOnly = true;
        } else if (filesOnly || !isOptionText(text)) {
            files.push_back(text);
        } else {
            arranged[options++] = text;
            size_t length = nameLength(text);
            const Option* option = optionFind(text, length);
            // The next text belongs to the option whatever it looks like, and settingsParse takes
            // it by the same rule; the two must agree, or a value would end up among the files. An
            // unknown option or a missing value is passed on as it stands, for settingsParse to
            // report.
            if (option && option->value && text[length] != '=' && i + 1 < count)
                arranged[options++] = texts[++i];
        }
    }
    std::copy(files.begin(), files.end(), arranged + options);
    *total = options + static_cast<int>(files.size());
    return options;
}

// Reads options from the front until the first text that is not one. out starts from the defaults
// each time, so nothing from an earlier call or from the settings file survives it. used counts
// the texts of the options fully taken, values included, and on an error stays at the count before
// the bad option. error must hold SETTINGS_ERROR_SIZE bytes.
SettingsResult settingsParse(int count, char* const* texts, RunSettings* out, int* used, char* error)
{
    *out = RunSettings {};
    out->logLimit = LOG_LIMIT_DEFAULT;
    *used = 0;
    error[0] = '\0';
    int i = 0;
    while (i < count && isOptionText(texts[i])) {
        const char* text = texts[i];
        size_t length = nameLength(text);
        bool joined = text[length] == '=';
        const Option* option = optionFind(text, length);
        bool separate = option && option->value && !joined;
        // A separate value counts as a text of its own: "--frames 10" needs two, "--frames=10"
        // one.
        if (option && i + (separate ? 2 : 1) > SETTINGS_MAX_TEXTS) {
            snprintf(error, SETTINGS_ERROR_SIZE, "more than %d option texts", SETTINGS_MAX_TEXTS);
            return SETTINGS_ERROR;
        }
        if (!option) {
            unknownOption(text, length, error);
            return SETTINGS_ERROR;
        }
        // This comes before the test for a missing setter, so "--help=x" is an error and does not
        // ask for the help.
        if (joined && !option->value) {
            snprintf(error, SETTINGS_ERROR_SIZE, "option '%s' takes no value", option->name);
            return SETTINGS_ERROR;
        }
        // Help ends the parse at once: options before it are already set, and those after it are
        // not checked.
        if (!option->set)
            return SETTINGS_HELP;
        const char* value = nullptr;
        if (joined) {
            // "--cd=" gives an empty text here, not a null pointer, and it is left to the setter
            // to refuse it.
            value = text + length + 1;
        } else if (option->value) {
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

// The first two texts are not options and are skipped. With nothing after them, a parse of no
// texts still puts the defaults into settings. The message is dropped, and the caller gets only
// the result.
SettingsResult settingsLoad(int count, char* const* texts)
{
    char error[SETTINGS_ERROR_SIZE];
    int used = 0;
    if (count <= 2)
        return settingsParse(0, texts, &settings, &used, error);
    return settingsParse(count - 2, texts + 2, &settings, &used, error);
}

namespace {

// The carriage return is among the characters cut, because getline leaves it at the end of each
// line of a file with CRLF line ends.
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
    // The first "=" separates, so any later one belongs to the value and makes it a bad one.
    size_t equals = line.find('=');
    if (equals == std::string::npos)
        return "no '=' (expected NAME = VALUE)";
    std::string name = trimmed(line.substr(0, equals));
    std::string value = trimmed(line.substr(equals + 1));
    if (strcasecmp(name.c_str(), "accurate") != 0)
        return "unknown setting '" + name + "'";
    if (value != "0" && value != "1")
        return "setting 'accurate': bad value '" + value + "' (expected 0 or 1)";
    // The file can turn this on but not off: "accurate = 0" changes nothing after --accurate, nor
    // after an earlier "accurate = 1". For this to work the command line must be parsed first, as
    // settingsParse resets the settings.
    out->accurate = out->accurate || value == "1";
    return "";
}

} // namespace

// Takes only the lines in a [settings] section; those before the first header or under another one
// are passed over without a message. A bad line adds a text to problems, and the reading goes on
// with the next line.
void settingsParseFile(const std::string& text, const std::string& name, RunSettings* out,
                       std::vector<std::string>* problems)
{
    std::stringstream lines(text);
    std::string raw;
    bool inSettings = false;
    // number counts blank lines and comments too, so that the messages give the line as an editor
    // shows it.
    for (int number = 1; std::getline(lines, raw); number++) {
        std::string line = trimmed(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        // Every header ends the section before it. Case and inner spaces do not matter, so "[
        // Settings ]" counts. A lone "[" fails the test for the closing bracket first, which keeps
        // the length given to substr from going below zero.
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

// A missing file is no problem (the settings are optional); one that is not
// a regular text file of at most 1 MiB is named and left unread.
void settingsReadFile(const char* path, RunSettings* out)
{
    if (access(path, F_OK) != 0)
        return;
    std::string text;
    const char* reason = nullptr;
    if (!fileReadText(path, text, &reason)) {
        fprintf(stderr, "settings: cannot read '%s': %s\n", path, reason ? reason : "unknown reason");
        return;
    }
    // Problems are printed but do not stop the run; the good lines have already taken effect.
    std::vector<std::string> problems;
    settingsParseFile(text, path, out, &problems);
    for (const std::string& problem : problems)
        fprintf(stderr, "%s\n", problem.c_str());
}

// The least width of the left column. A longer head is not cut but pushes its own text to the
// right: "--save-state-at FIELD:FILE" has 26 characters, so its text starts 2 further on.
constexpr size_t USAGE_COLUMN = 24;

namespace {

struct UsageRow {
    const char* head;
    const char* text;
};

const UsageRow FILE_FORMS[] = {
    { "FILE", "a PS-X EXE" },
    { "FILE@ADDRESS", "a raw image at a hexadecimal address in RAM or the scratchpad" },
};

// Text for the help only. A key changed here does not change what the window does, so the two have
// to be kept in step by hand.
const UsageRow WINDOW_KEYS[] = {
    { "Escape", "stop the run (also in the terminal)" },
    { "F11", "full screen on or off" },
    { "F12", "write the picture shown as shot-NNNN.png in the run root" },
    { "P, Pause", "pause; Period runs one more field while paused" },
    { "arrows", "the pad's D-pad; X D S E: Cross Circle Square Triangle" },
    { "Enter, Space", "Start, Select; Delete Page Down Insert Page Up: L1 R1 L2 R2" },
};

// Also only printed: the statuses themselves are not set from this table.
const UsageRow EXIT_STATUSES[] = {
    { "0", "the run ended as asked (frame limit, Escape, window closed, gdb kill); --help, --version" },
    { "N", "the program ended with exit(N) or by returning N from main (its low 8 bits)" },
    { "1", "a guest fault or a state the machine does not handle; a screenshot not written" },
    { "2", "a bad option; a file, the BIOS or a log directory that cannot be used; the gdb port taken" },
    { "128+N", "signal N ended the run" },
};

const UsageRow RUN_ROOT_FILES[] = {
    { "rom/scph1001", "the BIOS (--bios names another); rom/libps is loaded before the files" },
    { "vantrel.ini", "the pad's keys (--keys names another)" },
    { "disc/", "the disc image set used without --cd" },
    { "log/, sys/log/ps1/", "the host's and the machine's logs; sys/log/ps1/data/ the dumps" },
};

void usageSection(std::string& text, const char* title, const UsageRow* rows, size_t count)
{
    text += std::string("\n") + title + ":\n";
    for (size_t i = 0; i < count; i++) {
        std::string head = rows[i].head;
        // The maximum makes resize only ever pad with spaces, since a smaller size would cut the
        // head.
        head.resize(std::max<size_t>(head.size(), USAGE_COLUMN), ' ');
        text += "  " + head + " " + rows[i].text + "\n";
    }
}

}

// Built once, as long as the table needs, so rows can be added freely.
const char* settingsUsage()
{
    // The text is static and is not changed once built, so the pointer returned stays valid for
    // later use and the caller must not free it.
    static std::string text;
    if (!text.empty())
        return text.c_str();
    text = "usage: launcher [options] [file[@address] ...]\n\n"
           "Options may come anywhere before a \"--\" (every text after it is a file), as\n"
           "--frames 10 or --frames=10.\n\noptions:\n";
    for (const Option& option : OPTIONS) {
        std::string head = option.name;
        if (option.value)
            head += std::string(" ") + option.value;
        head.resize(std::max<size_t>(head.size(), USAGE_COLUMN), ' ');
        // The two choices have different types, so the plain help becomes a std::string here as
        // well.
        text += "  " + head + " " + (option.help ? option.help : logListHelp()) + "\n";
    }
    usageSection(text, "files", FILE_FORMS, std::size(FILE_FORMS));
    usageSection(text, "keys in the window", WINDOW_KEYS, std::size(WINDOW_KEYS));
    usageSection(text, "exit status", EXIT_STATUSES, std::size(EXIT_STATUSES));
    usageSection(text, "in the run root", RUN_ROOT_FILES, std::size(RUN_ROOT_FILES));
    return text.c_str();
}
