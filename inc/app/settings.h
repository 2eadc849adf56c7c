#pragma once

#include <cstddef>
#include <cstdint>

// Run settings given on the launcher's command line before the files. The
// launcher checks them and hands the same texts to the plugin's enter, which
// parses them again into `settings`.
struct RunSettings {
    bool headless;          // no window, no sound device
    bool unpaced;           // run the slices back to back
    uint32_t frames;        // stop after this many displayed fields; 0: no limit
    const char* screenshot; // PNG written from the last presentation when the run stops; none: no file
    const char* cd;         // disc image in the drive (.cue, .iso or raw); none: the fixed image set
    bool quiet;             // no summary line on standard error when the run ends
    const char* bios;       // BIOS image used instead of rom/scph1001; none: that one
    bool version;           // "--version": print the version and end
    const char* keys;       // key file instead of the run root's vantrel.ini; none: that one
    uint32_t scale;         // the window's client view this many times the picture; 0: 1
    bool fullscreen;        // start in full screen
    uint16_t gdbPort;       // wait for a debugger on this loopback port; 0: no debugger link
    bool accurate;          // the console's drawing, sound, GTE arithmetic and timing rules instead of the fast ones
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

// The usage text of the launcher's options.
const char* settingsUsage();
