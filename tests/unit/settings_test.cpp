// Run settings: the option parser and the launcher's handling of bad options.
#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "app/settings.h"
#include "gen/log.h"
#include "support/child_process.h"

namespace {

// One command line and what parsing it must give. used is the number of leading texts taken as
// options: a file text ends the parse, and on an error or a help option it is the index of the
// option that stopped it.
struct ParseCase {
    std::vector<const char*> texts;
    SettingsResult result;
    int used;
    bool headless;
    bool unpaced;
    uint32_t frames;
    const char* screenshot;
};

// The cases hold the limits of each option. 4294967295 is the largest frame count and one more is
// an error instead of wrapping to 0; 0 itself is refused, being the value frames has when the
// option is not given. --frame is not taken as short for --frames, and --help ends the parse
// before the unknown option behind it is looked at.
TEST(SettingsParse, Cases)
{
    const ParseCase cases[] = {
        { {}, SETTINGS_OK, 0, false, false, 0, nullptr },
        { { "game.exe" }, SETTINGS_OK, 0, false, false, 0, nullptr },
        { { "--headless", "game.exe" }, SETTINGS_OK, 1, true, false, 0, nullptr },
        { { "--unpaced", "--frames", "12", "a", "b" }, SETTINGS_OK, 3, false, true, 12, nullptr },
        { { "--screenshot", "out.png", "--headless" }, SETTINGS_OK, 3, true, false, 0, "out.png" },
        { { "game.exe", "--headless" }, SETTINGS_OK, 0, false, false, 0, nullptr },
        { { "--frames", "4294967295" }, SETTINGS_OK, 2, false, false, 0xFFFFFFFFu, nullptr },
        { { "--help", "--bogus" }, SETTINGS_HELP, 0, false, false, 0, nullptr },
        { { "--bogus" }, SETTINGS_ERROR, 0, false, false, 0, nullptr },
        { { "--headless", "--frame", "3" }, SETTINGS_ERROR, 1, true, false, 0, nullptr },
        { { "--frames" }, SETTINGS_ERROR, 0, false, false, 0, nullptr },
        { { "--frames", "0" }, SETTINGS_ERROR, 0, false, false, 0, nullptr },
        { { "--frames", "-3" }, SETTINGS_ERROR, 0, false, false, 0, nullptr },
        { { "--frames", "12x" }, SETTINGS_ERROR, 0, false, false, 0, nullptr },
        { { "--frames", "4294967296" }, SETTINGS_ERROR, 0, false, false, 0, nullptr },
        { { "--screenshot" }, SETTINGS_ERROR, 0, false, false, 0, nullptr },
        { { "--screenshot", "" }, SETTINGS_ERROR, 0, false, false, 0, nullptr },
    };
    for (const ParseCase& c : cases) {
        std::string shown;
        for (const char* text : c.texts)
            shown += std::string(" ") + text;
        // Every field stale, so that the parse is seen to clear what it does not set.
        RunSettings out;
        memset(static_cast<void*>(&out), 0xA5, sizeof out);
        int used = -1;
        // Filled beforehand so that a parse without an error is seen to empty the message.
        char error[SETTINGS_ERROR_SIZE] = "stale";
        // The vector holds const char*, while the parser takes texts in the form main gets them,
        // hence the cast. The first case passes a count of 0, where data() may be null.
        SettingsResult result = settingsParse(static_cast<int>(c.texts.size()), const_cast<char* const*>(c.texts.data()), &out, &used, error);
        EXPECT_EQ(result, c.result) << shown;
        EXPECT_EQ(used, c.used) << shown;
        // The message is filled for SETTINGS_ERROR and for nothing else; a request for help leaves
        // it empty.
        EXPECT_EQ(error[0] != '\0', c.result == SETTINGS_ERROR) << shown << ": " << error;
        // After an error the fields are not compared, so the values in those rows say nothing
        // about what out holds. After SETTINGS_HELP they are compared.
        if (c.result == SETTINGS_ERROR)
            continue;
        EXPECT_EQ(out.headless, c.headless) << shown;
        EXPECT_EQ(out.unpaced, c.unpaced) << shown;
        EXPECT_EQ(out.frames, c.frames) << shown;
        if (c.screenshot)
            EXPECT_STREQ(out.screenshot, c.screenshot) << shown;
        else
            EXPECT_EQ(out.screenshot, nullptr) << shown;
    }
}

// -h acts like --help and keeps what was set before it: with --quiet in front, used is 1 and quiet
// is true. --version is an ordinary option with result SETTINGS_OK and a flag for the caller to
// act on. A lone "-" counts as a file text, so nothing is used and there is no error.
TEST(SettingsParse, QuietBiosVersionAndShortHelp)
{
    struct Case {
        std::vector<const char*> texts;
        SettingsResult result;
        int used;
        bool quiet;
        const char* bios;
        bool version;
    } cases[] = {
        { { "--quiet", "a.exe" }, SETTINGS_OK, 1, true, nullptr, false },
        { { "--bios", "rom/mine", "a.exe" }, SETTINGS_OK, 2, false, "rom/mine", false },
        { { "--version" }, SETTINGS_OK, 1, false, nullptr, true },
        { { "-h" }, SETTINGS_HELP, 0, false, nullptr, false },
        { { "--quiet", "-h", "--bogus" }, SETTINGS_HELP, 1, true, nullptr, false },
        { { "--bios" }, SETTINGS_ERROR, 0, false, nullptr, false },
        { { "--bios", "" }, SETTINGS_ERROR, 0, false, nullptr, false },
        { { "-x" }, SETTINGS_ERROR, 0, false, nullptr, false },
        { { "-" }, SETTINGS_OK, 0, false, nullptr, false },
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const char* text : c.texts)
            shown += std::string(" ") + text;
        // Not initialised here, so the comparisons below depend on settingsParse filling in the
        // fields, for SETTINGS_HELP as well as SETTINGS_OK.
        RunSettings out;
        int used = -1;
        char error[SETTINGS_ERROR_SIZE];
        SettingsResult result = settingsParse(static_cast<int>(c.texts.size()), const_cast<char* const*>(c.texts.data()), &out, &used, error);
        EXPECT_EQ(result, c.result) << shown;
        EXPECT_EQ(used, c.used) << shown;
        if (c.result == SETTINGS_ERROR)
            continue;
        EXPECT_EQ(out.quiet, c.quiet) << shown;
        EXPECT_EQ(out.version, c.version) << shown;
        if (c.bios)
            EXPECT_STREQ(out.bios, c.bios) << shown;
        else
            EXPECT_EQ(out.bios, nullptr) << shown;
    }
}

