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
// network and mount namespace of the test's own, in which 198.51.100.2 (a documentation
// address, which no check of ours counts as private) sits on the loopback device beside
// 127.0.0.1, and /etc/hosts is a file of the test's that it may rewrite between lookups.
namespace publicNetwork
{
constexpr const char* address = "198.51.100.2";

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

// Inside: makes name resolve to address alone, from the next lookup on.
void setHost (const juce::String& name, const juce::String& ip);
} // namespace publicNetwork

// A minimal HTTP/1.1 site on one address and port: one canned answer per path, every
// connection counted. A path's answer may run a function first (it is called on the site's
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
    };

    TinySite (const juce::String& ip, int port = 0);
    ~TinySite();

    bool isListening() const noexcept { return listening; }
    int getPort() const noexcept { return port; }
    juce::String url (const juce::String& path) const; // "http://<ip>:<port>" + path

    void answer (const juce::String& path, Answer a);
    int getConnectionCount() const noexcept { return connections.load(); }

private:
    void run();
    void serve (int client);

    juce::String ip;
    int fd = -1, port = 0;
    bool listening = false;
    std::atomic<int> connections{0};
    std::mutex lock;
    std::map<juce::String, Answer> answers;
    std::thread thread;
};
} // namespace rig
