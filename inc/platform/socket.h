#pragma once

// Stream sockets for the debugger link: a listener on the loopback address
// only, non-blocking connections, and a wait on several of them. Sockets are
// plain descriptors; -1 is none.

#include <cstddef>
#include <cstdint>

constexpr int SOCKET_NONE = -1;

// Listens on 127.0.0.1:port; SOCKET_NONE when the port cannot be taken.
// SOCKET_NONE on failure, with errno telling why.
int platformSocketListen(uint16_t port);
// The next waiting connection, non-blocking; SOCKET_NONE when none waits.
int platformSocketAccept(int listener);
void platformSocketClose(int socket);

// Waits up to timeoutMs (0: just looks) until one of the count sockets can be
// read; ready[i] tells which. False when none became ready.
bool platformSocketWait(const int* sockets, bool* ready, int count, int timeoutMs);

enum : int {
    SOCKET_WOULD_BLOCK = -1, // nothing to read now
    SOCKET_CLOSED = -2,      // the peer closed the connection or it failed
};
// Reads what is there, up to size bytes, without waiting: the byte count or
// one of the two codes above.
int platformSocketRead(int socket, uint8_t* buffer, size_t size);
// Writes all bytes, waiting at most timeoutMs each time the connection is
// full; false when it failed or stayed full. Never raises SIGPIPE.
bool platformSocketWrite(int socket, const uint8_t* bytes, size_t size, int timeoutMs);
