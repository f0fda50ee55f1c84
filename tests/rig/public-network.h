#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace rig
{
// The public web for tests that must not be able to tell it from the real one: a user,
// network and mount namespace of the test's own, joined by a link to a second network
// namespace that plays the world. This machine's end of the link has 203.0.113.1; the far end
// has 198.51.100.2 (documentation addresses, which no check of ours counts as private) and,
// behind it, 10.9.9.9 of a private network; in IPv6 the two ends have 2001:db8:1::1 and
// 2001:db8:1::2. /etc/hosts is a file of the test's that it may rewrite between lookups.
namespace publicNetwork
{
constexpr const char* address = "198.51.100.2";          // a server on the public web
constexpr const char* machineAddress = "203.0.113.1";    // this machine's own public address
constexpr const char* privateAddress = "10.9.9.9";       // a server on a private network
constexpr const char* address6 = "2001:db8:1::2";        // a server on the public web, in IPv6
constexpr const char* machineAddress6 = "2001:db8:1::1"; // this machine's own public IPv6 address

// True in the process that runInside started.
bool isInside();

struct Run
{
    bool started = false;
    juce::String whyNot; // when it could not start
    int exitCode = -1;
    juce::String output;
};

// Runs the named test of this program again inside a fresh namespace and waits for it.
Run runInside (const juce::String& testName, int timeoutMs = 300000);

// "Suite.Name" of the test that runs now.
juce::String currentTestName();

// Inside: makes name resolve to address alone, from the next lookup on.
void setHost (const juce::String& name, const juce::String& ip);
// Inside: makes each name resolve to all of its addresses (in this order), from the next lookup on.
void setHosts (const std::map<juce::String, juce::StringArray>& names);
} // namespace publicNetwork

// Outside the namespaces, runs the current test again inside fresh ones and ends it here with that
// run's outcome (skipped when none can be made here); inside, does nothing.
#define RIG_RUN_INSIDE_PUBLIC_NETWORK()                                                                                \
    if (!rig::publicNetwork::isInside())                                                                               \
    {                                                                                                                  \
        const auto insideRun = rig::publicNetwork::runInside (rig::publicNetwork::currentTestName());                  \
        if (!insideRun.started)                                                                                        \
            GTEST_SKIP() << insideRun.whyNot;                                                                          \
        EXPECT_EQ (insideRun.exitCode, 0) << insideRun.output;                                                         \
        return;                                                                                                        \
    }

// A minimal HTTP/1.1 site on one address (IPv4 or IPv6) and port: one canned answer per path,
// every connection counted. Inside the namespaces, an address that is not this machine's listens
// on the far side. A path's answer may run a function first (it is called on the site's
// thread, before the answer is sent).
class TinySite
{
public:
    struct Answer
    {
        int status = 200;
        juce::String location; // sent for a 3xx status
        juce::MemoryBlock body;
        std::function<void()> before;
        juce::String contentType; // "audio/wav" for a 200 when empty
        // A WebSocket's handshake is accepted, and the socket then sends body as one text message
        // and closes.
        bool websocket = false;
    };

    TinySite (const juce::String& ip, int port = 0);
    ~TinySite();

    bool isListening() const noexcept { return listening; }
    // Every request line that reached the site, in order.
    juce::StringArray getRequestLines() const;
    int getPort() const noexcept { return port; }
    juce::String url (const juce::String& path) const; // "http://<ip>:<port>" + path, the IPv6 ip in brackets

    void answer (const juce::String& path, Answer a);
    int getConnectionCount() const noexcept { return connections.load(); }

private:
    void run();
    void serve (int client);

    juce::String ip;
    int fd = -1, port = 0;
    bool listening = false;
    std::atomic<int> connections{0};
    mutable std::mutex lock;
    std::map<juce::String, Answer> answers;
    juce::StringArray requestLines;
    std::thread thread;
};
} // namespace rig