// The same option may be repeated without harm, so the two calls differ by their count alone:
// SETTINGS_MAX_TEXTS texts are all used, and one more is refused.
TEST(SettingsParse, TooManyTextsIsAnError)
{
    std::vector<const char*> texts(SETTINGS_MAX_TEXTS + 1, "--headless");
    RunSettings out;
    int used = 0;
    char error[SETTINGS_ERROR_SIZE];
    EXPECT_EQ(settingsParse(SETTINGS_MAX_TEXTS, const_cast<char* const*>(texts.data()), &out, &used, error), SETTINGS_OK);
    EXPECT_EQ(used, SETTINGS_MAX_TEXTS);
    EXPECT_EQ(settingsParse(SETTINGS_MAX_TEXTS + 1, const_cast<char* const*>(texts.data()), &out, &used, error), SETTINGS_ERROR);
}

// The command line as people type it: options anywhere before "--", in
// either form, through settingsArrange and settingsParse as the launcher
// takes them. files: the file texts in order, joined by spaces.
TEST(SettingsParse, OptionFormsAsATable)
{
    // The rows show what ends up among the files: everything after "--" even if it looks like an
    // option, the lone "-", but not "--" itself. A wrong name gets a suggestion when a similar
    // option exists, as --hedless does and --zzzzzz does not, and the suggestion leaves out the
    // value given with "=".
    struct Case {
        std::vector<const char*> texts;
        SettingsResult result;
        std::string files;
        uint32_t frames;
        bool headless;
        std::string error; // a part of the message
    } cases[] = {
        { { "a.exe", "--headless" }, SETTINGS_OK, "a.exe", 0, true, "" },
        { { "--frames=12", "a.exe", "--headless", "b.bin@80010000" }, SETTINGS_OK, "a.exe b.bin@80010000", 12, true, "" },
        { { "a.exe", "--frames", "7" }, SETTINGS_OK, "a.exe", 7, false, "" },
        { { "--frames", "7", "--", "--headless", "-h" }, SETTINGS_OK, "--headless -h", 7, false, "" },
        { { "a.exe", "--", "b.exe" }, SETTINGS_OK, "a.exe b.exe", 0, false, "" },
        { { "-", "--headless" }, SETTINGS_OK, "-", 0, true, "" },
        { { "a.exe", "-h" }, SETTINGS_HELP, "", 0, false, "" },
        { { "a.exe", "--help" }, SETTINGS_HELP, "", 0, false, "" },
        { { "--frames=" }, SETTINGS_ERROR, "", 0, false, "option '--frames': bad value ''" },
        { { "--frames=0x10" }, SETTINGS_ERROR, "", 0, false, "option '--frames': bad value '0x10'" },
        { { "--headless=yes" }, SETTINGS_ERROR, "", 0, false, "option '--headless' takes no value" },
        { { "a.exe", "--frames" }, SETTINGS_ERROR, "", 0, false, "option '--frames' needs a value N" },
        { { "--hedless", "a.exe" }, SETTINGS_ERROR, "", 0, false,
          "unknown option '--hedless'; did you mean '--headless'? (--help lists the options)" },
        { { "a.exe", "--frams=3" }, SETTINGS_ERROR, "", 0, false, "did you mean '--frames'?" },
        { { "-q" }, SETTINGS_ERROR, "", 0, false,
          "unknown option '-q', the only short option is -h; did you mean '--quiet'? (--help lists the options)" },
        { { "-x" }, SETTINGS_ERROR, "", 0, false, "unknown option '-x', the only short option is -h (--help" },
        { { "--zzzzzz" }, SETTINGS_ERROR, "", 0, false, "unknown option '--zzzzzz' (--help lists the options)" },
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const char* text : c.texts)
            shown += std::string(" ") + text;
        // One place for each text is enough, as arranging moves texts and adds none.
        std::vector<char*> arranged(c.texts.size());
        int total = -1;
        // Brings the options and their values to the front and the files behind them, each in
        // their order. The answer is the length of the option part, and total is where the files
        // end.
        int options = settingsArrange(static_cast<int>(c.texts.size()), const_cast<char* const*>(c.texts.data()),
                                      arranged.data(), &total);
        RunSettings out;
        int used = -1;
        char error[SETTINGS_ERROR_SIZE] = "";
        EXPECT_EQ(settingsParse(options, arranged.data(), &out, &used, error), c.result) << shown << ": " << error;
        // An empty expected text is found in every string, so this check matters just for the rows
        // that name a message.
        EXPECT_NE(std::string(error).find(c.error), std::string::npos) << shown << ": " << error;
        if (c.result != SETTINGS_OK)
            continue;
        // The parse must take the whole option part; stopping earlier would mean that a file or a
        // stray value had been sorted in among the options.
        EXPECT_EQ(used, options) << shown;
        std::string files;
        for (int i = options; i < total; i++)
            files += (files.empty() ? "" : " ") + std::string(arranged[i]);
        EXPECT_EQ(files, c.files) << shown;
        EXPECT_EQ(out.frames, c.frames) << shown;
        EXPECT_EQ(out.headless, c.headless) << shown;
    }
}

