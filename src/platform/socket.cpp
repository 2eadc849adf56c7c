// Stream sockets over POSIX: the loopback listener and the connections of the
// debugger link, all non-blocking so that the machine never waits on a peer.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int LISTEN_BACKLOG = 4;

bool setNonBlocking(int socket)
{
    // The current flags are read first so that adding O_NONBLOCK keeps the others.
    int flags = fcntl(socket, F_GETFL);
    return flags >= 0 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

}

int platformSocketListen(uint16_t port)
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return SOCKET_NONE;
    int on = 1;
    // Lets a new run bind the port while connections of an earlier one linger in TIME_WAIT.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, LISTEN_BACKLOG) != 0 || !setNonBlocking(listener)) {
        // close may overwrite errno; the caller is to find the reason of the step that failed.
        int reason = errno;
        close(listener);
        errno = reason;
        return SOCKET_NONE;
    }
    return listener;
}

int platformSocketAccept(int listener)
{
    // On Linux a connection does not inherit the listener's non-blocking mode, so it is asked for
    // here.
    int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0)
        return SOCKET_NONE;
    // Packets are small and answered one by one: send each at once.
    int on = 1;
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return connection;
}

void platformSocketClose(int socket)
{
    if (socket != SOCKET_NONE)
        close(socket);
}

bool platformSocketWait(const int* sockets, bool* ready, int count, int timeoutMs)
{
    constexpr int MAX_WAIT = 8;
    pollfd polls[MAX_WAIT];
    int used = count < MAX_WAIT ? count : MAX_WAIT;
    for (int i = 0; i < used; i++)
        polls[i] = { sockets[i], POLLIN, 0 };
    int result = poll(polls, static_cast<nfds_t>(used), timeoutMs);
    // Fills all of ready, also after a timeout or an error. With a count of 10, entries 8 and 9
    // are not polled and come out false. A hangup sets revents too, so the next read gets to
    // report it.
    for (int i = 0; i < count; i++)
        ready[i] = result > 0 && i < used && sockets[i] != SOCKET_NONE && polls[i].revents != 0;
    return result > 0;
}

int platformSocketRead(int socket, uint8_t* buffer, size_t size)
{
    for (;;) {
        ssize_t n = recv(socket, buffer, size, 0);
        if (n > 0)
            return static_cast<int>(n);
        if (n == 0)
            return SOCKET_CLOSED;
        if (errno == EINTR)
            continue;
        // Nothing to read yet leaves the connection open; other errors count as its end.
        return errno == EAGAIN || errno == EWOULDBLOCK ? SOCKET_WOULD_BLOCK : SOCKET_CLOSED;
    }
}

bool platformSocketWrite(int socket, const uint8_t* bytes, size_t size, int timeoutMs)
{
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE; this way send
        // just fails.
        ssize_t n = send(socket, bytes, size, MSG_NOSIGNAL);
        if (n > 0) {
            // send may take only a part: if 60 of 100 bytes go, the next round sends the other 40.
            bytes += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd out = { socket, POLLOUT, 0 };
            // The timeout bounds each wait for room, not the whole write, and some bytes may
            // already be sent when it expires.
            if (poll(&out, 1, timeoutMs) <= 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}
