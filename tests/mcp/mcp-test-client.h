/*
 * Talks HTTP to a server on the loopback address over plain POSIX sockets. A call goes from
 * request, which builds the bytes, through exchange, which connects, sends and reads to the end,
 * to parse, which splits the reply; callTool adds the JSON-RPC envelope and answerOf unwraps the
 * result. Reading stops at the server's close, so a server that keeps the connection open holds a
 * call until the receive timeout. SlowClients uses the same connect and send helpers from several
 * threads and reports through atomic counters.
 */
#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

// A bare client for the tests: sends bytes, reads the reply until the server closes.
namespace mcptest
{
// The zeroed address asks for port 0, which makes the kernel choose an unused port; getsockname
// then reads back which one it was.
inline int freePort()
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ::bind (fd, (sockaddr*)&address, sizeof (address));
    socklen_t length = sizeof (address);
    ::getsockname (fd, (sockaddr*)&address, &length);
    ::close (fd);
    return ntohs (address.sin_port);
}

inline int connectTo (int port)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t)port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    if (::connect (fd, (sockaddr*)&address, sizeof (address)) != 0)
    {
        ::close (fd);
        return -1;
    }
    // Without a limit, recv would block forever on a server that neither answers nor closes. After
    // 20 seconds without data it fails instead, and readAll ends.
    timeval wait{20, 0};
    ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof (wait));
    return fd;
}

// Returns false as soon as a send fails. The loop is needed because send may accept only part of
// the bytes.
inline bool sendAll (int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size())
    {
        // Writing to a connection the peer has closed would raise SIGPIPE and end the test
        // process; with MSG_NOSIGNAL it is only an error return.
        const auto n = ::send (fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += (size_t)n;
    }
    return true;
}

inline std::string readAll (int fd)
{
    std::string reply;
    char buffer[65536];
    for (;;)
    {
        const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
        // Zero is the server's close, a negative value an error or the receive timeout. All of
        // them end the reply, and what arrived before is kept.
        if (n <= 0)
            break;
        reply.append (buffer, (size_t)n);
    }
    return reply;
}

// A status of 0 means no usable reply came: the connection failed or the header block never ended.
// In the second case raw still holds what was received.
struct Reply
{
    int status = 0;
    juce::StringPairArray headers; // names in lower case
    juce::String body;
    std::string raw;
};

inline Reply parse (const std::string& raw)
{
    Reply reply;
    reply.raw = raw;
    const auto end = raw.find ("\r\n\r\n");
    if (end == std::string::npos)
        return reply;
    juce::StringArray lines;
    // The tokens split at either character, so each CR LF pair leaves an empty string between two
    // lines, which the next call removes.
    lines.addTokens (juce::String::fromUTF8 (raw.data(), (int)end), "\r\n", {});
    lines.removeEmptyStrings();
    if (lines.isEmpty())
        return reply;
    // "HTTP/1.1 200 OK" becomes "200 OK" after the first space, and getIntValue reads the leading
    // 200.
    reply.status = lines[0].fromFirstOccurrenceOf (" ", false, false).getIntValue();
    for (int i = 1; i < lines.size(); ++i)
        reply.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).toLowerCase(),
                           lines[i].fromFirstOccurrenceOf (":", false, false).trim());
    // The 4 skips the blank-line marker itself. The body is whatever follows, not checked against
    // Content-Length.
    reply.body = juce::String::fromUTF8 (raw.data() + end + 4, (int)(raw.size() - end - 4));
    return reply;
}

// One exchange: the bytes sent in the given pieces (a short pause between them).
inline Reply exchange (int port, const std::vector<std::string>& pieces)
{
    const int fd = connectTo (port);
    if (fd < 0)
        return {};
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        // The pause makes it likely that the server reads the pieces separately, rather than
        // joined into one.
        if (i > 0)
            juce::Thread::sleep (30);
        sendAll (fd, pieces[i]);
    }
    auto reply = parse (readAll (fd));
    ::close (fd);
    return reply;
}

// An empty key leaves out the Authorization header. Each line in extraHeaders must end in CR LF,
// because Content-Length is written straight after it.
inline std::string request (int port, const juce::String& key, const juce::String& body,
                            const juce::String& extraHeaders = {}, const juce::String& method = "POST",
                            const juce::String& target = "/mcp")
{
    juce::String head = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + juce::String (port) + "\r\n";
    if (key.isNotEmpty())
        head << "Authorization: Bearer " << key << "\r\n";
    // The length counts UTF-8 bytes, not characters: a body of one "é" is 2. This matches the
    // bytes that toStdString produces.
    head << extraHeaders << "Content-Length: " << (int)body.getNumBytesAsUTF8() << "\r\n\r\n";
    return (head + body).toStdString();
}