// --help names every option, the file forms, the window's keys, the exit
// statuses and the run root's files.
TEST(SettingsUsage, ListsEverything)
{
    std::string usage = settingsUsage();
    // The line breaks around the headings make sure that they stand on lines of their own and are
    // not matched inside a sentence.
    for (const char* part : { "--headless", "--frames N", "--unpaced", "--screenshot FILE.png", "--cd IMAGE", "--quiet",
                              "--bios FILE", "--version", "--keys FILE", "--scale N", "--fullscreen", "--gdb PORT",
                              "--accurate", "--help", "--frames=10", "\"--\"", "\nfiles:\n", "FILE@ADDRESS",
                              "\nkeys in the window:\n", "Escape", "F11", "F12", "Pause", "\nexit status:\n",
                              "128+N", "\nin the run root:\n", "rom/scph1001", "vantrel.ini" })
        EXPECT_NE(usage.find(part), std::string::npos) << part << "\n" << usage;
}

// The first two texts are paths and not options, so parsing starts at the third; the count
// includes both paths.
TEST(SettingsLoad, ReadsTextsAfterThePaths)
{
    const char* texts[] = { "/x/sys/vantrel", "/x", "--unpaced", "--frames", "7" };
    ASSERT_EQ(settingsLoad(5, const_cast<char* const*>(texts)), SETTINGS_OK);
    EXPECT_TRUE(settings.unpaced);
    EXPECT_EQ(settings.frames, 7u);
    // With the paths alone, the second load must put the global settings back to their defaults
    // instead of keeping the values of the first.
    ASSERT_EQ(settingsLoad(2, const_cast<char* const*>(texts)), SETTINGS_OK);
    EXPECT_FALSE(settings.unpaced);
    EXPECT_EQ(settings.frames, 0u);
}

