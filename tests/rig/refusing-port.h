#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rig
{
// A loopback port of the test's own that refuses every connection except while it listens
// (listen() to stopListening()), held all along: a port closed to be refused could be taken
// meanwhile by a server of a test running beside this one. One socket only holds the port; a
// second, bound beside it, listens. Nobody answers: takeConnection() closes one unanswered.
class RefusingPort
{
public:
    RefusingPort()
    {
        // A free port is found without sharing (a port bound to 0 for sharing may be one another
        // sharing socket has), then held for sharing with the listener only.
        for (int attempt = 0; attempt < 8 && holder < 0; ++attempt)
        {
            const int probe = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            socklen_t length = sizeof (a);
            const bool found = probe >= 0 && ::bind (probe, reinterpret_cast<sockaddr*> (&a), sizeof (a)) == 0 &&
                               ::getsockname (probe, reinterpret_cast<sockaddr*> (&a), &length) == 0;
            if (probe >= 0)
                ::close (probe);
            if (found && (holder = bound (ntohs (a.sin_port))) >= 0)
                port = ntohs (a.sin_port);
        }
    }
    ~RefusingPort()
    {
        stopListening();
        if (holder >= 0)
            ::close (holder);
    }
    RefusingPort (const RefusingPort&) = delete;
    RefusingPort& operator= (const RefusingPort&) = delete;

    int getPort() const noexcept { return port; } // 0 when no port could be held

    bool listen()
    {
        if (listener < 0 && port > 0)
            listener = bound (port);
        return listener >= 0 && ::listen (listener, 4) == 0;
    }

    void stopListening()
    {
        if (listener >= 0)
            ::close (listener);
        listener = -1;
    }

    // True when a connection was waiting (while it listens); closes it.
    bool takeConnection()
    {
        pollfd p{listener, POLLIN, 0};
        if (listener < 0 || ::poll (&p, 1, 0) != 1)
            return false;
        const int client = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return false;
        ::close (client);
        return true;
    }

private:
    static int bound (int wantedPort)
    {
        const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons ((uint16_t)wantedPort);
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        if (fd >= 0 && ::setsockopt (fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof (on)) == 0 &&
            ::bind (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a)) == 0)
            return fd;
        if (fd >= 0)
            ::close (fd);
        return -1;
    }

    int holder = -1, listener = -1, port = 0;
};
} // namespace rig
