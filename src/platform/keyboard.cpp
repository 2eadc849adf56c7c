// The console keyboard on a POSIX terminal: non-canonical mode without echo
// and with reads that return at once, so the emulation thread can look for a
// key at every vertical blank without stopping.
#include "platform/keyboard.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Signals after which the terminal must not stay in the console's mode. The
// handler restores it and lets the signal take its previous course.
constexpr int FATAL_SIGNALS[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL };
constexpr int FATAL_COUNT = sizeof FATAL_SIGNALS / sizeof FATAL_SIGNALS[0];
// Bytes of an escape sequence that may still be in transit after its Escape.
constexpr int SEQUENCE_GRACE_MS = 10;
constexpr int BUFFER_SIZE = 64;

struct Console {
    bool attached;
    bool terminal;
    int fd;
    termios saved;
    termios active;
    unsigned char buffer[BUFFER_SIZE];
    int head;
    int tail;
    int postedEscapes;
    struct sigaction previous[FATAL_COUNT];
    struct sigaction previousStop;
    struct sigaction previousCont;

    ~Console() { keyboardRelease(); }
};

Console console;

void restorePrevious(int signal)
{
    for (int i = 0; i < FATAL_COUNT; i++)
        if (FATAL_SIGNALS[i] == signal)
            sigaction(signal, &console.previous[i], nullptr);
}

void onFatalSignal(int signal)
{
    tcsetattr(console.fd, TCSANOW, &console.saved);
    restorePrevious(signal);
    raise(signal);
}

void onStopSignal(int)
{
    tcsetattr(console.fd, TCSANOW, &console.saved);
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
}

void onContinue(int)
{
    tcsetattr(console.fd, TCSANOW, &console.active);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigaction(SIGTSTP, &action, nullptr);
}

void installHandlers()
{
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    for (int i = 0; i < FATAL_COUNT; i++)
        sigaction(FATAL_SIGNALS[i], &action, &console.previous[i]);
    action.sa_handler = onStopSignal;
    sigaction(SIGTSTP, &action, &console.previousStop);
    action.sa_handler = onContinue;
    sigaction(SIGCONT, &action, &console.previousCont);
}

void removeHandlers()
{
    for (int i = 0; i < FATAL_COUNT; i++)
        sigaction(FATAL_SIGNALS[i], &console.previous[i], nullptr);
    sigaction(SIGTSTP, &console.previousStop, nullptr);
    sigaction(SIGCONT, &console.previousCont, nullptr);
}

void attachOnce()
{
    if (!console.attached)
        keyboardAttach(STDIN_FILENO);
}

// Moves what the terminal has ready into the buffer; never waits. The poll
// keeps it so when a signal handler has given the terminal its own reading
// mode back while the run goes on to its end.
void fill()
{
    if (console.head == console.tail)
        console.head = console.tail = 0;
    if (console.tail == BUFFER_SIZE)
        return;
    pollfd entry { console.fd, POLLIN, 0 };
    if (poll(&entry, 1, 0) <= 0)
        return;
    ssize_t got = read(console.fd, console.buffer + console.tail, BUFFER_SIZE - console.tail);
    if (got > 0)
        console.tail += static_cast<int>(got);
}

bool buffered() { return console.head < console.tail; }

// The next byte of a sequence, waiting a moment for one that is in transit;
// -1 when none comes.
int sequenceByte()
{
    if (!buffered()) {
        pollfd entry { console.fd, POLLIN, 0 };
        if (poll(&entry, 1, SEQUENCE_GRACE_MS) > 0)
            fill();
    }
    return buffered() ? console.buffer[console.head] : -1;
}

// After "Escape [": parameter and intermediate bytes up to the final byte.
void skipControlSequence()
{
    for (int c = sequenceByte(); c >= 0; c = sequenceByte()) {
        console.head++;
        if (c >= 0x40 && c <= 0x7E)
            return;
    }
}

// The key that starts with an Escape byte already taken.
int readEscape()
{
    int c = sequenceByte();
    if (c < 0 || c == KEY_ESCAPE)
        return KEY_ESCAPE;
    console.head++;
    if (c == '[')
        skipControlSequence();
    else if (c == 'O' && sequenceByte() >= 0)
        console.head++;
    return KEY_SEQUENCE;
}

}

bool keyboardAttach(int fd)
{
    keyboardRelease();
    console.attached = true;
    console.fd = fd;
    if (!isatty(fd) || tcgetattr(fd, &console.saved) != 0)
        return false;
    console.active = console.saved;
    console.active.c_lflag &= ~(ICANON | ECHO);
    console.active.c_cc[VMIN] = 0;
    console.active.c_cc[VTIME] = 0;
    installHandlers();
    if (tcsetattr(fd, TCSANOW, &console.active) != 0) {
        removeHandlers();
        return false;
    }
    console.terminal = true;
    return true;
}

void keyboardRelease()
{
    if (console.terminal) {
        tcsetattr(console.fd, TCSANOW, &console.saved);
        removeHandlers();
    }
    console.terminal = false;
    console.attached = false;
    console.head = console.tail = 0;
}

void keyboardPostEscape() { console.postedEscapes++; }

bool keyboardWaiting()
{
    if (console.postedEscapes > 0)
        return true;
    attachOnce();
    if (!console.terminal)
        return false;
    fill();
    return buffered();
}

int keyboardRead()
{
    if (console.postedEscapes > 0) {
        console.postedEscapes--;
        return KEY_ESCAPE;
    }
    attachOnce();
    if (!console.terminal)
        return -1;
    if (!buffered())
        fill();
    if (!buffered())
        return -1;
    int c = console.buffer[console.head++];
    return c == KEY_ESCAPE ? readEscape() : c;
}
