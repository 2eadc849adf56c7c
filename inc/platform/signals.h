#pragma once

// SIGINT, SIGTERM and SIGHUP as requests to end the run: the first one is only
// noted, for the run loop to see at its next slice and end the run as Escape
// does; a second one while that runs ends the process at once with status
// 128 + the signal number. Each deliverable catches them while it runs; the
// plugin's catch sits on top of the launcher's and hands a noted signal down
// when it is released.

// Installs the handlers, keeping the ones in place before; a signal that is
// ignored stays ignored.
void platformSignalsCatch();
// Puts the earlier handlers back; a signal noted meanwhile is raised again so
// that they see it too.
void platformSignalsRelease();
// The signal noted since the catch, 0 when none. Cheap enough for every slice.
int platformSignalCaught();
