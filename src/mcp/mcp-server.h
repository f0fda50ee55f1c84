#pragma once

#include "mcp/mcp-json-rpc.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

// The AI control endpoint: a thread that listens on 127.0.0.1 only, takes one connection
// at a time, reads one request, checks it and writes one JSON reply. Tools run on the
// message thread while the server thread waits for them.
class McpServer : private juce::Thread
{
public:
    using Tool = mcp::Tool;

    McpServer();
    ~McpServer() override;

    // Stops, then listens on the port with the key. Empty on success, else the reason.
    // Message thread.
    juce::String start (int port, const juce::String& key);
    // Asks the thread to exit, closes the listener and waits up to 3000 ms.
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

private:
    void run() override;
    void handleMcpConnection (juce::StreamingSocket& connection);
    juce::var callTool (const juce::String& name, const juce::var& arguments);

    std::unique_ptr<juce::StreamingSocket> listener;
    std::vector<Tool> tools;
    juce::CriticalSection toolLock;
    juce::String key;
    juce::String sessionId;
    int port = 0;
    std::atomic<int> toolWaitSteps{150};

    JUCE_DECLARE_NON_COPYABLE (McpServer)
};

void sendHttpResponse (juce::StreamingSocket& connection, int status, const juce::String& reason,
                       const juce::String& body, const juce::String& extraHeaders);
