#pragma once

#include "mcp/mcp-json-rpc.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// The AI control endpoint: a thread that listens on 127.0.0.1 only and reads the requests
// of many connections at once, each within a deadline; a request whose head passes the
// checks goes with its body to one of a few call threads, which answer it. Tools run on
// the message thread while a call thread waits for them.
class McpServer : private juce::Thread
{
public:
    using Tool = mcp::Tool;

    // Connections that have not yet sent a head with the key (silent, part-way through their
    // head, or being closed after an early answer) at most, fewer where the process may open
    // fewer files. A new one past it closes one of them: one already answered, else the oldest
    // begun head, else the oldest silent one, so neither a flood of connects nor slow clients
    // can lock a real one out.
    static constexpr int maxWaitingConnections = 16384;
    // Connections whose head passed every check (their body on its way, queued or being
    // answered) at most; these are never closed to make room, and a head past the share is
    // answered 503.
    static constexpr int maxAdmittedConnections = 64;
    // New connections taken from the listener in one pass at most.
    static constexpr int acceptsPerPass = 256;
    // A connection that sends nothing for this long after it opened is closed.
    static constexpr int firstByteMs = 1000;
    // A whole request must arrive within this long of its connection.
    static constexpr int requestDeadlineMs = 5000;
    // Requests answered at the same time; the rest wait their turn.
    static constexpr int callThreadCount = 4;

    McpServer();
    ~McpServer() override;

    // Stops, then listens on the port with the key. Empty on success, else the reason.
    // Message thread.
    juce::String start (int port, const juce::String& key);
    // Asks the threads to exit, closes the listener and waits up to 3000 ms in all.
    void stop();
    bool isRunning() const { return isThreadRunning(); }
    int getPort() const noexcept { return port; }
    const juce::String& getSessionId() const noexcept { return sessionId; }

    // Swaps the tool table in; the old entries go after the lock is released.
    void setTools (std::vector<Tool> newTools);

    // Written only while the server is stopped.
    juce::String serverTitle, serverVersion;

    juce::var dispatchJsonRpc (const juce::var& message, bool& isNotification);

    // How long a tool call waits for the message thread, in 100 ms steps (150: 15 s).
    void setToolWaitSteps (int steps) noexcept { toolWaitSteps = steps; }
    // The places for waiting connections from the next start (at most maxWaitingConnections),
    // and those of the running server.
    void setWaitingPlaces (int places) noexcept { wantedPlaces = std::clamp (places, 1, maxWaitingConnections); }
    int getWaitingPlaces() const noexcept { return runningPlaces; }

private:
    struct Connection;
    class CallThread;
    class ConnectionLoop;

    void run() override;
    // On a call thread: the reply to one whole request, written, and the connection closed.
    void answerRequest (Connection& connection);
    std::unique_ptr<Connection> nextRequest (int waitMs);
    juce::var callTool (const juce::String& name, const juce::var& arguments);

    std::unique_ptr<juce::StreamingSocket> listener;
    std::vector<Tool> tools;
    juce::CriticalSection toolLock;
    juce::String key;
    juce::String sessionId;
    int port = 0;
    std::atomic<int> toolWaitSteps{150};
    std::atomic<int> wantedPlaces{maxWaitingConnections};
    int runningPlaces = 0; // written while the server thread is stopped

    // Whole requests waiting for a call thread; connections being answered count as open.
    std::vector<std::unique_ptr<CallThread>> callThreads;
    std::mutex requestLock;
    std::condition_variable requestQueued;
    std::deque<std::unique_ptr<Connection>> requests;
    std::atomic<int> connectionsInCalls{0};
    std::atomic<bool> stopping{false};

    JUCE_DECLARE_NON_COPYABLE (McpServer)
};
