#include "mcp-test-client.h"

#include "mcp/mcp-json-rpc.h"
#include "mcp/mcp-server.h"
#include "rig/timing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <iostream>
#include <thread>

#include <poll.h>
#include <sys/resource.h>

using namespace mcptest;

namespace
{
const juce::String key = "0123456789abcdef0123456789abcdef";
const juce::String initialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})";

juce::String call (const juce::String& tool, int id = 9)
{
    return R"({"jsonrpc":"2.0","id":)" + juce::String (id) + R"(,"method":"tools/call","params":{"name":")" + tool +
           R"("}})";
}

juce::var resultOf (const Reply& reply)
{
    return juce::JSON::parse (reply.body).getProperty ("result", {});
}

juce::String toolText (const Reply& reply)
{
    const auto content = resultOf (reply).getProperty ("content", {});
    if (!content.isArray() || content.size() != 1)
        return "(no tool result: " + juce::String (reply.status) + " " + juce::String (reply.raw) + ")";
    return content[0].getProperty ("text", {}).toString();
}

class McpServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        port = freePort();
        server.serverTitle = "Tundrel";
        server.serverVersion = "v1.1.21";
        std::vector<McpServer::Tool> tools;
        tools.push_back ({"count", "Counts.", mcp::makeJsonObject ({}),
                          [this] (const juce::var&, bool&) { return "Counted " + juce::String (++runs) + "."; }});
        tools.push_back ({"fail", "Fails.", mcp::makeJsonObject ({}),
                          [] (const juce::var&, bool& isError)
                          {
                              isError = true;
                              return juce::String ("It failed.");
                          }});
        tools.push_back ({"slow", "Takes a while.", mcp::makeJsonObject ({}),
                          [this] (const juce::var&, bool&)
                          {
                              juce::Thread::sleep (400);
                              return "Slow " + juce::String (++runs) + ".";
                          }});
        server.setTools (std::move (tools));
        ASSERT_EQ (server.start (port, key), "");
    }

    // The exchange on a thread of its own while this thread runs the message loop.
    template <typename Fn> auto pumped (Fn fn, int pumpLimitMs = 20000)
    {
        auto result = std::async (std::launch::async, fn);
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)pumpLimitMs;
        while (result.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready &&
               juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return result.get();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    McpServer server;
    int port = 0;
    std::atomic<int> runs{0};
};
} // namespace

