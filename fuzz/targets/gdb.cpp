// The debugger link: the input is what a debugger sends on an attached
// connection, which then closes its sending side; the machine runs whatever
// the packets ask for in short slices. A paused machine waits for the
// debugger, so the closed side is what lets every run end: the link must
// answer or refuse each packet, then detach, without crashing or hanging.
#include <sys/socket.h>
#include <unistd.h>

#include "app/cpu-core.h"
#include "app/memmap.h"
#include "app/stop.h"
#include "fuzz_machine.h"
#include "gdb/api.h"

namespace {

constexpr uint32_t PROGRAM = 0x80010000;
// A loop that counts in t0 and stores it, for steps, breakpoints and watches.
constexpr uint32_t LOOP[] = { 0x25080001, 0xAC080100, 0x1000FFFD, 0x00000000 };
constexpr int SLICE = 20000;
constexpr int MOST_ROUNDS = 64;

void drain(int peer)
{
    char buffer[65536];
    while (read(peer, buffer, sizeof buffer) > 0) {
    }
}

}

FUZZ_TARGET(gdb)
{
    FuzzMachine machine;
    memcpy(mapPointer(PROGRAM), LOOP, sizeof LOOP);
    cpu->pc = PROGRAM;
    int pair[2];
    FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair) == 0, "no socket pair");
    gdbCreate();
    gdbAttach(pair[0]);
    FUZZ_CHECK(size == 0 || write(pair[1], data, size) == static_cast<ssize_t>(size), "the input did not fit");
    shutdown(pair[1], SHUT_WR);
    uint32_t ended = 0;
    for (int round = 0; round < MOST_ROUNDS && !ended; round++) {
        ended = gdbRunSlice(SLICE);
        drain(pair[1]);
    }
    gdbDestroy(ended ? ended : STOP_ESCAPE);
    close(pair[1]);
}
