#include "platform/process-runner.h"
#include "platform/public-web-proxy.h"

#include "platform/network-address.h"
#include "rig/loopback-http-server.h"
#include "rig/public-network.h"
#include "rig/test-environment.h"
#include "rig/timing.h"

#include <gtest/gtest.h>

#include <iostream>

#include <arpa/inet.h>
#include <atomic>
#include <ifaddrs.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// A TCP listener that only counts who connects (the peer no request may reach); with hold,
// it keeps each connection open and silent until it goes.
class CountingListener
{
public:
    explicit CountingListener (const char* address, int port = 0, bool hold = false)
    {
        fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons ((uint16_t)port);
        inet_pton (AF_INET, address, &a.sin_addr);
        socklen_t length = sizeof (a);
        ok = ::bind (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a)) == 0 && ::listen (fd, 16) == 0 &&
             ::getsockname (fd, reinterpret_cast<sockaddr*> (&a), &length) == 0;
        boundPort = ntohs (a.sin_port);
        if (ok)
            thread = std::thread (
                [this, hold]
                {
                    for (;;)
                    {
                        const int client = ::accept (fd, nullptr, nullptr);
                        if (client < 0)
                            return;
                        ++accepted;
                        if (hold)
                        {
                            const std::lock_guard<std::mutex> sl (lock);
                            held.push_back (client);
                        }
                        else
                            ::close (client);
                    }
                });
    }

    ~CountingListener()
    {
        ::shutdown (fd, SHUT_RDWR);
        ::close (fd);
        if (thread.joinable())
            thread.join();
        for (int client : held)
            ::close (client);
    }

    bool ok = false;
    int boundPort = 0;
    std::atomic<int> accepted{0};

private:
    int fd = -1;
    std::thread thread;
    std::mutex lock;
    std::vector<int> held;
};

int connectToProxy (int port)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons ((uint16_t)port);
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    timeval timeout{10, 0};
    ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));
    if (::connect (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a)) != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

// One raw exchange with the proxy: what it answered, up to the end of the connection.
std::string exchange (int port, const std::string& request)
{
    const int fd = connectToProxy (port);
    std::string answer;
    if (fd >= 0 && ::send (fd, request.data(), request.size(), MSG_NOSIGNAL) == (ssize_t)request.size())
    {
        char buffer[4096];
        for (ssize_t got; (got = ::recv (fd, buffer, sizeof (buffer), 0)) > 0;)
            answer.append (buffer, (size_t)got);
    }
    if (fd >= 0)
        ::close (fd);
    return answer;
}

// A request line with the proxy's password and the blank line that ends the head.
std::string asked (const platform::PublicWebProxy& proxy, const std::string& requestLine,
                   const std::string& headers = {})
{
    return requestLine + "\r\nProxy-Authorization: " + proxy.getAuthorization().toStdString() + "\r\n" + headers +
           "\r\n";
}

std::string statusLine (const std::string& answer)
{
    return answer.substr (0, answer.find ("\r\n"));
}

// curl as an independent client through the proxy: its standard output, or "exit N".
juce::String curlThrough (const platform::PublicWebProxy& proxy, const juce::StringArray& extra)
{
    platform::ProcessRunner::Options options;
    options.arguments = {"curl", "-sS", "--max-time", "20", "-x", proxy.getClientUrl()};
    options.arguments.addArray (extra);
    options.environment = {{"no_proxy", ""}, {"NO_PROXY", ""}}; // the loopback server set them for itself
    const auto done = platform::ProcessRunner::run (options, 30000);
    return done.exitCode == 0 ? done.output : "exit " + juce::String (done.exitCode);
}

rig::LoopbackHttpServer::Route route (const juce::String& path, const juce::String& body, int status = 200,
                                      const juce::String& redirectTo = {})
{
    rig::LoopbackHttpServer::Route r;
    r.path = path;
    r.status = status;
    r.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
    r.redirectTo = redirectTo;
    return r;
}
} // namespace

