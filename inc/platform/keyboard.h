#pragma once

// The console keyboard: a non-blocking test for a waiting key press and the
// read of that key. When standard input is a terminal it is switched to
// reading without echo and without waiting on first use, and restored when the
// program ends, the library is unloaded or a signal ends the process. When
// standard input is not a terminal no key is ever waiting from it.

constexpr int KEY_ESCAPE = 27;
// Any key that a terminal sends as an escape sequence (arrows, function keys,
// Alt with a key): consumed as one key that is not Escape.
constexpr int KEY_SEQUENCE = 0x100;

bool keyboardWaiting();
// The waiting key: its byte, KEY_ESCAPE or KEY_SEQUENCE; -1 when none waits.
int keyboardRead();

// An Escape pressed in the display window: waits like a console key.
void keyboardPostEscape();

// Takes fd as the console (standard input is taken on first use otherwise).
// True when fd is a terminal and has been switched over.
bool keyboardAttach(int fd);
// Gives the terminal back its settings and forgets the console.
void keyboardRelease();
