// What reaches the pads from the host: the key state that keeps a press
// shorter than a field, the key file's reader, and game controllers (SDL's
// virtual joysticks with a mapping set here) in both slots, plugged in and
// out while running.
#include <SDL.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/controller.h"
#include "sio/keymap.h"
#include "sio_fixture.h"
#include "support/child_process.h"
#include "support/temp_root.h"

namespace {

// The state has to remember a press apart from whether the key is down now; with the held state
// alone, a tap that ends before the next ask would be lost.
TEST(PadKeyState, APressAndReleaseBetweenTwoAsksCountsOnce)
{
    KeyState state {};
    keyStatePress(state, PLATFORM_KEY_X);
    keyStateRelease(state, PLATFORM_KEY_X);
    EXPECT_TRUE(keyStateAsk(state, PLATFORM_KEY_X)) << "pressed since the last ask";
    EXPECT_FALSE(keyStateAsk(state, PLATFORM_KEY_X)) << "the press was taken";
    keyStatePress(state, PLATFORM_KEY_ENTER);
    EXPECT_TRUE(keyStateAsk(state, PLATFORM_KEY_ENTER));
    // An ask uses up the remembered press but not the held state, so a key that stays down answers
    // yes again.
    EXPECT_TRUE(keyStateAsk(state, PLATFORM_KEY_ENTER)) << "still held";
    keyStateRelease(state, PLATFORM_KEY_ENTER);
    // The earlier asks have already taken the press, so the release shows at once.
    EXPECT_FALSE(keyStateAsk(state, PLATFORM_KEY_ENTER));
    EXPECT_FALSE(keyStateAsk(state, PLATFORM_KEY_S));
    // Codes outside the table are never down and change nothing.
    keyStatePress(state, static_cast<PlatformKey>(PLATFORM_KEY_COUNT));
    // A negative code needs a lower bound as well; a check against PLATFORM_KEY_COUNT alone would
    // let -3 through as an index.
    keyStatePress(state, static_cast<PlatformKey>(-3));
    EXPECT_FALSE(keyStateAsk(state, static_cast<PlatformKey>(PLATFORM_KEY_COUNT)));
    EXPECT_FALSE(keyStateAsk(state, static_cast<PlatformKey>(-3)));
}

// One keymap as text: the keys of each button, by name.
std::string describe(const KeyMap& map)
{
    std::string text;
    for (int button = 0; button < PAD_BUTTON_COUNT; button++) {
        text += std::string(padButtons[button].name) + "=";
        for (int i = 0; i < map.counts[button]; i++)
            text += std::string(i ? "," : "") + platformKeyName(map.keys[button][i]);
        // The space closes the entry, so a search for "Cross=K " does not match a button that has
        // further keys, such as "Cross=K,L ".
        text += " ";
    }
    return text;
}

TEST(PadKeyMap, TheDefaultsAreTheClassicLayout)
{
    // Left without an initialiser: keymapDefault has to fill in the keys and the count of each
    // button.
    KeyMap map;
    keymapDefault(map);
    EXPECT_EQ(describe(map), "Square=S Cross=X Circle=D Triangle=E R1=PageDown L1=Delete R2=PageUp L2=Insert "
                             "Up=Up Right=Right Down=Down Left=Left Select=Space Start=Return ");
}

TEST(PadKeyMap, FileLinesAsATable)
{
    // Each text is parsed on top of fresh defaults, so "Cross=X " in the second column means that
    // the line changed nothing.
    struct Case {
        const char* text;
        const char* changed;  // "Button=keys" expected in the description, or none
        const char* problem;  // the message for line 1, or none
    };
    // Case and outer blanks do not matter, and a key name may be spelled with a blank, as in Page
    // Down. A semicolon starts a comment at the front of a line but is a key after the equals
    // sign. A faulty line is dropped as a whole: with five keys where four fit, the first four are
    // not taken either. The section [settings] is known and its lines pass without a message,
    // while an unknown section is reported once, for its heading.
    const Case cases[] = {
        { "Cross = K", "Cross=K ", nullptr },
        { "  cross=k  ", "Cross=K ", nullptr },
        { "Start = Return, Keypad Enter", "Start=Return,Keypad Enter ", nullptr },
        { "L2 = Page Down", "L2=PageDown ", nullptr },
        { "Square = ;", "Square=; ", nullptr },
        { "# Cross = K", "Cross=X ", nullptr },
        { "; Cross = K", "Cross=X ", nullptr },
        { "[keys]", "Cross=X ", nullptr },
        { "", "Cross=X ", nullptr },
        { "Cross K", "Cross=X ", "keys.ini:1: no '=' (expected BUTTON = KEY[, KEY...]), line ignored" },
        { "Crosss = K", "Cross=X ", "keys.ini:1: unknown button 'Crosss', line ignored" },
        { "Cross = Kay", "Cross=X ", "keys.ini:1: unknown key 'Kay', line ignored" },
        { "Cross =", "Cross=X ", "keys.ini:1: no key after '=', line ignored" },
        { "Cross = K,", "Cross=X ", "keys.ini:1: an empty key name, line ignored" },
        { "Cross = K, L, M, N, O", "Cross=X ", "keys.ini:1: more than 4 keys, line ignored" },
        { "Cross = F12", "Cross=X ", "keys.ini:1: key 'F12' is kept by the window, line ignored" },
        { "Cross = Escape", "Cross=X ", "keys.ini:1: key 'Escape' is kept by the window, line ignored" },
        { "Cross = P", "Cross=X ", "keys.ini:1: key 'P' is kept by the window, line ignored" },
        { "[keys", "Cross=X ", "keys.ini:1: a section name without ']', line ignored" },
        { "[mouse]\nCross = K", "Cross=X ", "keys.ini:1: unknown section '[mouse]', the lines below it are ignored" },
        { "[settings]\naccurate = 1\nCross = K", "Cross=X ", nullptr },
    };
    for (const Case& c : cases) {
        KeyMap map;
        // keymapParse changes a map that is already filled, so the defaults must be in place
        // first; buttons that the text does not name keep them.
        keymapDefault(map);
        std::vector<std::string> problems;
        keymapParse(map, c.text, "keys.ini", &problems);
        EXPECT_NE(describe(map).find(c.changed), std::string::npos) << c.text << "\n" << describe(map);
        if (c.problem) {
            // An assertion that ends the test, because the next line reads the first element.
            ASSERT_EQ(problems.size(), 1u) << c.text;
            EXPECT_EQ(problems[0], c.problem);
        } else {
            EXPECT_TRUE(problems.empty()) << c.text << ": " << (problems.empty() ? "" : problems[0]);
        }
    }
}

TEST(PadKeyMap, ABadLineLeavesTheOthersInForce)
{
    KeyMap map;
    keymapDefault(map);
    std::vector<std::string> problems;
    keymapParse(map, "# my keys\r\nCross = K\r\nCircle = Nope\r\n\r\n[keys]\nUp = W\nTriangle = I, Keypad 8\n", "my.ini",
        &problems);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "my.ini:3: unknown key 'Nope', line ignored");
    std::string text = describe(map);
    for (const char* part : { "Cross=K ", "Circle=D ", "Up=W ", "Triangle=I,Keypad 8 ", "Start=Return " })
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

TEST(PadKeyMap, AMissingFileIsReportedOnlyWhenNamed)
{
    // Handed over unfilled: keymapLoad has to supply the defaults itself when there is no file to
    // read. Its last argument tells whether the user named the file, and a missing file is worth a
    // message only then.
    KeyMap loaded;
    testing::internal::CaptureStderr();
    keymapLoad(loaded, "/nonexistent/vantrel.ini", false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    keymapLoad(loaded, "/nonexistent/keys.ini", true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "keys: cannot read '/nonexistent/keys.ini': No such file or directory, the default keys are used\n");
    KeyMap defaults;
    keymapDefault(defaults);
    EXPECT_EQ(describe(loaded), describe(defaults));
}

// A key file that is a FIFO (even the run root's own, which may be missing
// without a word) or a device is refused at once with the reason, and the
// default keys stay; read in a forked copy, so that a wait or an endless read
// fails the test instead of hanging it.
TEST(PadKeyMap, AFifoOrADeviceIsRefusedAtOnce)
{
    TempRoot root;
    std::string fifo = (root.path / "vantrel.ini").string();
    // Nobody opens the other end of this FIFO, so a plain blocking open for reading would wait
    // forever.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string errors = (root.path / "stderr.txt").string();
    ChildProcess child;
    ASSERT_TRUE(child.forkRun([&] {
        // If a read hangs, SIGALRM ends the child after 60 seconds, which shows as 128 + 14 = 142.
        // The parent waits 90 seconds, so the alarm comes first.
        alarm(60);
        // The messages go to a file because the parent cannot see the child's memory; exit code 3
        // keeps a failed redirection apart from changed keys.
        if (!freopen(errors.c_str(), "w", stderr))
            return 3;
        KeyMap loaded;
        KeyMap defaults;
        keymapDefault(defaults);
        keymapLoad(loaded, fifo.c_str(), false);
        bool same = describe(loaded) == describe(defaults);
        // Reading this device never meets an end of file, so a loader that reads to the end would
        // not return.
        keymapLoad(loaded, "/dev/zero", true);
        same = same && describe(loaded) == describe(defaults);
        // Written out before the child ends, since the parent compares the whole file.
        fflush(stderr);
        return same ? 0 : 1;
    }));
    ASSERT_TRUE(child.wait(90));
    EXPECT_EQ(child.exitStatus(), 0) << "1: the keys changed; 142: the read waited";
    // The first message appears although the file was loaded as not named: silence is for a
    // missing file, not for one of the wrong kind.
    EXPECT_EQ(root.read("stderr.txt"),
              "keys: cannot read '" + fifo + "': it is a pipe, not a regular file, the default keys are used\n"
              "keys: cannot read '/dev/zero': it is a device, not a regular file, the default keys are used\n");
}

// The game controllers, as SDL's virtual joysticks: 15 buttons and 6 axes
// in SDL's own order, mapped the usual way by the test.
struct ControllerTest : SioTest {
    // The handles opened by plugIn, to be closed in TearDown. An entry that a test has unplugged
    // itself is null.
    std::vector<SDL_Joystick*> sticks;

    void SetUp() override
    {
        SioTest::SetUp();
        // A skip in SetUp leaves out the test body but not TearDown, which then finds an empty
        // list.
        if (!platformControllersStart())
            GTEST_SKIP() << "no game-controller subsystem: " << SDL_GetError();
    }

    void TearDown() override
    {
        // The joysticks are closed and detached before the controller support stops, while their
        // handles are still valid. The loop variable is a copy, so the entries themselves keep
        // their old values here.
        for (SDL_Joystick* stick : sticks)
            unplug(stick);
        platformControllersStop();
        SioTest::TearDown();
    }

    SDL_Joystick* plugIn()
    {
        // Six axes, fifteen buttons and no hats. The result is a device index, or negative on
        // failure.
        int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        char guid[64];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
        // SDL treats a joystick as a game controller when it has a mapping for its GUID, so the
        // mapping is built from the GUID of the device just attached.
        std::string mapping = std::string(guid) +
            ",Test pad,a:b0,b:b1,x:b2,y:b3,back:b4,guide:b5,start:b6,leftstick:b7,rightstick:b8,"
            "leftshoulder:b9,rightshoulder:b10,dpup:b11,dpdown:b12,dpleft:b13,dpright:b14,"
            "leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:a4,righttrigger:a5,";
        // SDL returns 1 for a new mapping and 0 for an updated one, so a second stick with the
        // same GUID is no failure.
        EXPECT_GE(SDL_GameControllerAddMapping(mapping.c_str()), 0) << SDL_GetError();
        SDL_Joystick* stick = SDL_JoystickOpen(index);
        EXPECT_NE(stick, nullptr) << SDL_GetError();
        sticks.push_back(stick);
        return stick;
    }

    // Takes the pointer by reference and sets it to null, so passing an element of sticks also
    // keeps TearDown from closing it twice.
    void unplug(SDL_Joystick*& stick)
    {
        if (!stick)
            return;
        // Read before the close, after which the handle may no longer be used.
        SDL_JoystickID id = SDL_JoystickInstanceID(stick);
        SDL_JoystickClose(stick);
        // Device indexes shift as joysticks come and go, while the instance id stays the same, so
        // the device is looked up by its id.
        for (int index = 0; index < SDL_NumJoysticks(); index++)
            if (SDL_JoystickGetDeviceInstanceID(index) == id)
                SDL_JoystickDetachVirtual(index);
        stick = nullptr;
    }

    // The two button bytes of a slot after a poll.
    static std::pair<uint8_t, uint8_t> buttons(int slot)
    {
        padPoll();
        return { sio->pads[slot]->buttons1, sio->pads[slot]->buttons2 };
    }
};

// One control of the virtual joystick and the two button bytes expected while it is held. A
// pressed button clears its bit: Cross alone turns 0xFF into 0xBF, and 0xFF in both bytes means
// nothing is down.
struct ControlCase {
    const char* name;
    int button;  // virtual joystick button, or -1
    int axis;    // virtual joystick axis when no button
    Sint16 value;
    uint8_t buttons1;
    uint8_t buttons2;
};

// The left stick gives the same bytes as the d-pad. A deflection of 8000 out of 32767 is too small
// to count, and the guide button reaches no pad button.
const ControlCase CONTROLS[] = {
    { "south", 0, 0, 0, 0xFF, 0xBF },          // Cross
    { "east", 1, 0, 0, 0xFF, 0xDF },           // Circle
    { "west", 2, 0, 0, 0xFF, 0x7F },           // Square
    { "north", 3, 0, 0, 0xFF, 0xEF },          // Triangle
    { "back", 4, 0, 0, 0xFE, 0xFF },           // Select
    { "start", 6, 0, 0, 0xF7, 0xFF },
    { "left shoulder", 9, 0, 0, 0xFF, 0xFB },  // L1
    { "right shoulder", 10, 0, 0, 0xFF, 0xF7 }, // R1
    { "d-pad up", 11, 0, 0, 0xEF, 0xFF },
    { "d-pad down", 12, 0, 0, 0xBF, 0xFF },
    { "d-pad left", 13, 0, 0, 0x7F, 0xFF },
    { "d-pad right", 14, 0, 0, 0xDF, 0xFF },
    { "left trigger", -1, 4, 32767, 0xFF, 0xFE },  // L2
    { "right trigger", -1, 5, 32767, 0xFF, 0xFD }, // R2
    { "stick left", -1, 0, -32768, 0x7F, 0xFF },
    { "stick right", -1, 0, 32767, 0xDF, 0xFF },
    { "stick up", -1, 1, -32768, 0xEF, 0xFF },
    { "stick down", -1, 1, 32767, 0xBF, 0xFF },
    { "stick a little right", -1, 0, 8000, 0xFF, 0xFF },
    { "guide", 5, 0, 0, 0xFF, 0xFF },
};

// A button number of 0 or more wins over the axis field, so the 0 in the axis column of button
// rows is not used. Letting go puts an axis back to 0.
void set(SDL_Joystick* stick, const ControlCase& c, bool on)
{
    if (c.button >= 0)
        SDL_JoystickSetVirtualButton(stick, c.button, on ? 1 : 0);
    else
        SDL_JoystickSetVirtualAxis(stick, c.axis, on ? c.value : 0);
}

TEST_F(ControllerTest, EachControlReachesThePadInItsSlot)
{
    SDL_Joystick* first = plugIn();
    SDL_Joystick* second = plugIn();
    ASSERT_TRUE(first && second);
    // This poll comes before the presence checks, so that the newly attached controllers can take
    // their slots, in the order of plugging in.
    EXPECT_EQ(buttons(0), std::make_pair(uint8_t { 0xFF }, uint8_t { 0xFF }));
    ASSERT_TRUE(platformControllerPresent(0));
    ASSERT_TRUE(platformControllerPresent(1));
    for (int slot = 0; slot < 2; slot++) {
        SDL_Joystick* stick = slot == 0 ? first : second;
        for (const ControlCase& c : CONTROLS) {
            set(stick, c, true);
            EXPECT_EQ(buttons(slot), std::make_pair(c.buttons1, c.buttons2)) << c.name << " in slot " << slot + 1;
            // Read straight from the other pad, without a further poll that could change what this
            // one left.
            EXPECT_EQ(sio->pads[1 - slot]->buttons1, 0xFF) << c.name << " leaked into the other slot";
            EXPECT_EQ(sio->pads[1 - slot]->buttons2, 0xFF) << c.name << " leaked into the other slot";
            set(stick, c, false);
            // The first poll after the release is not judged; the second must show both bytes at
            // rest.
            buttons(slot);
            EXPECT_EQ(buttons(slot), std::make_pair(uint8_t { 0xFF }, uint8_t { 0xFF })) << c.name << " released";
        }
    }
}

TEST_F(ControllerTest, APressAndReleaseBetweenTwoPollsCounts)
{
    SDL_Joystick* stick = plugIn();
    ASSERT_TRUE(stick);
    // Puts the controller in its slot before the press, so that the press is not missed for want
    // of an open device.
    buttons(0);
    SDL_JoystickSetVirtualButton(stick, 0, 1);
    // SDL passes a virtual button's state on when it updates, so without this call the press would
    // be overwritten by the release before anyone saw it.
    platformControllersUpdate();
    SDL_JoystickSetVirtualButton(stick, 0, 0);
    platformControllersUpdate();
    // The tap shows in one poll as Cross and is gone in the next.
    EXPECT_EQ(buttons(0).second, 0xBF);
    EXPECT_EQ(buttons(0).second, 0xFF);
}

TEST_F(ControllerTest, PluggedInAndOutWhileRunning)
{
    // Polls once with nothing attached, so the later arrivals really come while running.
    buttons(0);
    EXPECT_FALSE(platformControllerPresent(0));
    SDL_Joystick* first = plugIn();
    SDL_Joystick* second = plugIn();
    buttons(0);
    ASSERT_TRUE(platformControllerPresent(0));
    ASSERT_TRUE(platformControllerPresent(1));
    // Passes the list element, not the local pointer first, so the entry becomes null; first
    // itself must not be used after this.
    unplug(sticks[0]);
    buttons(0);
    EXPECT_FALSE(platformControllerPresent(0)) << "the first slot is free again";
    SDL_JoystickSetVirtualButton(second, 0, 1);
    // Slots do not close up: the second controller stays in slot index 1 while index 0 is empty.
    EXPECT_EQ(buttons(1).second, 0xBF) << "the second controller keeps its slot";
    EXPECT_EQ(sio->pads[0]->buttons2, 0xFF);
    SDL_Joystick* third = plugIn();
    buttons(0);
    EXPECT_TRUE(platformControllerPresent(0)) << "a new controller takes the free slot";
    // Button 1 is Circle, which clears 0x20 and gives 0xDF.
    SDL_JoystickSetVirtualButton(third, 1, 1);
    EXPECT_EQ(buttons(0).second, 0xDF);
    (void)first;
}

}