TEST (PublicWebProxy, RefusesEveryWayToThisMachineOrAPrivateNetwork)
{
    CountingListener victim ("127.0.0.1");
    ASSERT_TRUE (victim.ok);
    const auto v = std::to_string (victim.boundPort);

    platform::PublicWebProxy::Options options;
    options.resolve = [] (const juce::String& host)
    {
        if (host == "inside.test")
            return juce::StringArray ("127.0.0.1");
        if (host == "mapped.test")
            return juce::StringArray ({"::ffff:127.0.0.1", "10.1.2.3", "fe80::1"});
        return juce::StringArray();
    };
    platform::PublicWebProxy proxy (options);
    juce::String error;
    ASSERT_TRUE (proxy.start (error)) << error;

    const char* tunnels[] = {"127.0.0.1",          "[::1]", "inside.test",       "mapped.test",    "0.0.0.0",
                             "[::ffff:127.0.0.1]", "[::]",  "[64:ff9b::7f00:1]", "[2002:7f00:1::]"};
    for (auto* host : tunnels)
    {
        const auto answer =
            exchange (proxy.getPort(), asked (proxy, std::string ("CONNECT ") + host + ":" + v + " HTTP/1.1"));
        EXPECT_EQ (statusLine (answer), "HTTP/1.1 403 Forbidden") << host;
    }
    for (auto* url : {"http://127.0.0.1:", "http://inside.test:", "http://[::1]:", "http://2130706433:",
                      "http://0x7f.1:", "http://127.1:", "ws://127.0.0.1:", "ws://inside.test:", "ws://0x7f.1:"})
    {
        const auto answer = exchange (proxy.getPort(), asked (proxy, "GET " + std::string (url) + v + "/ HTTP/1.1",
                                                              "Upgrade: websocket\r\nConnection: Upgrade\r\n"));
        EXPECT_EQ (statusLine (answer), "HTTP/1.1 403 Forbidden") << url;
    }
    EXPECT_EQ (victim.accepted.load(), 0);
    EXPECT_EQ (proxy.getRefusedCount(), 18);
    // A name with no address is not taken for one on this machine: it is a host that is not there.
    EXPECT_EQ (statusLine (exchange (proxy.getPort(), asked (proxy, "CONNECT nowhere.test:443 HTTP/1.1"))),
               "HTTP/1.1 502 No Such Host");
    EXPECT_EQ (proxy.getRefusedCount(), 18);
    EXPECT_EQ (proxy.getRefusedHosts()[2], "inside.test");

    // What is not a proxy request is answered, not passed on.
    const std::string malformed[] = {"GET / HTTP/1.1\r\n\r\n", "GET https://inside.test/ HTTP/1.1\r\n\r\n",
                                     "CONNECT inside.test HTTP/1.1\r\n\r\n", "CONNECT a@b:80 HTTP/1.1\r\n\r\n",
                                     "GET http://a\\@127.0.0.1:" + v + "/ HTTP/1.1\r\n\r\n"};
    for (const auto& request : malformed)
        EXPECT_EQ (statusLine (exchange (proxy.getPort(), request)), "HTTP/1.1 400 Bad Request") << request;
    EXPECT_EQ (statusLine (exchange (proxy.getPort(), "GET http://x/ HTTP/1.1\r\nA: " + std::string (70000, 'a'))),
               "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_EQ (victim.accepted.load(), 0);
}

// The head sent on: a WebSocket's handshake keeps its Upgrade, anything else is one request that
// closes its connection.
TEST (PublicWebProxy, AWebSocketHandshakeKeepsItsUpgradeAndNothingElseDoes)
{
    const struct
    {
        const char* head;
        const char* scheme;
        bool upgrade;
        const char* sentOn;
    } cases[] = {
        {"GET ws://a.test:81/s?x HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: k\r\n\r\n",
         "ws", true,
         "GET /s?x HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: k\r\nHost: a.test:81\r\nConnection: "
         "Upgrade\r\n\r\n"},
        {"GET ws://a.test/ HTTP/1.1\r\n\r\n", "ws", false,
         "GET / HTTP/1.1\r\nHost: a.test\r\nConnection: close\r\n\r\n"},
        {"GET http://a.test/ HTTP/1.1\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n\r\n", "http", false,
         "GET / HTTP/1.1\r\nHost: a.test\r\nConnection: close\r\n\r\n"},
        {"POST ws://a.test/ HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", "ws", false,
         "POST / HTTP/1.1\r\nHost: a.test\r\nConnection: close\r\n\r\n"},
    };
    for (const auto& c : cases)
    {
        platform::ProxyRequest request;
        int status = 0;
        ASSERT_TRUE (platform::readProxyRequest (c.head, request, status)) << c.head;
        EXPECT_EQ (request.scheme, c.scheme) << c.head;
        EXPECT_EQ (request.upgrade, c.upgrade) << c.head;
        EXPECT_EQ (request.head, c.sentOn) << c.head;
    }
    platform::ProxyRequest request;
    int status = 0;
    EXPECT_FALSE (platform::readProxyRequest ("GET wss://a.test/ HTTP/1.1\r\n\r\n", request, status));
    EXPECT_EQ (status, 400);
}

TEST (PublicWebProxy, CarriesPublicRequestsAndChecksEachRedirectAndLookupAgain)
{
    if (!rig::hasProgram ("curl"))
        GTEST_SKIP() << "curl is needed";
    rig::LoopbackHttpServer site;
    ASSERT_TRUE (site.start()) << site.getErrorText();
    // 127.0.0.2 on the site's own port: where a name that changes its answer would lead.
    CountingListener victim ("127.0.0.2", site.getPort());
    ASSERT_TRUE (victim.ok);
    const auto port = juce::String (site.getPort());
    site.setRoute (route ("/song.txt", "public song"));
    site.setRoute (route ("/go", "", 302, "http://127.0.0.2:" + port + "/secret"));
    site.setRoute (route ("/hop", "", 302, "http://flip.test:" + port + "/song.txt"));

    // The site plays the public web: only 127.0.0.1 on its port may be reached.
    std::mutex lookups;
    juce::StringArray asked;
    int flips = 0;
    platform::PublicWebProxy::Options options;
    options.mayConnect = [&] (const juce::String& address, int p)
    { return address == "127.0.0.1" && p == site.getPort(); };
    options.resolve = [&] (const juce::String& host)
    {
        const std::lock_guard<std::mutex> sl (lookups);
        asked.add (host);
        if (host == "public.test")
            return juce::StringArray ({"127.0.0.2", "127.0.0.1"});
        if (host == "flip.test")
            return juce::StringArray (flips++ == 0 ? "127.0.0.1" : "127.0.0.2");
        return juce::StringArray();
    };
    platform::PublicWebProxy proxy (options);
    juce::String error;
    ASSERT_TRUE (proxy.start (error)) << error;

    // Plain and through a tunnel; a name with a refused address reaches its allowed one.
    EXPECT_EQ (curlThrough (proxy, {"http://public.test:" + port + "/song.txt"}), "public song");
    EXPECT_EQ (curlThrough (proxy, {"-p", "http://public.test:" + port + "/song.txt"}), "public song");
    ASSERT_EQ (site.getRequests().size(), 2u);
    EXPECT_EQ (site.getRequests()[0].path, "/song.txt");
    EXPECT_EQ (site.getRequests()[0].headers["Host"], "public.test:" + port);
    EXPECT_EQ (site.getRequests()[0].headers["Connection"], "close");

    // A redirect to this machine comes back as a request of its own and is refused.
    EXPECT_TRUE (curlThrough (proxy, {"-f", "-L", "http://public.test:" + port + "/go"}).startsWith ("exit "));
    // A name that answers public first and this machine next: each request looks it up once
    // and connects where that lookup was checked.
    EXPECT_EQ (curlThrough (proxy, {"http://flip.test:" + port + "/song.txt"}), "public song");
    EXPECT_TRUE (curlThrough (proxy, {"-f", "-L", "http://public.test:" + port + "/hop"}).startsWith ("exit "));
    EXPECT_TRUE (curlThrough (proxy, {"-f", "-p", "http://flip.test:" + port + "/song.txt"}).startsWith ("exit "));

    EXPECT_EQ (victim.accepted.load(), 0);
    EXPECT_EQ (proxy.getRefusedHosts(), juce::StringArray ({"127.0.0.2", "flip.test", "flip.test"}));
    EXPECT_EQ (asked.joinIntoString (","),
               "public.test,public.test,public.test,flip.test,public.test,flip.test,flip.test");
}

TEST (PublicWebProxy, StoppingEndsOpenTunnels)
{
    CountingListener far ("127.0.0.1", 0, true);
    ASSERT_TRUE (far.ok);
    platform::PublicWebProxy::Options options;
    options.mayConnect = [&] (const juce::String&, int p) { return p == far.boundPort; };
    platform::PublicWebProxy proxy (options);
    juce::String error;
    ASSERT_TRUE (proxy.start (error)) << error;

    // A client that holds its tunnel open without sending anything.
    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons ((uint16_t)proxy.getPort());
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ASSERT_EQ (::connect (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a)), 0);
    const auto request = asked (proxy, "CONNECT 127.0.0.1:" + std::to_string (far.boundPort) + " HTTP/1.1");
    ::send (fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[64];
    ASSERT_GT (::recv (fd, buffer, sizeof (buffer), 0), 0);

    rig::Span stopping;
    proxy.stop();
    stopping.stop();
    EXPECT_EQ (::recv (fd, buffer, sizeof (buffer), 0), 0);
    ::close (fd);
    EXPECT_EQ (proxy.getPort(), 0);
    RIG_EXPECT_ON_TIME (stopping.judge (2000.0, 200.0), "the stop beside an open tunnel");
}

// Ending the pinned grants ends every tunnel carried to pinned addresses at once, whatever it
// carries, and leaves the public web's alone.
TEST (PublicWebProxy, EndingPinnedGrantsEndsTheirTunnelsAlone)
{
    CountingListener local ("127.0.0.1", 0, true), far ("127.0.0.1", 0, true);
    ASSERT_TRUE (local.ok && far.ok);
    platform::PublicWebProxy::Options options;
    options.mayConnect = [&] (const juce::String&, int p) { return p == far.boundPort; };
    options.pinnedLocalAddresses = [&] (const platform::ProxyRequest& request)
    { return request.port == local.boundPort ? juce::StringArray ("127.0.0.1") : juce::StringArray(); };
    platform::PublicWebProxy proxy (options);
    juce::String error;
    ASSERT_TRUE (proxy.start (error)) << error;

    const auto tunnelTo = [&] (int port)
    {
        const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons ((uint16_t)proxy.getPort());
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        EXPECT_EQ (::connect (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a)), 0);
        const auto request = asked (proxy, "CONNECT 127.0.0.1:" + std::to_string (port) + " HTTP/1.1");
        ::send (fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[256];
        EXPECT_GT (::recv (fd, buffer, sizeof (buffer), 0), 0);
        return fd;
    };
    const int pinned = tunnelTo (local.boundPort), open = tunnelTo (far.boundPort);
    proxy.endPinnedConnections();
    char buffer[64];
    pollfd p{pinned, POLLIN, 0};
    ASSERT_EQ (::poll (&p, 1, 5000), 1);
    EXPECT_EQ (::recv (pinned, buffer, sizeof (buffer), 0), 0);
    pollfd q{open, POLLIN, 0};
    EXPECT_EQ (::poll (&q, 1, 300), 0) << "the public tunnel ended too";
    ::close (pinned);
    ::close (open);
    proxy.stop();
}

// Only the program's own children, which the password reaches through their environment, may
// use the proxy; a request without it learns nothing of where it would have led.
TEST (PublicWebProxy, AnswersOnlyThoseWithThisRunsPassword)
{
    CountingListener far ("127.0.0.1");
    ASSERT_TRUE (far.ok);
    platform::PublicWebProxy::Options options;
    options.mayConnect = [&] (const juce::String&, int p) { return p == far.boundPort; };
    platform::PublicWebProxy proxy (options), other (options);
    juce::String error;
    ASSERT_TRUE (proxy.start (error) && other.start (error)) << error;
    EXPECT_NE (proxy.getAuthorization(), other.getAuthorization());
    EXPECT_FALSE (proxy.getUrl().contains ("@"));
    const auto password =
        proxy.getClientUrl().fromFirstOccurrenceOf ("tundrel:", false, false).upToFirstOccurrenceOf ("@", false, false);
    EXPECT_EQ (password.length(), 32);

    const auto target = "CONNECT 127.0.0.1:" + std::to_string (far.boundPort) + " HTTP/1.1\r\n";
    const auto basic = [] (const juce::String& pair)
    { return "Basic " + juce::Base64::toBase64 (pair.toRawUTF8(), pair.getNumBytesAsUTF8()).toStdString(); };
    const struct
    {
        std::string headers;
        const char* status;
    } cases[] = {
        {"", "HTTP/1.1 407 Proxy Authentication Required"},
        {"Proxy-Authorization: " + other.getAuthorization().toStdString() + "\r\n",
         "HTTP/1.1 407 Proxy Authentication Required"},
        {"Proxy-Authorization: " + basic ("someone:" + password) + "\r\n",
         "HTTP/1.1 407 Proxy Authentication Required"},
        {"Proxy-Authorization: " + basic ("tundrel:") + "\r\n", "HTTP/1.1 407 Proxy Authentication Required"},
        {"Proxy-Authorization: Bearer " + password.toStdString() + "\r\n",
         "HTTP/1.1 407 Proxy Authentication Required"},
        {"Authorization: " + proxy.getAuthorization().toStdString() + "\r\n",
         "HTTP/1.1 407 Proxy Authentication Required"},
        // Said twice, or folded onto a second line: which reading counts would be a guess.
        {"Proxy-Authorization: " + proxy.getAuthorization().toStdString() +
             "\r\nProxy-Authorization: " + proxy.getAuthorization().toStdString() + "\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"Proxy-Authorization:\r\n " + proxy.getAuthorization().toStdString() + "\r\n", "HTTP/1.1 400 Bad Request"},
        {"Proxy-Authorization: " + proxy.getAuthorization().toStdString() + "\r\n",
         "HTTP/1.1 200 Connection established"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (statusLine (exchange (proxy.getPort(), target + c.headers + "\r\n")), c.status) << c.headers;
    EXPECT_EQ (far.accepted.load(), 1);
    EXPECT_EQ (proxy.getRefusedCount(), 0);
}

// Connections that send nothing or stall in their head take no thread and are closed; while a
// crowd of them stands, a whole request from the program is still carried at once.
TEST (PublicWebProxy, StalledHeadsCannotKeepOutAWholeOne)
{
    rig::LoopbackHttpServer site;
    ASSERT_TRUE (site.start()) << site.getErrorText();
    site.setRoute (route ("/song.txt", "public song"));
    platform::PublicWebProxy::Options options;
    options.mayConnect = [&] (const juce::String&, int p) { return p == site.getPort(); };
    options.firstByteTimeoutMs = 400;
    options.headTimeoutMs = 1500;
    options.maxPendingHeads = 64;
    platform::PublicWebProxy proxy (options);
    juce::String error;
    ASSERT_TRUE (proxy.start (error)) << error;

    // More half-sent heads and silent connections than the proxy keeps waiting.
    std::vector<int> crowd;
    for (int i = 0; i < 3 * options.maxPendingHeads; ++i)
        if (const int fd = connectToProxy (proxy.getPort()); fd >= 0)
        {
            if (i % 2 == 0)
                ::send (fd, "GET http://a/ HTTP/1.1\r\nHost: a\r\n", 33, MSG_NOSIGNAL);
            crowd.push_back (fd);
        }
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto whole = asked (proxy, "GET http://127.0.0.1:" + std::to_string (site.getPort()) + "/song.txt HTTP/1.1",
                              "Host: 127.0.0.1\r\n");
    const auto answer = exchange (proxy.getPort(), whole);
    EXPECT_EQ (statusLine (answer), "HTTP/1.1 200 OK");
    EXPECT_NE (answer.find ("public song"), std::string::npos);
    std::cout << "a whole request among " << crowd.size() << " stalled ones took "
              << (int)(juce::Time::getMillisecondCounterHiRes() - started) << " ms" << std::endl;

    // Each of the crowd is closed by the proxy, silent ones and stalled heads alike, well within
    // a generous wait (no answer: they asked for nothing whole).
    int closed = 0;
    for (const int fd : crowd)
    {
        pollfd p{fd, POLLIN, 0};
        char byte = 0;
        if (::poll (&p, 1, 10000) > 0 && ::recv (fd, &byte, 1, 0) <= 0)
            ++closed;
        ::close (fd);
    }
    EXPECT_EQ (closed, (int)crowd.size());
}

// A flood of connections that send nothing (a local user's, faster than the proxy can hold them)
// makes room by closing its own, never a request of the program's that is sending its head.
TEST (PublicWebProxy, AFloodOfSilentConnectionsClosesNoneOfTheProgramsOwnRequests)
{
    rig::TinySite site ("127.0.0.1");
    ASSERT_TRUE (site.isListening());
    site.answer ("/a", {200, {}, juce::MemoryBlock ("ok", 2), {}});
    platform::PublicWebProxy::Options options;
    options.mayConnect = [&] (const juce::String&, int p) { return p == site.getPort(); };
    platform::PublicWebProxy proxy (options);
    juce::String error;
    ASSERT_TRUE (proxy.start (error)) << error;

    std::atomic<bool> flooding{true};
    std::atomic<int> connects{0};
    std::thread flood (
        [&]
        {
            std::vector<int> open (1500, -1);
            for (size_t i = 0; flooding; i = (i + 1) % open.size())
            {
                if (open[i] >= 0)
                    ::close (open[i]);
                open[i] = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons ((uint16_t)proxy.getPort());
                a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
                if (::connect (open[i], reinterpret_cast<sockaddr*> (&a), sizeof (a)) == 0 || errno == EINPROGRESS)
                    ++connects;
            }
            for (const int fd : open)
                if (fd >= 0)
                    ::close (fd);
        });
    while (connects < 5000)
        std::this_thread::yield();

    // Each request as the program's tools send it: the whole head at once, right after connecting.
    // One whose sender was itself held off its core between the two is told apart (the machine was late).
    const auto head =
        asked (proxy, "GET http://127.0.0.1:" + std::to_string (site.getPort()) + "/a HTTP/1.1", "Host: 127.0.0.1\r\n");
    const int requests = 300;
    int answered = 0, lost = 0, lostLate = 0;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const int connectsBefore = connects;
    for (int i = 0; i < requests; ++i)
    {
        const int fd = connectToProxy (proxy.getPort());
        const auto connected = juce::Time::getMillisecondCounterHiRes();
        const bool sent = fd >= 0 && ::send (fd, head.data(), head.size(), MSG_NOSIGNAL) == (ssize_t)head.size();
        const bool late = juce::Time::getMillisecondCounterHiRes() - connected > 5.0;
        std::string answer;
        char buffer[4096];
        for (ssize_t got; sent && (got = ::recv (fd, buffer, sizeof (buffer), 0)) > 0;)
            answer.append (buffer, (size_t)got);
        if (fd >= 0)
            ::close (fd);
        if (statusLine (answer) == "HTTP/1.1 200 Answer")
            ++answered;
        else
            ++(late ? lostLate : lost);
    }
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    const auto rate = (connects - connectsBefore) / seconds;
    flooding = false;
    flood.join();
    std::cout << "under " << (int)rate << " silent connects/s: " << answered << " of " << requests
              << " requests answered, " << lost << " lost, " << lostLate << " lost while the sender was late"
              << std::endl;
    if (lost == 0 && lostLate > 0)
        GTEST_SKIP() << lostLate << " requests were lost while their sender was held off its core for over 5 ms";
    EXPECT_EQ (answered, requests);
}

// This machine's addresses are this machine, whichever interface holds them: inside a network
// of its own, where the near end of the link has a public address, a request for that address
// is refused while the same port on the far side is reached.
TEST (PublicWebProxy, ThisMachinesOwnPublicAddressIsRefusedLikeLoopback)
{
    // Every address this machine holds, outside any namespace of the test's, counts.
    ifaddrs* interfaces = nullptr;
    ASSERT_EQ (::getifaddrs (&interfaces), 0);
    for (auto* i = interfaces; i != nullptr; i = i->ifa_next)
        if (i->ifa_addr != nullptr && (i->ifa_addr->sa_family == AF_INET || i->ifa_addr->sa_family == AF_INET6))
            EXPECT_TRUE (platform::isThisMachineOrPrivate (i->ifa_addr)) << i->ifa_name;
    ::freeifaddrs (interfaces);

    RIG_RUN_INSIDE_PUBLIC_NETWORK();
    rig::TinySite world (rig::publicNetwork::address);
    ASSERT_TRUE (world.isListening());
    rig::TinySite here (rig::publicNetwork::machineAddress, world.getPort());
    ASSERT_TRUE (here.isListening());
    world.answer ("/a", {200, {}, juce::MemoryBlock ("far", 3), {}});
    platform::PublicWebProxy proxy;
    juce::String error;
    ASSERT_TRUE (proxy.start (error)) << error;
    const auto port = std::to_string (world.getPort());
    // 203.0.113.1 as itself, and in the IPv6 forms that carry it: mapped, compatible, NAT64, 6to4
    // and Teredo (the client's address inverted).
    for (const auto* host : {rig::publicNetwork::machineAddress, "[::ffff:203.0.113.1]", "[::203.0.113.1]",
                             "[64:ff9b::cb00:7101]", "[2002:cb00:7101::1]", "[2001:0:4136:e378:8000:63bf:34ff:8efe]"})
    {
        EXPECT_EQ (statusLine (exchange (proxy.getPort(),
                                         asked (proxy, "CONNECT " + std::string (host) + ":" + port + " HTTP/1.1"))),
                   "HTTP/1.1 403 Forbidden")
            << host;
        EXPECT_EQ (statusLine (exchange (proxy.getPort(), asked (proxy, "GET http://" + std::string (host) + ":" +
                                                                            port + "/a HTTP/1.1"))),
                   "HTTP/1.1 403 Forbidden")
            << host;
    }
    const auto far =
        exchange (proxy.getPort(), asked (proxy, "GET http://" + std::string (rig::publicNetwork::address) + ":" +
                                                     port + "/a HTTP/1.1"));
    EXPECT_EQ (statusLine (far), "HTTP/1.1 200 Answer");
    EXPECT_EQ (here.getConnectionCount(), 0);
    EXPECT_EQ (world.getConnectionCount(), 1);
}
