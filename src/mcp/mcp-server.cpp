#include "mcp/mcp-server.h"

#include "platform/untrusted-input.h"

#include "mcp/mcp-http-request.h"
#include "mcp/mcp-token.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int stepMs = 100;
constexpr int stopWaitMs = 3000;
constexpr int replyDeadlineMs = 5000; // a client that does not take its reply in this time loses it
constexpr int drainMs = 2000;
constexpr size_t readBytesPerTurn = 262144; // one fast client does not starve the others

// One tool call, shared by the waiting call thread and the message posted to the message
// thread. The state decides, once, whether the tool runs: a waiter that gives up while it
// is still pending abandons it, and the message thread then skips it.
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

Clock::time_point after (int ms)
{
    return Clock::now() + std::chrono::milliseconds (ms);
}

int msUntil (Clock::time_point when)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (when - Clock::now()).count();
    return (int)std::clamp<long long> (left, 0, stepMs);
}

// Writes the bytes to a non-blocking socket within the deadline; false when the peer has
// gone, stops taking them, or the server is stopping.
bool writeAll (int socket, const char* bytes, size_t size, Clock::time_point deadline,
               const std::atomic<bool>& stopping)
{
    size_t sent = 0;
    while (sent < size)
    {
        const auto n = ::send (socket, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0)
        {
            sent += (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || stopping || Clock::now() >= deadline)
            return false;
        pollfd ready{socket, POLLOUT, 0};
        if (::poll (&ready, 1, msUntil (deadline)) < 0 && errno != EINTR)
            return false;
    }
    return true;
}

// The head in one write and the body, when there is one, in a second.
void sendHttpResponse (int socket, const mcp::HttpReply& reply, Clock::time_point deadline,
                       const std::atomic<bool>& stopping)
{
    const auto head = mcp::formatHttpHead (reply);
    if (writeAll (socket, head.toRawUTF8(), head.getNumBytesAsUTF8(), deadline, stopping) && reply.body.isNotEmpty())
        writeAll (socket, reply.body.toRawUTF8(), reply.body.getNumBytesAsUTF8(), deadline, stopping);
}
} // namespace

// One accepted connection: its socket, what it has sent so far and how far it has come.
struct McpServer::Connection
{
    enum class Stage
    {
        reading,
        // Answered before all of it was read: the reply is followed by the end of our side,
        // and what the client still sends is read and dropped for a short while, so that
        // closing does not reset the connection before the client has read the answer.
        draining,
    };

    explicit Connection (int s) : socket (s) {}
    ~Connection() { ::close (socket); }

    const int socket;
    const Clock::time_point opened = Clock::now();
    Clock::time_point deadline = after (requestDeadlineMs);
    Stage stage = Stage::reading;
    bool headChecked = false;
    size_t heard = 0; // bytes read so far
    size_t dropped = 0;
    mcp::RequestReader reader;

    JUCE_DECLARE_NON_COPYABLE (Connection)
};

class McpServer::CallThread final : public juce::Thread
{
public:
    explicit CallThread (McpServer& s) : juce::Thread ("Tundrel MCP call"), server (s) {}

    void run() override
    {
        while (!threadShouldExit())
            if (auto connection = server.nextRequest (stepMs))
            {
                server.answerRequest (*connection);
                connection.reset();
                --server.connectionsInCalls;
            }
    }

private:
    McpServer& server;
};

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
    // Accepting never blocks: a client that gives up between the poll and the accept is no
    // reason to wait.
    const int handle = socket->getRawSocketHandle();
    ::fcntl (handle, F_SETFL, ::fcntl (handle, F_GETFL) | O_NONBLOCK);

    listener = std::move (socket);
    port = newPort;
    key = newKey;
    sessionId = makeRandomToken();
    stopping = false;
    connectionsInCalls = 0;
    for (int i = 0; i < callThreadCount; ++i)
    {
        callThreads.push_back (std::make_unique<CallThread> (*this));
        callThreads.back()->startThread();
    }
    startThread();
    return {};
}

void McpServer::stop()
{
    // Every wait on the server's threads looks at these at least every 100 ms, so all of them
    // end well within the one wait.
    stopping = true;
    signalThreadShouldExit();
    for (auto& thread : callThreads)
        thread->signalThreadShouldExit();
    requestQueued.notify_all();

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)stopWaitMs;
    auto left = [deadline] { return juce::jmax (0, (int)(deadline - juce::Time::getMillisecondCounter())); };
    stopThread (left());
    for (auto& thread : callThreads)
        thread->stopThread (left());
    callThreads.clear();
    {
        const std::lock_guard<std::mutex> lock (requestLock);
        connectionsInCalls -= (int)requests.size();
        requests.clear();
    }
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

std::unique_ptr<McpServer::Connection> McpServer::nextRequest (int waitMs)
{
    std::unique_lock<std::mutex> lock (requestLock);
    requestQueued.wait_for (lock, std::chrono::milliseconds (waitMs), [this] { return stopping || !requests.empty(); });
    if (stopping || requests.empty())
        return {};
    auto connection = std::move (requests.front());
    requests.pop_front();
    return connection;
}

