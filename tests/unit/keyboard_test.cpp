// The console keyboard against a pseudo-terminal (posix_openpt, so that no
// extra library is needed): the test writes to the
// master side what a user's terminal would send and reads keys on the slave.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/keyboard.h"
#include "support/child_process.h"

namespace {

// Gives every test its own pseudo-terminal, with the keyboard code attached to the slave side and
// the test typing on the master side. A test attaches first, then sends bytes and collects the
// decoded keys, or looks at the slave's mode flags to see whether the terminal was switched and
// put back. Teardown releases the keyboard even if the test already did or never attached.
class KeyboardTest : public ::testing::Test {
protected:
    int master = -1;
    int slave = -1;

    void SetUp() override
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        // The slave side can be opened only after the master has been granted and unlocked.
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
    }

    void TearDown() override
    {
        // Comes before the closes, because restoring the mode needs the slave to be open.
        keyboardRelease();
        close(master);
        close(slave);
    }

    // Call this only after keyboardAttach: in line mode the slave does not become readable until a
    // line end arrives, and the poll below would time out.
    void send(const char* bytes)
    {
        ASSERT_EQ(write(master, bytes, strlen(bytes)), static_cast<ssize_t>(strlen(bytes)));
        tcdrain(master);
        // The line discipline passes the bytes on asynchronously; wait until
        // the slave can read them.
        pollfd entry { slave, POLLIN, 0 };
        ASSERT_EQ(poll(&entry, 1, static_cast<int>(WAIT_LIMIT_SECONDS * 1000)), 1);
    }

    std::vector<int> readAll()
    {
        std::vector<int> keys;
        while (keyboardWaiting())
            keys.push_back(keyboardRead());
        return keys;
    }

    tcflag_t localFlags()
    {
        termios mode {};
        // Not an ASSERT, since those can be used only in functions that return void.
        EXPECT_EQ(tcgetattr(slave, &mode), 0);
        return mode.c_lflag;
    }
};

TEST_F(KeyboardTest, TerminalIsSwitchedAndRestored)
{
    // Shows that the terminal starts in line mode, so the switch below is a real change.
    ASSERT_TRUE(localFlags() & ICANON);
    ASSERT_TRUE(keyboardAttach(slave));
    EXPECT_EQ(localFlags() & (ICANON | ECHO), 0u);
    keyboardRelease();
    EXPECT_EQ(localFlags() & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
}

TEST_F(KeyboardTest, NothingWaitingReturnsAtOnce)
{
    ASSERT_TRUE(keyboardAttach(slave));
    EXPECT_FALSE(keyboardWaiting());
    EXPECT_EQ(keyboardRead(), -1);
}

TEST_F(KeyboardTest, KeysAreNotEchoed)
{
    ASSERT_TRUE(keyboardAttach(slave));
    send("x");
    EXPECT_EQ(readAll(), std::vector<int> { 'x' });
    pollfd entry { master, POLLIN, 0 };
    // With echo on, the line discipline would have sent the x back to the master; 50 ms is the
    // time allowed for it to appear.
    EXPECT_EQ(poll(&entry, 1, 50), 0) << "the key came back on the terminal";
}

struct KeyCase {
    const char* name;
    const char* bytes;
    std::vector<int> keys;
};

// An Escape with nothing usable after it is a key of its own, while a sequence of any length
// becomes one KEY_SEQUENCE. All rows share one attached keyboard, so a byte left over from one row
// would show up in the next.
TEST_F(KeyboardTest, EscapeAloneAndInSequences)
{
    // The literal for Alt and a letter is split because "a" is a hex digit and would otherwise
    // become part of the \x escape.
    const KeyCase cases[] = {
        { "lone Escape", "\x1b", { KEY_ESCAPE } },
        { "arrow up", "\x1b[A", { KEY_SEQUENCE } },
        { "F1 (SS3)", "\x1bOP", { KEY_SEQUENCE } },
        { "F5 with parameter", "\x1b[15~", { KEY_SEQUENCE } },
        { "shifted arrow", "\x1b[1;2C", { KEY_SEQUENCE } },
        { "Alt and a letter", "\x1b" "a", { KEY_SEQUENCE } },
        { "two Escapes", "\x1b\x1b", { KEY_ESCAPE, KEY_ESCAPE } },
        { "arrow between letters", "a\x1b[Bb", { 'a', KEY_SEQUENCE, 'b' } },
        { "Escape after an arrow", "\x1b[D\x1b", { KEY_SEQUENCE, KEY_ESCAPE } },
    };
    ASSERT_TRUE(keyboardAttach(slave));
    for (const KeyCase& c : cases) {
        send(c.bytes);
        EXPECT_EQ(readAll(), c.keys) << c.name;
    }
}

TEST_F(KeyboardTest, WindowEscapeWaitsWithoutTerminal)
{
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // A byte really is waiting in the pipe, so the check below proves that such input is ignored,
    // not just empty.
    ASSERT_EQ(write(pipeFds[1], "\x1b", 1), 1);
    EXPECT_FALSE(keyboardAttach(pipeFds[0]));
    EXPECT_FALSE(keyboardWaiting()) << "input that is not a terminal never has a key";
    // A posted Escape needs no terminal and is delivered exactly once.
    keyboardPostEscape();
    EXPECT_TRUE(keyboardWaiting());
    EXPECT_EQ(keyboardRead(), KEY_ESCAPE);
    EXPECT_FALSE(keyboardWaiting());
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST_F(KeyboardTest, SignalRestoresTerminal)
{
    ChildProcess child;
    ASSERT_TRUE(child.forkRun([&] {
        if (!keyboardAttach(slave))
            return 3;
        // The child has to restore the terminal and still die from the signal; status 5 would mean
        // that it survived. The mode belongs to the terminal and not to the process, so the parent
        // can check it afterwards.
        raise(SIGTERM);
        return 5;
    }));
    ASSERT_TRUE(child.wait());
    ASSERT_TRUE(child.killedBySignal()) << "exit status " << child.exitStatus();
    EXPECT_EQ(child.exitStatus(), 128 + SIGTERM);
    EXPECT_EQ(localFlags() & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
}

TEST_F(KeyboardTest, ExitRestoresTerminal)
{
    ChildProcess child;
    ASSERT_TRUE(child.forkRun([&]() -> int {
        if (!keyboardAttach(slave))
            return 3;
        // Leaves without calling keyboardRelease, so the restoring has to happen as part of normal
        // process exit.
        exit(0);
    }));
    ASSERT_TRUE(child.wait());
    ASSERT_FALSE(child.killedBySignal());
    EXPECT_EQ(child.exitStatus(), 0);
    EXPECT_EQ(localFlags() & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
}

}
