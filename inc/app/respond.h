#pragma once

// The host's requests to end the run, answered within a few milliseconds of
// host time even inside long work (a run slice, a long GPU list): an end
// signal, Escape on the console or in the window, the window's own events
// (its close ends the process). Cheap enough to call often: it looks at the
// clock and does the rest only every RESPOND_INTERVAL_MS.

constexpr unsigned RESPOND_INTERVAL_MS = 10;

// Ends the run (a machine stop: STOP_SIGNAL or STOP_ESCAPE) when asked to.
void respondCheck();