// Status -1 stands both for a launcher that could not be started, with no output, and for one that
// did not end, with the output it gave until then.
struct LaunchResult {
    int status;
    std::string output;
};

// Runs the built launcher with the arguments (separated by spaces); its exit
// status (-1 when it did not end) and its output and errors together.
LaunchResult launch(const std::string& arguments)
{
    ChildProcess launcher;
    ChildProcess::Options options;
    options.out = "";
    options.errToOut = true;
    LaunchResult run { -1, "" };
    if (!launcher.start(std::string(RUN_ROOT) + "/launcher", words(arguments), options))
        return run;
    // The answer of wait is kept before stop is called, so that a launcher which had to be stopped
    // is reported as -1 and not with whatever status the stopping left.
    bool ended = launcher.wait();
    launcher.stop();
    run.status = ended ? launcher.exitStatus() : -1;
    run.output = launcher.output();
    return run;
}

// The argument strings are split at spaces, so "--frames zero" is an option with a bad value and
// "--headless --screenshot" a good option followed by one without its value. Status 2 and the
// "launcher: " prefix show that the launcher itself refused them.
TEST(SettingsLauncher, BadOptionsEndWithTwoBeforeLoading)
{
    const char* bad[] = { "--bogus", "--frames", "--frames zero", "--headless --screenshot" };
    for (const char* arguments : bad) {
        LaunchResult run = launch(arguments);
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_NE(run.output.find("launcher: "), std::string::npos) << arguments << "\n" << run.output;
        // The name must not turn up anywhere in the output, so the messages for these options must
        // not mention it either.
        EXPECT_EQ(run.output.find("vantrel"), std::string::npos) << "the plugin was loaded for " << arguments;
    }
}

TEST(SettingsLauncher, HelpPrintsUsage)
{
    LaunchResult run = launch("--help");
    EXPECT_EQ(run.status, 0);
    for (const char* option : { "--headless", "--frames N", "--unpaced", "--screenshot FILE.png", "--help" })
        EXPECT_NE(run.output.find(option), std::string::npos) << option;
    // Looks for the path with its directory, as the usage text itself names vantrel.ini and the
    // bare name would always be found.
    EXPECT_EQ(run.output.find("sys/vantrel"), std::string::npos) << "the plugin was loaded";
}

}