inline Reply post (int port, const juce::String& key, const juce::String& body, const juce::String& extraHeaders = {})
{
    return exchange (port, {request (port, key, body, extraHeaders)});
}
// A tool's answer: its one text, whether it says it failed, and the HTTP status.
struct ToolAnswer
{
    juce::String text;
    bool isError = false;
    int status = 0;
};

// Anything but exactly one content item, such as a JSON-RPC error without a result, becomes an
// error whose text carries the raw reply, so a failed expectation shows what came back.
inline ToolAnswer answerOf (const Reply& reply)
{
    const auto result = juce::JSON::parse (reply.body).getProperty ("result", {});
    const auto content = result.getProperty ("content", {});
    if (!content.isArray() || content.size() != 1)
        return {"(no tool result: " + juce::String (reply.raw) + ")", true, reply.status};
    return {content[0].getProperty ("text", {}).toString(), (bool)result.getProperty ("isError", false), reply.status};
}

// One tool call over HTTP while this (the message) thread runs the loop.
inline ToolAnswer callTool (int port, const juce::String& key, const juce::String& name,
                            const juce::String& arguments = "{}")
{
    // The name and arguments are pasted in unescaped, so arguments must be valid JSON and the name
    // must need no escaping.
    const auto body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + name +
                      R"(","arguments":)" + arguments + "}}";
    // The blocking post runs on another thread, so that work the server hands to the message
    // thread can run in the loop below while the client waits for its answer.
    auto reply = std::async (std::launch::async, [port, key, body] { return post (port, key, body); });
    const auto end = juce::Time::getMillisecondCounter() + 30000;
    while (reply.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready &&
           juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return answerOf (reply.get());
}

// Clients that send the bytes of a request one a second, each on a thread of its own, and
// connect again whenever the server closes; they note how long each connection lasted.
class SlowClients
{
public:
    SlowClients (int port, const std::string& bytes, int count, int deadlineMs)
    {
        for (int i = 0; i < count; ++i)
            threads.emplace_back ([this, port, bytes, deadlineMs] { trickle (port, bytes, deadlineMs); });
    }
    ~SlowClients() { stop(); }

    // May be called again, as the destructor does, since joined threads are skipped. A client
    // waiting in poll notices the flag only when that wait ends, up to a second later.
    void stop()
    {
        done = true;
        for (auto& t : threads)
            if (t.joinable())
                t.join();
    }

    // Counts connections, not clients: one client adds to it each time it reconnects.
    std::atomic<int> connected{0};
    std::atomic<int> cutEarly{0};   // closed by the server a second or more before the deadline
    std::atomic<int> overstayed{0}; // still open 1.5 s after it

private:
    void trickle (int port, const std::string& bytes, int deadlineMs)
    {
        using Clock = std::chrono::steady_clock;
        while (!done)
        {
            const int fd = connectTo (port);
            if (fd < 0)
            {
                juce::Thread::sleep (100);
                continue;
            }
            ++connected;
            const auto opened = Clock::now();
            bool cut = false;
            for (size_t b = 0; !done && !cut && b < bytes.size(); ++b)
            {
                if (!sendAll (fd, bytes.substr (b, 1)))
                    break;
                // A second until the next byte, unless the server closes first.
                pollfd wait{fd, POLLIN, 0};
                // Poll returns above 0 for the server's close, but also for reply bytes, so an
                // answer ends the trickle too.
                cut = ::poll (&wait, 1, 1000) > 0;
            }
            const auto ms = std::chrono::duration<double, std::milli> (Clock::now() - opened).count();
            // With a deadline of 5000 ms, a connection cut at 3500 counts as early and one cut at
            // 4500 does not; the second of slack matches the pace of the bytes. One that lasts
            // beyond 6500 has overstayed.
            if (cut && ms < deadlineMs - 1000)
                ++cutEarly;
            if (ms > deadlineMs + 1500)
                ++overstayed;
            ::close (fd);
        }
    }

    // Read by every client thread and set by stop, hence atomic.
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
};
} // namespace mcptest
