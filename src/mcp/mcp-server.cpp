#include "mcp/mcp-server.h"

#include "platform/untrusted-input.h"

#include "mcp/mcp-http-request.h"
#include "mcp/mcp-token.h"

#include <sys/socket.h>

namespace
{
constexpr int stepMs = 100;
constexpr int quietSteps = 50;             // a peer that sends nothing for 5000 ms is dropped
constexpr double requestLimitMs = 30000.0; // and one that takes 30 s over its request
constexpr int stopWaitMs = 3000;

// One tool call, shared by the waiting server thread and the message posted to the
// message thread. The state decides, once, whether the tool runs: a waiter that gives
// up while it is still pending abandons it, and the message thread then skips it.
struct ToolCall
{
    enum State
    {
        pending,
        running,
        abandoned
    };
    std::atomic<int> state{pending};
    juce::WaitableEvent done;
    juce::String text;
    bool isError = false;
};

bool writeAll (juce::StreamingSocket& connection, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    size_t sent = 0;
    for (int waits = 0; sent < size && waits < quietSteps;)
    {
        if (!connection.isConnected())
            return false;
        const auto ready = connection.waitUntilReady (false, stepMs);
        if (ready < 0)
            return false;
        if (ready == 0)
        {
            ++waits;
            continue;
        }
        const auto n = connection.write (bytes + sent, (int)juce::jmin<size_t> (size - sent, 65536));
        if (n <= 0)
            return false;
        sent += (size_t)n;
    }
    return sent == size;
}
// After an answer that left part of the request unread: the reply is followed by the end
// of our side, and what the client still sends is read and dropped for a short while, so
// that closing does not reset the connection before the client has read the answer.
void finishEarly (juce::StreamingSocket& connection, const juce::Thread& thread)
{
    ::shutdown (connection.getRawSocketHandle(), SHUT_WR);
    char sink[8192];
    size_t dropped = 0;
    for (int step = 0; step < 20 && !thread.threadShouldExit() && connection.isConnected(); ++step)
    {
        const auto ready = connection.waitUntilReady (true, stepMs);
        if (ready < 0)
            return;
        while (ready > 0 && dropped < 2 * mcp::maxBodyBytes && connection.waitUntilReady (true, 0) > 0)
        {
            const auto n = connection.read (sink, (int)sizeof (sink), false);
            if (n <= 0)
                return;
            dropped += (size_t)n;
        }
    }
}
} // namespace

void sendHttpResponse (juce::StreamingSocket& connection, int status, const juce::String& reason,
                       const juce::String& body, const juce::String& extraHeaders)
{
    if (!connection.isConnected())
        return;
    const auto head = mcp::formatHttpHead ({status, reason, body, extraHeaders});
    if (!writeAll (connection, head.toRawUTF8(), head.getNumBytesAsUTF8()))
        return;
    if (body.isNotEmpty())
        writeAll (connection, body.toRawUTF8(), body.getNumBytesAsUTF8());
}

McpServer::McpServer() : juce::Thread ("Tundrel MCP") {}

McpServer::~McpServer()
{
    stop();
}

juce::String McpServer::start (int newPort, const juce::String& newKey)
{
    stop();
    if (newKey.length() < 16)
        return "The key is too short.";

    auto socket = std::make_unique<juce::StreamingSocket>();
    if (newPort < 1 || newPort > 65535 || !socket->createListener (newPort, "127.0.0.1"))
        return "Port " + juce::String (newPort) + " is in use or blocked. Try another.";

    listener = std::move (socket);
    port = newPort;
    key = newKey;
    sessionId = makeRandomToken();
    startThread();
    return {};
}

void McpServer::stop()
{
    signalThreadShouldExit();
    // The thread looks for the exit request at least every 100 ms, so it ends well
    // within the wait; the listener is closed once nothing uses it.
    stopThread (stopWaitMs);
    if (listener != nullptr)
        listener->close();
    listener.reset();
}

void McpServer::setTools (std::vector<Tool> newTools)
{
    {
        const juce::ScopedLock lock (toolLock);
        tools.swap (newTools);
    }
    newTools.clear();
}

void McpServer::run()
{
    while (!threadShouldExit())
    {
        if (listener == nullptr || !listener->isConnected())
            return;
        const auto ready = listener->waitUntilReady (true, stepMs);
        if (ready < 0)
            return;
        if (ready == 0)
            continue;
        std::unique_ptr<juce::StreamingSocket> connection (listener->waitForNextConnection());
        if (connection == nullptr)
            continue;
        handleMcpConnection (*connection);
        connection->close();
    }
}