TEST(SettingsParse, CdTakesTheImagePath)
{
    // Each row needs at least one text, since the first one labels a failure.
    struct Case {
        std::vector<const char*> texts;
        SettingsResult result;
        const char* cd;
    } cases[] = {
        { { "--cd", "disc.cue", "a.exe" }, SETTINGS_OK, "disc.cue" },
        { { "--headless", "--cd", "x.iso" }, SETTINGS_OK, "x.iso" },
        { { "--headless" }, SETTINGS_OK, nullptr },
        { { "--cd" }, SETTINGS_ERROR, nullptr },
        { { "--cd", "" }, SETTINGS_ERROR, nullptr },
    };
    for (const Case& c : cases) {
        RunSettings out {};
        int used = 0;
        char error[SETTINGS_ERROR_SIZE];
        EXPECT_EQ(settingsParse(static_cast<int>(c.texts.size()), const_cast<char* const*>(c.texts.data()), &out, &used,
                                error),
                  c.result)
            << c.texts[0];
        if (c.result == SETTINGS_OK) {
            // A null path is compared as an empty string because std::string cannot be made from a
            // null pointer.
            EXPECT_EQ(out.cd ? std::string(out.cd) : "", c.cd ? c.cd : "");
        }
    }
    EXPECT_NE(std::string(settingsUsage()).find("--cd IMAGE"), std::string::npos);
}

// The [settings] section of the settings file: its one key, the lines it
// cannot use named and skipped, the other sections left to their readers.
TEST(SettingsFile, AccurateKey)
{
    // text is the content of the file, not its path. problems holds the full messages in the order
    // of the lines.
    struct FileCase {
        const char* text;
        bool commandLine; // --accurate given
        bool accurate;
        std::vector<std::string> problems;
    };
    const FileCase cases[] = {
        { "", false, false, {} },
        { "[settings]\naccurate = 1\n", false, true, {} },
        { "[Settings]\r\n  ACCURATE=1  \r\n", false, true, {} },
        { "[settings]\naccurate = 0\n", false, false, {} },
        { "[settings]\naccurate = 0\n", true, true, {} },
        { "accurate = 1\n[keys]\naccurate = 1\n", false, false, {} },
        { "[keys]\nCross = X\n[settings]\n# comment\naccurate = 1\n", false, true, {} },
        { "[settings]\naccurate = yes\nspeed = 2\nnothing\n", false, false,
          { "vantrel.ini:2: setting 'accurate': bad value 'yes' (expected 0 or 1), line ignored",
            "vantrel.ini:3: unknown setting 'speed', line ignored",
            "vantrel.ini:4: no '=' (expected NAME = VALUE), line ignored" } },
        { "[settings]\naccurate = 1\n[keys]\naccurate = 0\n", false, true, {} },
    };
    for (const FileCase& c : cases) {
        RunSettings out {};
        // The option is applied before the file is read, as its result has to survive: the file
        // can turn accurate on, but its 0 does not turn off what the command line asked for.
        out.accurate = c.commandLine;
        std::vector<std::string> problems;
        // The name is needed for the messages, which begin with it and the line number.
        settingsParseFile(c.text, "vantrel.ini", &out, &problems);
        EXPECT_EQ(out.accurate, c.accurate) << c.text;
        EXPECT_EQ(problems, c.problems) << c.text;
    }
}