void McpServer::run()
{
    std::vector<std::unique_ptr<Connection>> open;
    std::vector<pollfd> polled;
    std::vector<char> buffer (8192);
    const int listening = listener->getRawSocketHandle();

    // An answer the head alone decides: small enough for the socket's empty buffer, so it is
    // written at once; then the rest of the request is dropped.
    auto answerEarly = [this] (Connection& c, const mcp::HttpReply& reply)
    {
        sendHttpResponse (c.socket, reply, Clock::now(), stopping);
        ::shutdown (c.socket, SHUT_WR);
        c.stage = Connection::Stage::draining;
        c.deadline = after (drainMs);
    };

    // False when the connection is done with: closed, answered and drained, or handed on.
    auto readFrom = [&] (std::unique_ptr<Connection>& c) -> bool
    {
        for (size_t turn = 0; turn < readBytesPerTurn;)
        {
            const auto n = ::recv (c->socket, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            if (n <= 0)
                return false; // the peer closed or failed: no reply
            turn += (size_t)n;
            c->heard += (size_t)n;

            if (c->stage == Connection::Stage::draining)
            {
                c->dropped += (size_t)n;
                if (c->dropped > 2 * mcp::maxBodyBytes)
                    return false;
                continue;
            }
            if (c->reader.append (buffer.data(), (size_t)n) == mcp::RequestReader::State::headTooLarge)
            {
                answerEarly (*c, {413, "Payload Too Large", "{}", {}});
                continue;
            }
            if (!c->reader.isHeadReady())
                continue;
            if (!c->headChecked)
            {
                c->headChecked = true;
                auto reply = mcp::checkHead (c->reader.getRequest(), key, port);
                if (!reply)
                    reply = mcp::checkBodyLength (c->reader.getRequest());
                if (reply)
                {
                    answerEarly (*c, *reply);
                    continue;
                }
            }
            if (c->reader.receivedBodyBytes() > mcp::maxBodyBytes)
            {
                answerEarly (*c, {413, "Payload Too Large", "{}", {}});
                continue;
            }
            if (c->reader.isBodyComplete())
            {
                ++connectionsInCalls;
                {
                    const std::lock_guard<std::mutex> lock (requestLock);
                    requests.push_back (std::move (c));
                }
                requestQueued.notify_one();
                return false;
            }
        }
        return true;
    };

    // A few at a time, so that a flood of new connections cannot keep the open ones unread.
    auto acceptSome = [&]
    {
        for (int accepted = 0; accepted < 32; ++accepted)
        {
            const int socket = ::accept4 (listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (socket < 0)
            {
                // Out of descriptors: the listener stays ready, so wait a step rather than spin.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    juce::Thread::sleep (stepMs);
                return;
            }
            auto connection = std::make_unique<Connection> (socket);
            if ((int)open.size() + connectionsInCalls >= maxConnections)
            {
                if (open.empty())
                    continue; // every slot holds a request being answered: this one closes at once
                // A client that has begun its request and not finished it is the slow kind: the
                // oldest of those goes first. One that has sent nothing yet has only just connected
                // (a real client sends its request at once), so it keeps its place while any
                // other can go.
                const auto slowFirst = [] (const auto& a, const auto& b)
                {
                    const bool aStarted = a->heard > 0, bStarted = b->heard > 0;
                    return aStarted != bStarted ? aStarted : a->opened < b->opened;
                };
                open.erase (std::min_element (open.begin(), open.end(), slowFirst));
            }
            open.push_back (std::move (connection));
        }
    };

    while (!threadShouldExit() && listener->isConnected())
    {
        polled.clear();
        polled.push_back ({listening, POLLIN, 0});
        auto wake = after (stepMs);
        for (const auto& c : open)
        {
            polled.push_back ({c->socket, POLLIN, 0});
            wake = std::min (wake, c->deadline);
        }
        if (::poll (polled.data(), (nfds_t)polled.size(), msUntil (wake)) < 0 && errno != EINTR)
            return;

        // Every connection in the list was polled: new ones join after this pass.
        std::vector<std::unique_ptr<Connection>> still;
        still.reserve (open.size());
        for (size_t i = 0; i < open.size(); ++i)
        {
            auto& c = open[i];
            const bool ready = (polled[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
            if (ready && !readFrom (c))
                continue;
            if (c != nullptr && Clock::now() < c->deadline)
                still.push_back (std::move (c));
        }
        open.swap (still);
        if ((polled[0].revents & POLLIN) != 0)
            acceptSome();
    }
}

void McpServer::answerRequest (Connection& connection)
{
    const auto deadline = after (replyDeadlineMs);
    // The project's bounded reader: no nesting past its limit, no number the parser cannot hold.
    const auto message = parseUntrustedJson (connection.reader.getBody());
    if (!message.isObject() || message.getDynamicObject() == nullptr)
    {
        sendHttpResponse (connection.socket, {400, "Bad Request", mcp::toJsonLine (mcp::makeNotJsonRpcError()), {}},
                          deadline, stopping);
        return;
    }

    bool isNotification = false;
    const auto reply = dispatchJsonRpc (message, isNotification);
    // The deadline for taking the reply starts once it is ready: a tool may take its time.
    if (isNotification)
        sendHttpResponse (connection.socket, {202, "Accepted", {}, {}}, after (replyDeadlineMs), stopping);
    else
        sendHttpResponse (connection.socket,
                          {200, "OK", mcp::toJsonLine (reply), "Mcp-Session-Id: " + sessionId + "\r\n"},
                          after (replyDeadlineMs), stopping);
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
        if (stopping || ++waits >= toolWaitSteps)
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
