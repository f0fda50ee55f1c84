#include "platform/public-web-proxy.h"

#include "platform/network-address.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace platform
{
namespace
{
constexpr size_t maxHeadBytes = 65536;
constexpr const char* secretUser = PublicWebProxy::userName;

// Hex of 16 bytes from the system's random source; the proxy's password for one run.
juce::String makeSecret()
{
    unsigned char bytes[16] = {};
    size_t got = 0;
    while (got < sizeof (bytes))
    {
        const auto n = ::getrandom (bytes + got, sizeof (bytes) - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    if (got < sizeof (bytes)) // no random source: the proxy then answers nobody
        return {};
    return juce::String::toHexString (bytes, (int)sizeof (bytes), 0);
}

bool equalInConstantTime (const juce::String& a, const juce::String& b)
{
    const auto x = a.toStdString(), y = b.toStdString();
    unsigned char difference = x.size() == y.size() ? 0 : 1;
    for (size_t i = 0; i < x.size() && i < y.size(); ++i)
        difference |= (unsigned char)(x[i] ^ y[i]);
    return difference == 0 && !y.empty();
}

// A numeric address with its port, ready to connect to.
struct Peer
{
    sockaddr_storage address{};
    socklen_t length = 0;
};

bool peerFromText (const juce::String& text, int port, Peer& peer)
{
    auto* v4 = reinterpret_cast<sockaddr_in*> (&peer.address);
    auto* v6 = reinterpret_cast<sockaddr_in6*> (&peer.address);
    // inet_aton also reads the short, octal, hex and decimal forms ("127.1", "2130706433").
    if (inet_aton (text.toRawUTF8(), &v4->sin_addr) != 0)
    {
        v4->sin_family = AF_INET;
        v4->sin_port = htons ((uint16_t)port);
        peer.length = sizeof (sockaddr_in);
        return true;
    }
    if (inet_pton (AF_INET6, text.toRawUTF8(), &v6->sin6_addr) == 1)
    {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons ((uint16_t)port);
        peer.length = sizeof (sockaddr_in6);
        return true;
    }
    return false;
}

bool isIpLiteral (const juce::String& host)
{
    Peer unused;
    return peerFromText (host, 0, unused);
}

bool sendAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto sent = ::send (fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= (size_t)sent;
    }
    return true;
}

bool sendAll (int fd, const std::string& text)
{
    return sendAll (fd, text.data(), text.size());
}

void answer (int fd, int status, const char* reason, const char* extraHeaders = "")
{
    const std::string body = std::string (reason) + "\n";
    sendAll (fd, "HTTP/1.1 " + std::to_string (status) + " " + reason + "\r\n" + extraHeaders +
                     "Content-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
                     std::to_string (body.size()) + "\r\n\r\n" + body);
}

// Whether a head says a body follows it (a length above 0, or chunks).
bool declaresBody (const std::string& head)
{
    const auto text = juce::String (head).toLowerCase();
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        if (line.startsWith ("transfer-encoding:"))
            return true;
        if (line.startsWith ("content-length:") && line.fromFirstOccurrenceOf (":", false, false).trim() != "0")
            return true;
    }
    return false;
}

using Request = ProxyRequest;
} // namespace

//==============================================================================
struct PublicWebProxy::Impl
{
    explicit Impl (Options o) : options (std::move (o))
    {
        if (!options.resolve)
            options.resolve = lookUpHost;
    }

    ~Impl() { stop(); }

    bool start (juce::String& error)
    {
        stop();
        secret = makeSecret();
        if (secret.isEmpty() && options.requireSecret)
        {
            error = "Could not make the proxy's password";
            return false;
        }
        int pipeEnds[2];
        if (::pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        {
            error = "Could not make the proxy's wake pipe";
            return false;
        }
        wakeRead = pipeEnds[0];
        wakeWrite = pipeEnds[1];

        listenFd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        if (listenFd < 0 || ::bind (listenFd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 ||
            ::listen (listenFd, SOMAXCONN) != 0 ||
            ::getsockname (listenFd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        {
            error = "Could not listen on this machine: " + juce::String (std::strerror (errno));
            closeAll();
            return false;
        }
        port = ntohs (address.sin_port);
        stopping = false;
        acceptThread = std::thread ([this] { acceptLoop(); });
        return true;
    }

    void stop()
    {
        if (acceptThread.joinable())
        {
            {
                const std::lock_guard<std::mutex> sl (lock);
                stopping = true;
                for (int fd : openSockets)
                    ::shutdown (fd, SHUT_RDWR);
            }
            const char byte = 0;
            [[maybe_unused]] const auto written = ::write (wakeWrite, &byte, 1);
            acceptThread.join();
            for (auto& worker : workers)
                worker.thread.join();
            workers.clear();
        }
        closeAll();
    }

    void closeAll()
    {
        for (int* fd : {&listenFd, &wakeRead, &wakeWrite})
            if (*fd >= 0)
                ::close (std::exchange (*fd, -1));
        port = 0;
    }

    juce::String authorizationValue() const
    {
        const auto pair = juce::String (secretUser) + ":" + secret;
        return "Basic " + juce::Base64::toBase64 (pair.toRawUTF8(), pair.getNumBytesAsUTF8());
    }

    int places = 64; // waiting heads held at once

    // A connection whose request head is still coming; it costs no thread.
    struct Pending
    {
        int fd = -1;
        juce::uint32 opened = 0, lastByte = 0;
        bool heard = false;
        bool challenged = false; // answered 407 once: its next head must bring the password
        std::string head;
    };

    static juce::uint32 now() { return juce::Time::getMillisecondCounter(); }

    void acceptLoop()
    {
        places = placesForHeads (options.maxPendingHeads);
        std::deque<Pending> pending; // in the order they came
        std::vector<pollfd> polled;
        for (;;)
        {
            polled.clear();
            polled.push_back ({listenFd, POLLIN, 0});
            polled.push_back ({wakeRead, POLLIN, 0});
            for (const auto& p : pending)
                polled.push_back ({p.fd, POLLIN, 0});
            const int waitMs = pending.empty() ? -1 : 100;
            if (::poll (polled.data(), (nfds_t)polled.size(), waitMs) < 0 && errno != EINTR)
                break;
            if ((polled[1].revents & POLLIN) != 0)
                break;

            // Heads first, then new connections: what arrived is read before a flood can push it out.
            std::deque<Pending> still;
            for (size_t i = 0; i < pending.size(); ++i)
            {
                auto& p = pending[i];
                if ((polled[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !readSome (p))
                    continue; // handed on or closed
                const auto t = now();
                const bool late = p.heard ? t - p.opened > (juce::uint32)options.headTimeoutMs
                                          : t - p.opened > (juce::uint32)options.firstByteTimeoutMs;
                if (late)
                {
                    ::close (p.fd);
                    continue;
                }
                still.push_back (std::move (p));
            }
            pending.swap (still);

            if ((polled[0].revents & POLLIN) != 0)
                acceptAll (pending);
            reapWorkers();
        }
        for (auto& p : pending)
            ::close (p.fd);
    }

    // Places for waiting heads: as many as asked, within an eighth of what this process may open
    // (the soft limit raised to the hard one, at most to 65536; a few fetches may run at once, each
    // with a proxy of its own), and never fewer than 64. The more places, the longer a flood takes
    // to reach a client's connection whose head is still on its way.
    static int placesForHeads (int wanted)
    {
        rlimit files{};
        if (::getrlimit (RLIMIT_NOFILE, &files) != 0)
            return std::min (wanted, 64);
        const rlim_t goal = std::min<rlim_t> (files.rlim_max, 65536);
        if (files.rlim_cur < goal)
        {
            files.rlim_cur = goal;
            ::setrlimit (RLIMIT_NOFILE, &files);
            ::getrlimit (RLIMIT_NOFILE, &files);
        }
        return std::max (1, std::min (wanted, (int)std::clamp<rlim_t> (files.rlim_cur / 8, 64, 65536)));
    }

    void acceptAll (std::deque<Pending>& pending)
    {
        for (int accepted = 0; accepted < 1024; ++accepted)
        {
            const int client = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0)
                return;
            Pending p;
            p.fd = client;
            p.opened = p.lastByte = now();
            // Read as it is taken: a client of the program's has mostly sent its whole head by then,
            // and goes straight on to a worker.
            if (!readSome (p))
                continue;
            while ((int)pending.size() >= places && makeRoom (pending))
            {
            }
            pending.push_back (std::move (p));
        }
    }

    // Closes one waiting connection to make room for a new one; false when none may go.
    // A client of the program's sends its head at once, so the one to go is one that has had a
    // client's time to send it (headGraceMs) and has not: the oldest silent one, else the head
    // stalled longest. Only when every one is younger does the oldest of them go, silent first.
    // Bytes that came since the last poll are read first: a connection that sent its head is
    // carried, not closed.
    bool makeRoom (std::deque<Pending>& pending)
    {
        const auto t = now();
        const auto grace = (juce::uint32)options.headGraceMs;
        // Looked for among the oldest arrivals only, so that making room costs the same however many wait.
        auto oldestSilent = pending.end(), stalled = pending.end();
        const auto window = pending.begin() + std::min<std::ptrdiff_t> ((std::ptrdiff_t)pending.size(), 64);
        for (auto i = pending.begin(); i != window; ++i)
        {
            if (!i->heard && oldestSilent == pending.end())
                oldestSilent = i;
            if (i->heard && (stalled == pending.end() || t - i->lastByte > t - stalled->lastByte))
                stalled = i;
            if (oldestSilent != pending.end() && (t - oldestSilent->opened >= grace || stalled == pending.end()))
                break; // the rest came later
        }
        auto victim = pending.end();
        if (oldestSilent != pending.end() && t - oldestSilent->opened >= grace)
            victim = oldestSilent;
        else if (stalled != pending.end() && t - stalled->lastByte >= grace)
            victim = stalled;
        else
            victim = oldestSilent != pending.end() ? oldestSilent : stalled;
        if (victim == pending.end())
            return false;
        const bool wasHeard = victim->heard;
        const auto lastByte = victim->lastByte;
        if (readSome (*victim))
        {
            if (victim->heard != wasHeard || victim->lastByte != lastByte)
                return true; // it spoke: it is judged again
            ::close (victim->fd);
        }
        pending.erase (victim);
        return true;
    }

    // Reads what a pending connection has sent; false once it is closed or handed to a worker.
    bool readSome (Pending& p)
    {
        char buffer[8192];
        for (;;)
        {
            const auto got = ::recv (p.fd, buffer, sizeof (buffer), 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            if (got <= 0)
            {
                ::close (p.fd);
                return false;
            }
            p.heard = true;
            p.lastByte = now();
            p.head.append (buffer, (size_t)got);
            const auto end = p.head.find ("\r\n\r\n");
            if (end != std::string::npos)
            {
                auto rest = p.head.substr (end + 4);
                p.head.resize (end + 4);
                if (headArrived (p, std::move (rest)))
                    return false;
                // Challenged: the same connection sends the head again, with the password.
                p.head.clear();
                p.opened = now();
                continue;
            }
            if (p.head.size() > maxHeadBytes)
            {
                answer (p.fd, 431, "Request Header Fields Too Large");
                ::close (p.fd);
                return false;
            }
        }
    }

    // A whole head: the password first, then the request; a worker carries what passed. False
    // when the connection stays pending for one more head (a client that keeps its connection
    // alive answers the password's challenge on it, and a web engine knows no other way).
    bool headArrived (Pending& p, std::string rest)
    {
        const int client = p.fd;
        Request request;
        int status = 400;
        if (!readProxyRequest (p.head, request, status))
        {
            answer (client, status, "Bad Request");
            ::close (client);
            return true;
        }
        if (options.requireSecret && !equalInConstantTime (request.authorization, authorizationValue()))
        {
            static constexpr const char* challenge = "Proxy-Authenticate: Basic realm=\"Tundrel\"\r\n";
            if (request.keepAlive && !p.challenged && rest.empty() && !declaresBody (p.head))
            {
                p.challenged = true;
                if (sendAll (client, std::string ("HTTP/1.1 407 Proxy Authentication Required\r\n") + challenge +
                                         "Content-Length: 0\r\n\r\n"))
                    return false;
                ::close (client);
                return true;
            }
            answer (client, 407, "Proxy Authentication Required", challenge);
            ::close (client);
            return true;
        }
        reapWorkers();
        if ((int)workers.size() >= options.maxConnections || !keepSocket (client))
        {
            answer (client, 503, "Service Unavailable");
            ::close (client);
            return true;
        }
        // The worker's reads and writes wait, within the socket's time-outs.
        ::fcntl (client, F_SETFL, ::fcntl (client, F_GETFL) & ~O_NONBLOCK);
        auto& worker = workers.emplace_back();
        worker.thread = std::thread (
            [this, client, &worker, request = std::move (request), rest = std::move (rest)]
            {
                setTimeouts (client);
                forward (client, request, rest);
                forgetSocket (client);
                ::close (client);
                worker.done = true;
            });
        return true;
    }

    void reapWorkers()
    {
        workers.remove_if (
            [] (Worker& w)
            {
                if (!w.done.load())
                    return false;
                w.thread.join();
                return true;
            });
    }

    void forgetSocket (int fd)
    {
        const std::lock_guard<std::mutex> sl (lock);
        openSockets.erase (fd);
        pinnedSockets.erase (fd);
    }

    // Notes a connection to pinned addresses and its client; false when the grants it was made
    // under ended since epoch.
    bool keepPinned (int fd, unsigned epoch)
    {
        const std::lock_guard<std::mutex> sl (lock);
        if (pinnedEpoch.load() != epoch)
            return false;
        pinnedSockets.insert (fd);
        return true;
    }

    void notePinnedClient (int client, int server)
    {
        const std::lock_guard<std::mutex> sl (lock);
        if (pinnedSockets.count (server) > 0)
            pinnedSockets.insert (client);
    }

    void endPinnedConnections()
    {
        const std::lock_guard<std::mutex> sl (lock);
        ++pinnedEpoch;
        for (int fd : pinnedSockets)
            ::shutdown (fd, SHUT_RDWR);
    }

    // Registers a socket so that stop() can end it; false once the proxy is stopping.
    bool keepSocket (int fd)
    {
        const std::lock_guard<std::mutex> sl (lock);
        if (stopping)
            return false;
        openSockets.insert (fd);
        return true;
    }

    void setTimeouts (int fd) const
    {
        timeval timeout{options.idleTimeoutMs / 1000, (options.idleTimeoutMs % 1000) * 1000};
        ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof (timeout));
    }

    void noteRefused (const juce::String& host)
    {
        const std::lock_guard<std::mutex> sl (lock);
        ++refusedCount;
        refusedHosts.add (host);
    }

    bool allowed (const juce::String& address, const Peer& peer, int toPort) const
    {
        if (options.mayConnect)
            return options.mayConnect (address, toPort);
        return !isThisMachineOrPrivate (reinterpret_cast<const sockaddr*> (&peer.address));
    }

    // A connection to the first address of host that may be reached; -1 when none. refused
    // tells whether the host had addresses and every one of them was refused; nameless that
    // the name had no address, declined that a server there turned the connection down.
    int connectToHost (const Request& request, bool& refused, bool& nameless, bool& declined)
    {
        // The lookup happens here, once; the address checked is the address connected to. A
        // request the caller lets reach a local host goes to the addresses pinned when it was let.
        const auto epoch = pinnedEpoch.load();
        const auto pinned = options.pinnedLocalAddresses ? options.pinnedLocalAddresses (request) : juce::StringArray();
        const auto addresses = !pinned.isEmpty()            ? pinned
                               : isIpLiteral (request.host) ? juce::StringArray (request.host)
                                                            : options.resolve (request.host);
        bool anyAddress = false, anyAllowed = false;
        for (const auto& address : addresses)
        {
            Peer peer;
            if (!peerFromText (address, request.port, peer))
                continue;
            anyAddress = true;
            if (pinned.isEmpty() && !allowed (address, peer, request.port))
                continue;
            anyAllowed = true;
            const int fd = ::socket (peer.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0)
                continue;
            if (!keepSocket (fd))
            {
                ::close (fd);
                return -1;
            }
            if (connectWithin (fd, peer, declined))
            {
                // A grant taken back while this connected ends it at once.
                if (!pinned.isEmpty() && !keepPinned (fd, epoch))
                {
                    forgetSocket (fd);
                    ::close (fd);
                    return -1;
                }
                const int flags = ::fcntl (fd, F_GETFL);
                ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK);
                setTimeouts (fd);
                return fd;
            }
            forgetSocket (fd);
            ::close (fd);
        }
        refused = anyAddress && !anyAllowed;
        nameless = !anyAddress;
        return -1;
    }

    bool connectWithin (int fd, const Peer& peer, bool& declined) const
    {
        if (::connect (fd, reinterpret_cast<const sockaddr*> (&peer.address), peer.length) == 0)
            return true;
        if (errno != EINPROGRESS)
        {
            declined = declined || errno == ECONNREFUSED;
            return false;
        }
        pollfd p{fd, POLLOUT, 0};
        if (::poll (&p, 1, juce::jmax (1, options.connectTimeoutMs)) <= 0)
            return false;
        int failure = 0;
        socklen_t length = sizeof (failure);
        if (::getsockopt (fd, SOL_SOCKET, SO_ERROR, &failure, &length) == 0 && failure == 0)
            return true;
        declined = declined || failure == ECONNREFUSED;
        return false;
    }

    void forward (int client, const Request& request, const std::string& rest)
    {
        bool refused = false, nameless = false, declined = false;
        const int server = connectToHost (request, refused, nameless, declined);
        notePinnedClient (client, server);
        if (server < 0)
        {
            // The reason phrase tells the client (and the user, through it) which it was.
            if (refused)
            {
                noteRefused (request.host);
                if (options.onRefused)
                    options.onRefused (request);
                answer (client, 403, "Forbidden");
            }
            else
            {
                if (options.onUnreached)
                    options.onUnreached (request);
                answer (client, nameless || declined ? 502 : 504,
                        nameless   ? "No Such Host"
                        : declined ? "Connection Refused"
                                   : "Gateway Timeout");
            }
            return;
        }

        const bool started = request.tunnel
                                 ? sendAll (client, std::string ("HTTP/1.1 200 Connection established\r\n\r\n"))
                                 : sendAll (server, request.head);
        if (started && (rest.empty() || sendAll (server, rest)))
            relay (client, server);
        forgetSocket (server);
        ::close (server);
    }

    // Copies bytes both ways until both sides have finished or nothing moves for the idle time.
    void relay (int client, int server) const
    {
        int fds[2] = {client, server};
        bool open[2] = {true, true};
        char buffer[65536];
        while (open[0] || open[1])
        {
            pollfd p[2] = {{open[0] ? fds[0] : -1, POLLIN, 0}, {open[1] ? fds[1] : -1, POLLIN, 0}};
            const int ready = ::poll (p, 2, juce::jmax (1, options.idleTimeoutMs));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return;
            for (int side = 0; side < 2; ++side)
            {
                if (!open[side] || (p[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;
                const auto got = ::recv (fds[side], buffer, sizeof (buffer), 0);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                {
                    // The server's end of a plain request ends the exchange.
                    if (got < 0 || side == 1)
                        return;
                    open[side] = false;
                    ::shutdown (fds[1 - side], SHUT_WR);
                    continue;
                }
                if (!sendAll (fds[1 - side], buffer, (size_t)got))
                    return;
            }
        }
    }

    Options options;
    int listenFd = -1, wakeRead = -1, wakeWrite = -1;
    int port = 0;
    juce::String secret;
    std::thread acceptThread;
    struct Worker
    {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    std::list<Worker> workers; // the accept thread's, and stop()'s once that has ended
    mutable std::mutex lock;
    std::set<int> openSockets;            // every client and server socket, ended by stop()
    std::set<int> pinnedSockets;          // those carried to pinned addresses, and their clients
    std::atomic<unsigned> pinnedEpoch{0}; // ends of pinned grants so far
    bool stopping = false;
    int refusedCount = 0;
    juce::StringArray refusedHosts;
};

//==============================================================================
PublicWebProxy::PublicWebProxy() : PublicWebProxy (Options()) {}

PublicWebProxy::PublicWebProxy (Options options) : impl (std::make_unique<Impl> (std::move (options))) {}

PublicWebProxy::~PublicWebProxy() = default;

bool PublicWebProxy::start (juce::String& error)
{
    return impl->start (error);
}

void PublicWebProxy::stop()
{
    impl->stop();
}

int PublicWebProxy::getPort() const noexcept
{
    return impl->port;
}

juce::String PublicWebProxy::getUrl() const
{
    return "http://127.0.0.1:" + juce::String (impl->port);
}

juce::String PublicWebProxy::getClientUrl() const
{
    return "http://" + juce::String (secretUser) + ":" + impl->secret + "@127.0.0.1:" + juce::String (impl->port);
}

juce::String PublicWebProxy::getAuthorization() const
{
    return impl->authorizationValue();
}

juce::String PublicWebProxy::getPassword() const
{
    return impl->secret;
}

void PublicWebProxy::endPinnedConnections()
{
    impl->endPinnedConnections();
}

int PublicWebProxy::getRefusedCount() const
{
    const std::lock_guard<std::mutex> sl (impl->lock);
    return impl->refusedCount;
}

juce::StringArray PublicWebProxy::getRefusedHosts() const
{
    const std::lock_guard<std::mutex> sl (impl->lock);
    return impl->refusedHosts;
}
} // namespace platform