namespace {

// Joins the bits of the named channels with OR, so order and repeats make no difference. With ~ in
// front it gives the mask for "drop everything but these".
uint32_t channelBits(std::initializer_list<const char*> names)
{
    uint32_t bits = 0;
    for (const char* name : names)
        bits |= logChannelBit(name, strlen(name));
    return bits;
}

// A limit is a number with an optional K, M or G in either case, each a power of 1024: 64K is
// 65536. 0 is accepted, and without the option the limit is 2^30. 1KB fails on the letter too
// many, and 99999999999G fails because about 1.07e20 does not fit into 64 bits.
TEST(SettingsParse, LogLimitAndChannels)
{
    // A set bit in dropped means that the channel is not logged. A list that begins with a plain
    // name starts from everything dropped and takes names back in; one that begins with "-" starts
    // from nothing dropped. Items are applied in order, so "gpu,-gpu" ends with all channels
    // dropped. Empty items and a bare "-" are errors.
    struct Case {
        std::vector<const char*> texts;
        SettingsResult result;
        uint64_t limit;
        uint32_t dropped;
    } cases[] = {
        { {}, SETTINGS_OK, 1ull << 30, 0 },
        { { "--log-limit", "0" }, SETTINGS_OK, 0, 0 },
        { { "--log-limit", "4096" }, SETTINGS_OK, 4096, 0 },
        { { "--log-limit", "64K" }, SETTINGS_OK, 64ull << 10, 0 },
        { { "--log-limit", "512m" }, SETTINGS_OK, 512ull << 20, 0 },
        { { "--log-limit", "3G" }, SETTINGS_OK, 3ull << 30, 0 },
        { { "--log-limit", "" }, SETTINGS_ERROR, 0, 0 },
        { { "--log-limit", "12Q" }, SETTINGS_ERROR, 0, 0 },
        { { "--log-limit", "-1" }, SETTINGS_ERROR, 0, 0 },
        { { "--log-limit", "1KB" }, SETTINGS_ERROR, 0, 0 },
        { { "--log-limit", "99999999999G" }, SETTINGS_ERROR, 0, 0 },
        { { "--no-logs" }, SETTINGS_OK, 1ull << 30, LOG_CHANNELS_ALL },
        { { "--log", "gpu,cdu" }, SETTINGS_OK, 1ull << 30, ~channelBits({ "gpu", "cdu" }) },
        { { "--log", "-gte,-dma" }, SETTINGS_OK, 1ull << 30, channelBits({ "gte", "dma" }) },
        { { "--log", "gpu,-gpu" }, SETTINGS_OK, 1ull << 30, LOG_CHANNELS_ALL },
        { { "--log", "tty" }, SETTINGS_OK, 1ull << 30, ~channelBits({ "tty" }) },
        { { "--log", "gpu,bogus" }, SETTINGS_ERROR, 0, 0 },
        { { "--log", "gpu,,cdu" }, SETTINGS_ERROR, 0, 0 },
        { { "--log", "" }, SETTINGS_ERROR, 0, 0 },
        { { "--log", "-" }, SETTINGS_ERROR, 0, 0 },
        { { "--log" }, SETTINGS_ERROR, 0, 0 },
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const char* text : c.texts)
            shown += std::string(" ") + text;
        RunSettings out {};
        int used = 0;
        char error[SETTINGS_ERROR_SIZE];
        EXPECT_EQ(settingsParse(static_cast<int>(c.texts.size()), const_cast<char* const*>(c.texts.data()), &out, &used,
                                error),
                  c.result)
            << shown;
        // Rows that expect an error carry 0 for limit and dropped just to fill the columns; they
        // are not compared.
        if (c.result != SETTINGS_OK)
            continue;
        EXPECT_EQ(out.logLimit, c.limit) << shown;
        EXPECT_EQ(out.logDropped, c.dropped) << shown;
    }
    // Goes through the channel table itself, so a channel added there without a mention in the
    // usage text fails here.
    for (int i = 0; i < LOG_CHANNEL_COUNT; i++)
        EXPECT_NE(std::string(settingsUsage()).find(LOG_CHANNELS[i].name), std::string::npos) << LOG_CHANNELS[i].name;
}

}
