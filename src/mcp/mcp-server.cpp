#include "mcp/mcp-server.h"

#include "platform/untrusted-input.h"

#include "mcp/mcp-http-request.h"
#include "mcp/mcp-token.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <unordered_map>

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

// Places for waiting connections: as many as asked, within what this process may open (the
// soft limit raised to the hard one, at most to 65536), half of it left for the rest.
int placesForThisProcess (int wanted)
{
    rlimit files{};
    if (::getrlimit (RLIMIT_NOFILE, &files) != 0)
        return 256;
    const rlim_t goal = std::min<rlim_t> (files.rlim_max, 65536);
    if (files.rlim_cur < goal)
    {
        files.rlim_cur = goal;
        ::setrlimit (RLIMIT_NOFILE, &files);
        ::getrlimit (RLIMIT_NOFILE, &files);
    }
    return (int)std::clamp<rlim_t> (files.rlim_cur / 2, 64, (rlim_t)std::max (64, wanted));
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

// The head in one write and the body, when there is one, in a second. An answer to HEAD is the
// head alone, with the Content-Length the body would have.
void sendHttpResponse (int socket, const mcp::HttpReply& reply, Clock::time_point deadline,
                       const std::atomic<bool>& stopping, bool withBody = true)
{
    const auto head = mcp::formatHttpHead (reply);
    if (writeAll (socket, head.toRawUTF8(), head.getNumBytesAsUTF8(), deadline, stopping) && withBody &&
        reply.body.isNotEmpty())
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
    Clock::time_point lastByte = opened;
    Stage stage = Stage::reading;
    bool headChecked = false;
    bool admitted = false; // the head passed every check
    size_t heard = 0;      // bytes read so far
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
    runningPlaces = placesForThisProcess (wantedPlaces.load());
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

// The server thread's connections. The open ones by serial (never 0, the listener's); the
// waiting ones also in order of their arrival by how far they came, an entry whose connection
// went or came further being passed over when it comes up.
class McpServer::ConnectionLoop
{
public:
    ConnectionLoop (McpServer& s, int epoll)
        : server (s), events (epoll), listening (s.listener->getRawSocketHandle()), places (s.runningPlaces)
    {
    }

    // An answer the head alone decides: small enough for the socket's empty buffer, so it is
    // written at once; then the rest of the request is dropped.
    void answerEarly (Connection& c, const mcp::HttpReply& reply)
    {
        const bool head = c.reader.isHeadReady() && c.reader.getRequest().method == "HEAD";
        sendHttpResponse (c.socket, reply, Clock::now(), server.stopping, !head);
        ::shutdown (c.socket, SHUT_WR);
        c.stage = Connection::Stage::draining;
        c.deadline = after (drainMs);
    }

    // Heads that passed and have not yet reached a call thread, and those queued or in calls.
    int admittedNow() const { return admittedOpen + server.connectionsInCalls.load(); }

    // False when the connection is done with: closed, answered and drained, or handed on.
    bool readFrom (std::unique_ptr<Connection>& c)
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
            c->lastByte = Clock::now();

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
                auto reply = mcp::checkHead (c->reader.getRequest(), server.key, server.port);
                if (!reply)
                    reply = mcp::checkBodyLength (c->reader.getRequest());
                if (!reply && admittedNow() >= maxAdmittedConnections)
                    reply = mcp::makeErrorReply (503, "Service Unavailable", "Tundrel is busy. Try again shortly.");
                if (reply)
                {
                    answerEarly (*c, *reply);
                    continue;
                }
                c->admitted = true;
                ++admittedOpen;
            }
            if (c->reader.receivedBodyBytes() > mcp::maxBodyBytes)
            {
                answerEarly (*c, {413, "Payload Too Large", "{}", {}});
                continue;
            }
            if (c->reader.isBodyComplete())
            {
                ::epoll_ctl (events, EPOLL_CTL_DEL, c->socket, nullptr);
                --admittedOpen;
                ++server.connectionsInCalls;
                {
                    const std::lock_guard<std::mutex> lock (server.requestLock);
                    server.requests.push_back (std::move (c));
                }
                server.requestQueued.notify_one();
                return false;
            }
        }
        return true;
    }

    // How far a waiting connection came, and the list it waits in while it stays there.
    std::deque<std::uint64_t>* listOf (const Connection& c)
    {
        if (c.admitted)
            return nullptr;
        if (c.stage == Connection::Stage::draining)
            return &answered;
        return c.heard > 0 ? &begun : &silent;
    }
    void drop (std::unordered_map<std::uint64_t, std::unique_ptr<Connection>>::iterator it)
    {
        if (it->second != nullptr && it->second->admitted)
            --admittedOpen;
        open.erase (it);
    }
    // Reads what came; a connection that came further joins the end of its new list.
    void serve (std::uint64_t serial)
    {
        const auto it = open.find (serial);
        if (it == open.end())
            return;
        auto* before = listOf (*it->second);
        if (!readFrom (it->second))
            return drop (it);
        if (auto* now = listOf (*it->second); now != nullptr && now != before)
            now->push_back (serial);
    }

    // Which waiting connection makes room for a new one: one already answered; then, oldest
    // first, one that has begun its head and not finished it (the slow kind); then the oldest
    // that has sent nothing. There are places enough to hold a flood's connections for a good
    // part of a second, so a real client that takes a moment to send is not the one that goes.
    void makeRoom()
    {
        for (auto* list : {&answered, &begun, &silent})
            while (!list->empty())
            {
                const auto serial = list->front();
                list->pop_front();
                const auto it = open.find (serial);
                if (it != open.end() && listOf (*it->second) == list)
                    return drop (it);
            }
    }

    // Some at a time, so that a flood of new connections cannot keep the open ones unread; a
    // pass is short enough to take tens of thousands of connects a second, so the listener's
    // queue does not fill and drop a real client's connect. A connection is read as it is
    // taken: a real client has mostly sent its request by then.
    void acceptSome()
    {
        for (int accepted = 0; accepted < acceptsPerPass; ++accepted)
        {
            const int socket = ::accept4 (listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (socket < 0)
            {
                // Out of descriptors: the listener stays ready, so wait a step rather than spin.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    juce::Thread::sleep (stepMs);
                return;
            }
            if ((int)open.size() - admittedOpen >= places)
                makeRoom();
            const auto serial = ++lastSerial;
            auto connection = std::make_unique<Connection> (socket);
            epoll_event wanted{};
            wanted.events = EPOLLIN | EPOLLRDHUP;
            wanted.data.u64 = serial;
            if (::epoll_ctl (events, EPOLL_CTL_ADD, socket, &wanted) != 0)
                continue;
            auto& placed = open[serial] = std::move (connection);
            listOf (*placed)->push_back (serial);
            serve (serial);
        }
    }

    // Connections past their time go: silent ones a first-byte time after they came, the rest
    // at their deadline (looked at every step).
    void sweep()
    {
        const auto now = Clock::now();
        const auto silentSince = now - std::chrono::milliseconds (firstByteMs);
        while (!silent.empty())
        {
            const auto it = open.find (silent.front());
            if (it != open.end() && listOf (*it->second) == &silent)
            {
                if (it->second->opened > silentSince)
                    break;
                drop (it);
            }
            silent.pop_front();
        }
        for (auto* list : {&begun, &answered})
            while (!list->empty())
            {
                const auto it = open.find (list->front());
                if (it != open.end() && listOf (*it->second) == list)
                    break;
                list->pop_front();
            }
        if (now - lastSweep < std::chrono::milliseconds (stepMs))
            return;
        lastSweep = now;
        for (auto it = open.begin(); it != open.end();)
            if (now >= it->second->deadline)
            {
                if (it->second->admitted)
                    --admittedOpen;
                it = open.erase (it);
            }
            else
                ++it;
    }

    // Until the server stops: what came is read, new connections taken, old ones swept.
    void runUntilStopped()
    {
        while (!server.threadShouldExit() && server.listener->isConnected())
        {
            auto wake = after (stepMs);
            if (!silent.empty())
                if (const auto it = open.find (silent.front()); it != open.end())
                    wake = std::min (wake, it->second->opened + std::chrono::milliseconds (firstByteMs));
            const int count = ::epoll_wait (events, ready.data(), (int)ready.size(), msUntil (wake));
            if (count < 0 && errno != EINTR)
                break;
            bool listenerReady = false;
            for (int i = 0; i < count; ++i)
            {
                if (ready[(size_t)i].data.u64 == 0)
                    listenerReady = true;
                else
                    serve (ready[(size_t)i].data.u64);
            }
            if (listenerReady)
                acceptSome();
            sweep();
        }
    }

private:
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> open;
    std::deque<std::uint64_t> silent, begun, answered;
    std::uint64_t lastSerial = 0;
    int admittedOpen = 0; // open connections whose head passed
    std::vector<char> buffer = std::vector<char> (8192);
    std::vector<epoll_event> ready = std::vector<epoll_event> (256);
    McpServer& server;
    const int events, listening, places;
    Clock::time_point lastSweep = Clock::now();
};

void McpServer::run()
{
    const int events = ::epoll_create1 (EPOLL_CLOEXEC);
    if (events < 0)
        return;
    const int listening = listener->getRawSocketHandle();
    {
        epoll_event listen{};
        listen.events = EPOLLIN;
        listen.data.u64 = 0;
        if (::epoll_ctl (events, EPOLL_CTL_ADD, listening, &listen) != 0)
        {
            ::close (events);
            return;
        }
    }

    ConnectionLoop (*this, events).runUntilStopped();
    ::close (events);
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
