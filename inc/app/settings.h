#pragma once

// Run settings given on the launcher's command line before the files. The
// launcher checks them and hands the same texts to the plugin's enter, which
// parses them again into `settings`.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RunSettings {
    bool headless;          // no window, no sound device
    bool unpaced;           // run the slices back to back
    uint32_t frames;        // stop after this many displayed fields; 0: no limit
    const char* screenshot; // PNG written from the last presentation when the run stops; none: no file
    const char* vramShot;   // PNG of the whole video memory, as the VRAM viewer shows it, when the run stops
    bool stats;             // run-stats.png in the run root when the run stops
    const char* cd;         // disc image in the drive (.cue, .iso or raw); none: the fixed image set
    bool quiet;             // no summary line on standard error when the run ends
    const char* bios;       // BIOS image used instead of rom/scph1001; none: that one
    bool version;           // "--version": print the version and end
    const char* keys;       // key file instead of the run root's vantrel.ini; none: that one
    uint32_t scale;         // the window's client view this many times the picture; 0: 1
    bool fullscreen;        // start in full screen
    uint16_t gdbPort;       // wait for a debugger on this loopback port; 0: no debugger link
    bool accurate;          // the console's drawing, sound, GTE arithmetic and timing rules instead of the fast ones
    uint64_t logLimit;      // bytes a log file may reach (LOG_LIMIT_DEFAULT unless given); 0: no limit
    uint32_t logDropped;    // the device channels not written, as bits of logChannelBit
    const char* logs;       // the logs and dumps below this directory (DIR/log, DIR/sys/log); none: the run root's
    const char* profile;    // count the program's functions from this ELF's symbols; none: no profile
    const char* card1;      // the first slot's card file; none: cards/card1.mcd in the run root
    const char* card2;      // the second slot's card file; none: no card there
    bool noCards;           // both card slots empty
    const char* loadState;  // start from this save state instead of the boot; none: boot
    uint32_t saveStateAt;   // save a state once this many fields were displayed; 0: never
    const char* saveStateFile; // where that state goes
    const char* record;     // write the run's start and pad reads to this file; none: no record
    const char* replay;     // run this record again; none: no replay
};

extern RunSettings settings;

constexpr size_t SETTINGS_ERROR_SIZE = 160;
// At most this many option texts (options and their values) are taken.
constexpr int SETTINGS_MAX_TEXTS = 64;

enum SettingsResult : int {
    SETTINGS_OK = 0,
    SETTINGS_HELP = 1,  // "--help" or "-h" was given: print settingsUsage and end
    SETTINGS_ERROR = 2, // error holds the message
};

// Reads the options at the start of texts into out (cleared first): "--name
// value", "--name=value", or "-h". used is the number of texts taken as
// options; the files follow them. Texts are not copied: out points into them.
SettingsResult settingsParse(int count, char* const* texts, RunSettings* out, int* used, char* error);

// The launcher's command line in the order settingsParse takes it: the
// options, each with the value that follows it, then the files, each group
// in its own order. Options may come anywhere before a "--", which is left
// out; every text after it is a file. arranged has room for count texts;
// total receives how many it holds, the answer is how many are options.
int settingsArrange(int count, char* const* texts, char** arranged, int* total);

// The plugin's side: reads the texts that enter receives after its two paths
// into `settings`. The launcher has checked them already.
SettingsResult settingsLoad(int count, char* const* texts);

// The [settings] section of a settings file's text (the key file: the run
// root's vantrel.ini, or the file "--keys" names) into out. Its one key,
// "accurate = 1" (or 0), turns the console's rules on; the command line's
// "--accurate" turns them on whatever the file says. Each line it cannot use
// is a problem "name:line: ...", the line ignored.
void settingsParseFile(const std::string& text, const std::string& name, RunSettings* out,
                       std::vector<std::string>* problems);
// The same over the file at path, the problems on standard error; a file
// that cannot be read says nothing (the key map reports a missing "--keys").
void settingsReadFile(const char* path, RunSettings* out);

// The usage text of the launcher's options.
const char* settingsUsage();