void McpServer::handleMcpConnection (juce::StreamingSocket& connection)
{
    if (threadShouldExit())
        return;

    mcp::RequestReader reader;
    bool headChecked = false;
    std::vector<char> buffer (8192);
    int quiet = 0;

    const auto started = juce::Time::getMillisecondCounterHiRes();
    for (;;)
    {
        if (threadShouldExit() || !connection.isConnected() ||
            juce::Time::getMillisecondCounterHiRes() - started > requestLimitMs)
            return;
        const auto ready = connection.waitUntilReady (true, stepMs);
        if (ready < 0)
            return;
        if (ready == 0)
        {
            if (++quiet >= quietSteps)
                return;
            continue;
        }
        quiet = 0;
        const auto n = connection.read (buffer.data(), (int)buffer.size(), false);
        if (n <= 0)
            return;

        if (reader.append (buffer.data(), (size_t)n) == mcp::RequestReader::State::headTooLarge)
        {
            sendHttpResponse (connection, 413, "Payload Too Large", "{}", {});
            finishEarly (connection, *this);
            return;
        }
        if (!reader.isHeadReady())
            continue;

        if (!headChecked)
        {
            headChecked = true;
            auto reply = mcp::checkHead (reader.getRequest(), key, port);
            if (!reply)
                reply = mcp::checkBodyLength (reader.getRequest());
            if (reply)
            {
                sendHttpResponse (connection, reply->status, reply->reason, reply->body, reply->extraHeaders);
                finishEarly (connection, *this);
                return;
            }
        }
        if (reader.receivedBodyBytes() > mcp::maxBodyBytes)
        {
            sendHttpResponse (connection, 413, "Payload Too Large", "{}", {});
            finishEarly (connection, *this);
            return;
        }
        if (reader.isBodyComplete())
            break;
    }

    // The project's bounded reader: no nesting past its limit, no number the parser cannot hold.
    const auto message = parseUntrustedJson (reader.getBody());
    if (!message.isObject() || message.getDynamicObject() == nullptr)
    {
        sendHttpResponse (connection, 400, "Bad Request", mcp::toJsonLine (mcp::makeNotJsonRpcError()), {});
        return;
    }

    bool isNotification = false;
    const auto reply = dispatchJsonRpc (message, isNotification);
    if (isNotification)
        sendHttpResponse (connection, 202, "Accepted", {}, {});
    else
        sendHttpResponse (connection, 200, "OK", mcp::toJsonLine (reply), "Mcp-Session-Id: " + sessionId + "\r\n");
}

juce::var McpServer::dispatchJsonRpc (const juce::var& message, bool& isNotification)
{
    mcp::RpcContext context;
    context.title = serverTitle;
    context.version = serverVersion;
    context.listTools = [this]
    {
        juce::Array<juce::var> list;
        const juce::ScopedLock lock (toolLock);
        for (const auto& tool : tools)
            list.add (mcp::makeJsonObject (
                {{"name", tool.name}, {"description", tool.description}, {"inputSchema", tool.inputSchema}}));
        return list;
    };
    context.callTool = [this] (const juce::String& name, const juce::var& arguments)
    { return callTool (name, arguments); };
    return mcp::dispatchJsonRpc (message, isNotification, context);
}

juce::var McpServer::callTool (const juce::String& name, const juce::var& arguments)
{
    std::function<juce::String (const juce::var&, bool&)> run;
    {
        const juce::ScopedLock lock (toolLock);
        for (const auto& tool : tools)
            if (tool.name == name)
            {
                run = tool.run;
                break;
            }
    }
    if (!run)
        return mcp::makeToolResult ("No tool named " + name + ".", true);

    auto call = std::make_shared<ToolCall>();
    const auto argumentsCopy = arguments.clone();
    juce::MessageManager::callAsync (
        [call, run, argumentsCopy]
        {
            int expected = ToolCall::pending;
            if (!call->state.compare_exchange_strong (expected, ToolCall::running))
                return; // the waiter gave up: the tool must not act any more
            call->text = run (argumentsCopy, call->isError);
            call->done.signal();
        });

    for (int waits = 0;;)
    {
        if (call->done.wait (stepMs))
            return mcp::makeToolResult (call->text, call->isError);
        if (threadShouldExit() || ++waits >= toolWaitSteps)
        {
            int expected = ToolCall::pending;
            if (call->state.compare_exchange_strong (expected, ToolCall::abandoned))
                return mcp::makeToolResult ("Tundrel did not answer in time.", true);
            // It runs now: its own result is coming, one quick step on the message thread.
            call->done.wait (-1);
            return mcp::makeToolResult (call->text, call->isError);
        }
    }
}