// Every answer that the head alone decides, in the order the checks run.
TEST_F (McpServerTest, HeadChecksAnswerInOrder)
{
    const auto host = "Host: 127.0.0.1:" + juce::String (port) + "\r\n";
    const auto bearer = "Authorization: Bearer " + key + "\r\n";
    struct Case
    {
        const char* what;
        juce::String head;
        int status;
        juce::String body;
    };
    const juce::String forbiddenPage = R"({"error":"Web pages may not use Tundrel's AI control."})";
    const juce::String badKey = R"({"error":"The key is missing or wrong."})";
    const juce::String repeated =
        R"({"error":"Host, Origin, Authorization and Content-Length may each be sent once."})";
    const juce::String folded = R"({"error":"Header lines may not be folded."})";
    const Case cases[] = {
        // A folded Origin would be read as none by a check that takes lines one by one.
        {"folded Origin", "POST /mcp HTTP/1.1\r\n" + host + bearer + "Origin:\r\n https://evil.example\r\n", 400,
         folded},
        {"folded with a tab", "POST /mcp HTTP/1.1\r\n" + host + "Authorization: Bearer\r\n\t" + key + "\r\n", 400,
         folded},
        {"no key", "POST /mcp HTTP/1.1\r\n" + host, 401, badKey},
        {"key one letter off",
         "POST /mcp HTTP/1.1\r\n" + host + "Authorization: Bearer " + key.dropLastCharacters (1) + "0\r\n", 401,
         badKey},
        {"key too long", "POST /mcp HTTP/1.1\r\n" + host + "Authorization: Bearer " + key + "0\r\n", 401, badKey},
        {"key without Bearer", "POST /mcp HTTP/1.1\r\n" + host + "Authorization: " + key + "\r\n", 401, badKey},
        {"Bearer after another scheme",
         "POST /mcp HTTP/1.1\r\n" + host + "Authorization: Basic x Bearer " + key + "\r\n", 401, badKey},
        {"two spaces after Bearer", "POST /mcp HTTP/1.1\r\n" + host + "Authorization: Bearer  " + key + "\r\n", 401,
         badKey},
        {"a tab after Bearer", "POST /mcp HTTP/1.1\r\n" + host + "Authorization: Bearer\t" + key + "\r\n", 401, badKey},
        {"more after the key", "POST /mcp HTTP/1.1\r\n" + host + "Authorization: Bearer " + key + " x\r\n", 401,
         badKey},
        {"Bearer glued to the key", "POST /mcp HTTP/1.1\r\n" + host + "Authorization: Bearer" + key + "\r\n", 401,
         badKey},
        {"https origin", "POST /mcp HTTP/1.1\r\n" + host + bearer + "Origin: https://127.0.0.1\r\n", 403,
         forbiddenPage},
        {"null origin", "POST /mcp HTTP/1.1\r\n" + host + bearer + "Origin: null\r\n", 403, forbiddenPage},
        {"longer host name", "POST /mcp HTTP/1.1\r\n" + host + bearer + "Origin: http://localhostx.example\r\n", 403,
         forbiddenPage},
        {"web page GET", "GET /mcp HTTP/1.1\r\n" + host + "Origin: https://evil.example\r\n", 403, forbiddenPage},
        {"a page on another local port", "POST /mcp HTTP/1.1\r\n" + host + bearer + "Origin: http://localhost:6274\r\n",
         403, forbiddenPage},
        {"a loopback page on port 80", "POST /mcp HTTP/1.1\r\n" + host + bearer + "Origin: http://127.0.0.1\r\n", 403,
         forbiddenPage},
        {"our port with a leading zero",
         "POST /mcp HTTP/1.1\r\n" + host + bearer + "Origin: http://127.0.0.1:0" + juce::String (port) + "\r\n", 403,
         forbiddenPage},
        {"our port and a path",
         "POST /mcp HTTP/1.1\r\n" + host + bearer + "Origin: http://127.0.0.1:" + juce::String (port) + "/\r\n", 403,
         forbiddenPage},
        {"foreign Host", "POST /mcp HTTP/1.1\r\nHost: evil.example\r\n" + bearer, 403, {}},
        {"Host without the port", "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer, 403, {}},
        {"Host on another port",
         "POST /mcp HTTP/1.1\r\nHost: localhost:" + juce::String (port + 1) + "\r\n" + bearer,
         403,
         {}},
        {"no Host", "POST /mcp HTTP/1.1\r\n" + bearer, 403, {}},
        {"a foreign Host after ours", "POST /mcp HTTP/1.1\r\n" + host + "Host: evil.example\r\n" + bearer, 400,
         repeated},
        {"ours after a foreign Host", "POST /mcp HTTP/1.1\r\nHost: evil.example\r\n" + host + bearer, 400, repeated},
        {"two keys", "POST /mcp HTTP/1.1\r\n" + host + "Authorization: Bearer x\r\n" + bearer, 400, repeated},
        {"two Origins",
         "POST /mcp HTTP/1.1\r\n" + host + bearer +
             "Origin: https://evil.example\r\nOrigin: http://127.0.0.1:" + juce::String (port) + "\r\n",
         400, repeated},
        {"two lengths", "POST /mcp HTTP/1.1\r\n" + host + bearer + "Content-Length: 0\r\nContent-Length: 0\r\n", 400,
         repeated},
        {"upper-case path", "POST /MCP HTTP/1.1\r\n" + host + bearer, 404, R"({"error":"The MCP address is /mcp."})"},
        {"trailing slash", "POST /mcp/ HTTP/1.1\r\n" + host + bearer, 404, {}},
        {"GET with the key", "GET /mcp HTTP/1.1\r\n" + host + bearer, 405, "{}"},
        {"DELETE", "DELETE /mcp HTTP/1.1\r\n" + host + bearer, 405, "{}"},
        {"OPTIONS", "OPTIONS /mcp HTTP/1.1\r\n" + host + bearer, 405, "{}"},
        {"a control byte in a header",
         "POST /mcp HTTP/1.1\r\n" + host + bearer + "X-A: a" + juce::String::charToString (1) + "\r\n",
         400,
         {}},
        {"negative length", "POST /mcp HTTP/1.1\r\n" + host + bearer + "Content-Length: -1\r\n", 400, {}},
        {"length not a number", "POST /mcp HTTP/1.1\r\n" + host + bearer + "Content-Length: 12abc\r\n", 400, {}},
        {"length past the limit", "POST /mcp HTTP/1.1\r\n" + host + bearer + "Content-Length: 4194305\r\n", 413, "{}"},
    };
    for (const auto& c : cases)
    {
        const auto reply = exchange (port, {(c.head + "\r\n").toStdString()});
        EXPECT_EQ (reply.status, c.status) << c.what;
        if (c.body.isNotEmpty())
            EXPECT_EQ (reply.body, c.body) << c.what;
        EXPECT_EQ (reply.headers["content-length"], juce::String ((int)reply.body.getNumBytesAsUTF8())) << c.what;
        EXPECT_EQ (reply.headers["connection"], "close") << c.what;
        EXPECT_EQ (reply.headers.containsKey ("mcp-session-id"), false) << c.what;
        if (c.status == 401)
        {
            EXPECT_EQ (reply.headers["www-authenticate"], "Bearer") << c.what;
        }
        if (c.status == 405)
        {
            EXPECT_EQ (reply.headers["allow"], "POST") << c.what;
        }
    }

    // Bytes no text of the head can carry: a NUL, and every other control byte, wherever it
    // stands in a header line (a tab only inside a value).
    const auto before = "POST /mcp HTTP/1.1\r\n" + (host + bearer).toStdString();
    std::vector<std::pair<std::string, std::string>> raw;
    for (int byte = 0; byte < 0x20; ++byte)
        if (byte != '\t')
            raw.push_back (
                {"byte " + std::to_string (byte) + " in a value", std::string ("X-A: a") + (char)byte + "b"});
    raw.push_back ({"DEL in a value", "X-A: a\x7f"});
    raw.push_back ({"NUL in a name", std::string ("X-\0A: a", 7)});
    raw.push_back ({"NUL before the key", std::string ("Authorization: \0Bearer ", 23) + key.toStdString()});
    raw.push_back ({"a bare line feed", "X-A: a\nX-B: b"});
    for (const auto& [what, line] : raw)
    {
        const auto reply = exchange (port, {before + line + "\r\n\r\n"});
        EXPECT_EQ (reply.status, 400) << what;
    }
    EXPECT_EQ (runs.load(), 0);
}

// HEAD is answered as GET would be, head for head, without the body: its Content-Length stays
// the body's, and no byte follows the head.
TEST_F (McpServerTest, HeadIsAnsweredAsGetWithoutTheBody)
{
    const auto host = "Host: 127.0.0.1:" + juce::String (port) + "\r\n";
    const auto bearer = "Authorization: Bearer " + key + "\r\n";
    const struct
    {
        const char* what;
        juce::String rest; // the head after its request line
        int status;
    } cases[] = {
        {"no key", host, 401},
        {"with the key", host + bearer, 405},
        {"a page's Origin", host + bearer + "Origin: https://evil.example\r\n", 403},
        {"a foreign Host", "Host: evil.example\r\n" + bearer, 403},
        {"another path", host + bearer, 404},
    };
    for (const auto& c : cases)
    {
        const juce::String path = juce::String (c.what) == "another path" ? "/other" : "/mcp";
        const auto get = exchange (port, {("GET " + path + " HTTP/1.1\r\n" + c.rest + "\r\n").toStdString()});
        const auto head = exchange (port, {("HEAD " + path + " HTTP/1.1\r\n" + c.rest + "\r\n").toStdString()});
        EXPECT_EQ (head.status, c.status) << c.what;
        EXPECT_EQ (head.raw, get.raw.substr (0, get.raw.find ("\r\n\r\n") + 4)) << c.what;
        EXPECT_EQ (head.body, "") << c.what;
        EXPECT_EQ (head.headers["content-length"], juce::String ((int)get.body.getNumBytesAsUTF8())) << c.what;
    }
    EXPECT_EQ (runs.load(), 0);
}

TEST_F (McpServerTest, AcceptedRequestsReachTheDispatcher)
{
    const auto host = "Host: localhost:" + juce::String (port) + "\r\n";
    struct Case
    {
        const char* what;
        juce::String extra;
        juce::String target;
    };
    const Case cases[] = {
        {"no Origin", {}, "/mcp"},
        {"this server's own Origin", "Origin: http://localhost:" + juce::String (port) + "\r\n", "/mcp"},
        {"the same by its loopback address", "Origin: http://127.0.0.1:" + juce::String (port) + "\r\n", "/mcp"},
        {"a query", {}, "/mcp?x=1"},
    };
    juce::String sessionId;
    for (const auto& c : cases)
    {
        const auto text = "POST " + c.target + " HTTP/1.1\r\n" + host + "authorization: bearer " + key + "\r\n" +
                          c.extra + "Content-Length: " + juce::String (initialize.length()) + "\r\n\r\n" + initialize;
        const auto reply = exchange (port, {text.toStdString()});
        ASSERT_EQ (reply.status, 200) << c.what;
        EXPECT_EQ (resultOf (reply).getProperty ("protocolVersion", {}).toString(), "2024-11-05") << c.what;
        if (sessionId.isEmpty())
            sessionId = reply.headers["mcp-session-id"];
        EXPECT_EQ (reply.headers["mcp-session-id"], sessionId) << c.what;
    }
    EXPECT_EQ (sessionId.length(), 32);
}

TEST_F (McpServerTest, BodiesThatAreNotOneJsonObject)
{
    const juce::String notRpc =
        R"({"jsonrpc": "2.0", "id": null, "error": {"code": -32700, "message": "Not JSON-RPC."}})";
    // A number past what the parser holds, and nesting past the limit, are refused unread.
    const juce::String deep = juce::String::repeatedString ("[", 300) + juce::String::repeatedString ("]", 300);
    for (const juce::String body :
         {juce::String ("[1, 2]"), juce::String ("{"), juce::String(), juce::String ("42"), juce::String ("\"text\""),
          "{\"id\": " + juce::String::repeatedString ("5", 400) + "}", "{\"a\": " + deep + "}"})
    {
        const auto reply = post (port, key, body);
        EXPECT_EQ (reply.status, 400) << body;
        EXPECT_EQ (reply.body, notRpc) << body;
    }
    // No Content-Length at all: the body counts as empty once the head is in.
    const auto reply = exchange (port, {"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (port) +
                                        "\r\nAuthorization: Bearer " + key.toStdString() + "\r\n\r\n"});
    EXPECT_EQ (reply.status, 400);

    const auto note = post (port, key, R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    EXPECT_EQ (note.status, 202);
    EXPECT_EQ (note.headers["content-length"], "0");
    EXPECT_TRUE (note.body.isEmpty());
    EXPECT_FALSE (note.headers.containsKey ("mcp-session-id"));
}

TEST_F (McpServerTest, PiecesAreAssembledAndTheBodyLimitHolds)
{
    const auto whole = request (port, key, initialize);
    const auto headEnd = whole.find ("\r\n\r\n");
    const auto reply = exchange (port, {whole.substr (0, 10), whole.substr (10, headEnd - 8),
                                        whole.substr (headEnd + 2, 7), whole.substr (headEnd + 9)});
    EXPECT_EQ (reply.status, 200);
    EXPECT_EQ (resultOf (reply).getProperty ("serverInfo", {}).getProperty ("title", {}).toString(), "Tundrel");

    const std::string limit (4194304, ' ');
    EXPECT_EQ (exchange (port, {request (port, key, juce::String (limit))}).status, 400);
    EXPECT_EQ (exchange (port, {request (port, key, juce::String (limit + " "))}).status, 413);
}

TEST_F (McpServerTest, ToolsRunOnTheMessageThreadAndReportTheirFailures)
{
    auto reply = pumped ([&] { return post (port, key, call ("count")); });
    EXPECT_EQ (toolText (reply), "Counted 1.");
    EXPECT_FALSE ((bool)resultOf (reply).getProperty ("isError", true));

    reply = pumped ([&] { return post (port, key, call ("fail")); });
    EXPECT_EQ (toolText (reply), "It failed.");
    EXPECT_TRUE ((bool)resultOf (reply).getProperty ("isError", false));

    reply = post (port, key, call ("nothing"));
    EXPECT_EQ (
        reply.body,
        R"({"jsonrpc": "2.0", "id": 9, "result": {"content": [{"type": "text", "text": "No tool named nothing."}], "isError": true}})");
}

// A call that timed out never acts afterwards; one that already runs is waited for.
TEST_F (McpServerTest, TimedOutCallsNeverActLater)
{
    server.stop();
    server.setToolWaitSteps (3);
    ASSERT_EQ (server.start (port, key), "");

    // The message thread (this one) is busy: the call gives up and the tool never runs.
    const auto reply = post (port, key, call ("count"));
    EXPECT_EQ (toolText (reply), "Tundrel did not answer in time.");
    EXPECT_TRUE ((bool)resultOf (reply).getProperty ("isError", false));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (runs.load(), 0);

    // A tool that takes longer than the wait but has begun: its own result comes back.
    const auto slow = pumped ([&] { return post (port, key, call ("slow")); });
    EXPECT_EQ (toolText (slow), "Slow 1.");
    EXPECT_FALSE ((bool)resultOf (slow).getProperty ("isError", true));
}

TEST_F (McpServerTest, StopEndsWaitsPromptlyAndTheNextClientIsServed)
{
    // A client that says nothing delays no other.
    const int silent = connectTo (port);
    ASSERT_GE (silent, 0);
    rig::Span beside;
    EXPECT_EQ (post (port, key, initialize).status, 200);
    beside.stop();
    ::close (silent);

    // A tool call whose message thread is busy, and a silent client: stop still returns in time.
    auto waiting = std::async (std::launch::async, [&] { return post (port, key, call ("count")); });
    juce::Thread::sleep (300); // the call is in before the silent client queues behind it
    const int quiet = connectTo (port);
    juce::Thread::sleep (200);
    rig::Span stopping;
    server.stop();
    stopping.stop();
    EXPECT_FALSE (server.isRunning());
    EXPECT_EQ (toolText (waiting.get()), "Tundrel did not answer in time.");
    ::close (quiet);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (runs.load(), 0);
    RIG_EXPECT_ON_TIME (beside.judge (1000.0, 100.0), "a call beside a silent client");
    RIG_EXPECT_ON_TIME (stopping.judge (3000.0, 200.0), "the stop");
}

TEST_F (McpServerTest, StartFailuresLeaveTheServerStopped)
{
    McpServer second;
    EXPECT_EQ (second.start (port, key), "Port " + juce::String (port) + " is in use or blocked. Try another.");
    EXPECT_FALSE (second.isRunning());
    EXPECT_EQ (second.start (freePort(), "short"), "The key is too short.");
    EXPECT_FALSE (second.isRunning());
}

// Clients that send a real request one byte a second, more of them than the server keeps
// open: the oldest are closed to make room, the rest when the request deadline passes, and a
// real call meanwhile is answered as quickly as ever.
// The server with as few waiting places as slow clients can fill from threads of this test.
void restartWithFewPlaces (McpServer& server, int port, int places)
{
    server.stop();
    server.setWaitingPlaces (places);
    ASSERT_EQ (server.start (port, key), "");
    ASSERT_EQ (server.getWaitingPlaces(), places);
}

TEST_F (McpServerTest, SlowClientsAreCutAndDelayNoCall)
{
    restartWithFewPlaces (server, port, 256);
    const int slowClients = server.getWaitingPlaces() + 100;
    SlowClients slow (port, request (port, key, initialize), slowClients, McpServer::requestDeadlineMs);

    double slowest = 0.0;
    rig::Span among;
    const auto end = juce::Time::getMillisecondCounterHiRes() + 9000.0;
    for (int calls = 0; juce::Time::getMillisecondCounterHiRes() < end; ++calls)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto reply = pumped ([&] { return post (port, key, call ("count", calls)); });
        slowest = std::max (slowest, juce::Time::getMillisecondCounterHiRes() - started);
        EXPECT_EQ (toolText (reply), "Counted " + juce::String (calls + 1) + ".");
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    }
    slow.stop();

    std::cout << "the slowest real call took " << (int)slowest << " ms; " << slow.connected.load()
              << " slow connections, " << slow.cutEarly.load() << " closed to make room" << std::endl;
    EXPECT_GE (slow.connected.load(), slowClients);
    EXPECT_GE (slow.cutEarly.load(), slowClients - server.getWaitingPlaces()) << "the bound on open connections";
    EXPECT_EQ (slow.overstayed.load(), 0) << "slow clients held their connections past the request deadline";
    RIG_EXPECT_ON_TIME (among.judge (1000.0, 100.0, slowest), "the slowest real call among the slow clients");
}

// A real client may take a moment between connecting and sending (a busy machine, a slow
// runtime): while slow clients fill every slot, it is not the one closed to make room.
TEST_F (McpServerTest, AClientThatConnectsThenSendsIsNotCutForSlowOnes)
{
    restartWithFewPlaces (server, port, 256);
    SlowClients slow (port, request (port, key, initialize), server.getWaitingPlaces() + 100,
                      McpServer::requestDeadlineMs);
    juce::Thread::sleep (1500); // every slot is taken and new slow clients keep arriving

    const auto ping = request (port, key, R"({"jsonrpc":"2.0","id":3,"method":"ping"})");
    int answered = 0;
    for (int i = 0; i < 5; ++i)
    {
        const auto reply = pumped (
            [&]
            {
                const int fd = connectTo (port);
                juce::Thread::sleep (300);
                sendAll (fd, ping);
                auto r = parse (readAll (fd));
                ::close (fd);
                return r;
            });
        answered += reply.status == 200 ? 1 : 0;
    }
    slow.stop();
    EXPECT_EQ (answered, 5) << slow.cutEarly.load() << " slow connections were closed to make room";
}

TEST_F (McpServerTest, ManyClientsAtOnceAreAllServed)
{
    std::vector<std::future<Reply>> clients;
    for (int i = 0; i < 50; ++i)
        clients.push_back (std::async (std::launch::async, [&]
                                       { return post (port, key, R"({"jsonrpc":"2.0","id":3,"method":"ping"})"); }));
    int answered = 0;
    for (auto& c : clients)
    {
        const auto reply = c.get();
        answered += reply.status == 200 && reply.body == R"({"jsonrpc": "2.0", "id": 3, "result": {}})";
    }
    EXPECT_EQ (answered, 50);
}

namespace
{
// A flooder ends its connection with a reset, as a flood's tool does: a plain close leaves each
// port waiting out its time, and at tens of thousands a second loopback's ports run out.
void resetAndClose (int fd)
{
    const linger reset{1, 0};
    ::setsockopt (fd, SOL_SOCKET, SO_LINGER, &reset, sizeof (reset));
    ::close (fd);
}

// A flooder's connect gives up after 20 ms rather than waiting the second a dropped SYN waits
// for its retry (a port reused while the server's end of it still waits out its time, or the
// listener's queue full a moment): so the flood goes on at its pace while the calls are made.
int floodConnect (int port)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t)port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    if (::connect (fd, (sockaddr*)&address, sizeof (address)) == 0)
        return fd;
    if (errno == EINPROGRESS)
    {
        pollfd wait{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof (error);
        if (::poll (&wait, 1, 20) == 1 && ::getsockopt (fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
            return fd;
    }
    resetAndClose (fd);
    return -1;
}
} // namespace

// Connections without a key, thousands a second from several threads, that connect and say
// nothing: every real call meanwhile is answered within a second, as the waiting places are the
// flood's and the real client is read as it is taken.
TEST_F (McpServerTest, AConnectFloodWithoutAKeyDelaysNoRealCallPastASecond)
{
    // Each flooder holds its connections a moment, as a process of its own would; here they
    // share this process's open-file limit with the server's waiting places (half of it).
    rlimit files{};
    ::getrlimit (RLIMIT_NOFILE, &files);
    const int heldEach = (int)std::min<rlim_t> (400, files.rlim_cur / 16);
    std::atomic<bool> done{false};
    std::atomic<int> connects{0};
    std::vector<std::thread> flood;
    for (int t = 0; t < 4; ++t)
        flood.emplace_back (
            [&]
            {
                std::deque<int> held;
                while (!done)
                {
                    const int fd = floodConnect (port);
                    if (fd < 0)
                    {
                        juce::Thread::sleep (1);
                        continue;
                    }
                    ++connects;
                    held.push_back (fd);
                    if ((int)held.size() > heldEach)
                    {
                        resetAndClose (held.front());
                        held.pop_front();
                    }
                }
                for (const int fd : held)
                    resetAndClose (fd);
            });
    juce::Thread::sleep (1000); // every waiting place is the flood's

    rig::Span among;
    const int before = connects.load();
    double slowest = 0.0;
    int answered = 0;
    for (int calls = 0; calls < 10; ++calls)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto reply = pumped ([&] { return post (port, key, call ("count", calls)); });
        slowest = std::max (slowest, juce::Time::getMillisecondCounterHiRes() - started);
        answered += toolText (reply).startsWith ("Counted ") ? 1 : 0;
    }
    const double floodRate = (connects.load() - before) / (among.elapsedMs() / 1000.0);
    done = true;
    for (auto& t : flood)
        t.join();

    std::cout << "a flood of " << (int)floodRate << " connections a second; the slowest of 10 real calls took "
              << (int)slowest << " ms" << std::endl;
    EXPECT_EQ (answered, 10);
    // Flood threads the machine did not run while the calls were made leave nothing to judge.
    if (floodRate < 1000.0)
        GTEST_SKIP() << "the flood made " << (int)floodRate << " connections a second while the calls ran";
    RIG_EXPECT_ON_TIME (among.judge (1000.0, 100.0, slowest), "the slowest real call under a connect flood");
}
