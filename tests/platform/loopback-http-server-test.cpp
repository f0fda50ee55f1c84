#include "rig/loopback-http-server.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
// GTEST_SKIP returns from the function it stands in, so this belongs in the test body itself, not
// in a helper.
#define SKIP_WITHOUT_PYTHON()                                                                                          \
    if (!rig::hasProgram ("python3"))                                                                                  \
    GTEST_SKIP() << "python3 is not installed"

struct Fetched
{
    bool opened = false;
    int status = 0;
    juce::StringPairArray headers;
    juce::MemoryBlock body;
};

// The stream options keep pointers into result, which is declared before the stream and so
// outlives it. Without a stream, opened stays false and body empty. With post set, the URL's POST
// data goes out as the request's body.
Fetched fetch (const juce::URL& url, bool post = false)
{
    Fetched result;
    auto stream = url.createInputStream (juce::URL::InputStreamOptions (post ? juce::URL::ParameterHandling::inPostData
                                                                             : juce::URL::ParameterHandling::inAddress)
                                             .withConnectionTimeoutMs (5000)
                                             .withStatusCode (&result.status)
                                             .withResponseHeaders (&result.headers));
    if (stream != nullptr)
    {
        result.opened = true;
        stream->readIntoMemoryBlock (result.body);
    }
    return result;
}

// The fixed seed gives the same bytes on each run, so a mismatch can be repeated; nextInt (256)
// covers 0 to 255.
juce::MemoryBlock randomBytes (size_t size)
{
    juce::MemoryBlock block (size);
    juce::Random random (1234);
    for (size_t i = 0; i < size; ++i)
        static_cast<juce::uint8*> (block.getData())[i] = static_cast<juce::uint8> (random.nextInt (256));
    return block;
}
} // namespace

TEST (LoopbackHttpServer, ServesFilesFromItsFolder)
{
    SKIP_WITHOUT_PYTHON();

    rig::LoopbackHttpServer server;
    const auto bytes = randomBytes (200000);
    // create() also makes the missing folder sub, which has to exist before the data is written.
    ASSERT_TRUE (server.getRootFolder().getChildFile ("sub/data.bin").create());
    ASSERT_TRUE (
        server.getRootFolder().getChildFile ("sub/data.bin").replaceWithData (bytes.getData(), bytes.getSize()));
    ASSERT_TRUE (server.start()) << server.getErrorText();

    EXPECT_GT (server.getPort(), 0);
    EXPECT_EQ (server.getBaseUrl(), "http://127.0.0.1:" + juce::String (server.getPort()));

    const auto got = fetch (server.url ("/sub/data.bin"));
    ASSERT_TRUE (got.opened);
    EXPECT_EQ (got.status, 200);
    EXPECT_TRUE (got.body == bytes);
    EXPECT_EQ (got.headers["Content-Length"], "200000");

    const auto missing = fetch (server.url ("/sub/absent.bin"));
    EXPECT_EQ (missing.status, 404);
}

TEST (LoopbackHttpServer, AnswersCannedRoutes)
{
    SKIP_WITHOUT_PYTHON();

    rig::LoopbackHttpServer server;
    ASSERT_TRUE (server.start()) << server.getErrorText();

    rig::LoopbackHttpServer::Route created;
    created.path = "/api/thing";
    created.status = 201;
    created.headers.set ("X-Tundrel-Check", "yes");
    created.headers.set ("Content-Type", "application/json");
    created.body.append ("{\"ok\":true}", 11);
    server.setRoute (created); // added while the server runs

    // The copy keeps the headers, and replaceAll swaps the 11 copied bytes for 7; append would
    // leave both texts in the body.
    rig::LoopbackHttpServer::Route withQuery = created;
    withQuery.path = "/api/thing?v=2";
    withQuery.status = 200;
    withQuery.body.replaceAll ("{\"v\":2}", 7);
    server.setRoute (withQuery);

    rig::LoopbackHttpServer::Route refused;
    refused.path = "/refused";
    refused.status = 403;
    refused.body.append ("no", 2);
    server.setRoute (refused);

    const auto a = fetch (server.url ("/api/thing"));
    ASSERT_TRUE (a.opened);
    EXPECT_EQ (a.status, 201);
    EXPECT_EQ (a.headers["X-Tundrel-Check"], "yes");
    EXPECT_EQ (a.body.toString(), "{\"ok\":true}");

    EXPECT_EQ (fetch (server.url ("/api/thing?v=2")).body.toString(), "{\"v\":2}");
    // No route names v=3, so the route for the bare path answers, while v=2 above got its own.
    EXPECT_EQ (fetch (server.url ("/api/thing?v=3")).body.toString(), "{\"ok\":true}");
    EXPECT_EQ (fetch (server.url ("/refused")).status, 403);

    server.removeRoute ("/refused");
    EXPECT_EQ (fetch (server.url ("/refused")).status, 404);
}

TEST (LoopbackHttpServer, RedirectsSlowRoutesAndRequestLog)
{
    SKIP_WITHOUT_PYTHON();

    rig::LoopbackHttpServer server;
    ASSERT_TRUE (server.getRootFolder().getChildFile ("target.txt").replaceWithText ("arrived"));
    ASSERT_TRUE (server.start()) << server.getErrorText();

    rig::LoopbackHttpServer::Route moved;
    moved.path = "/old";
    moved.status = 302;
    moved.redirectTo = "/target.txt";
    server.setRoute (moved);

    rig::LoopbackHttpServer::Route slow;
    slow.path = "/slow";
    slow.delayMs = 300;
    slow.chunkDelayMs = 50;
    slow.body = randomBytes (4096); // four pieces, three pauses between them
    server.setRoute (slow);

    // The client follows the 302 itself, so this is the target file's reply, and one fetch leaves
    // two requests in the log.
    const auto redirected = fetch (server.url ("/old"));
    EXPECT_EQ (redirected.status, 200);
    EXPECT_EQ (redirected.body.toString(), "arrived");

    const auto before = std::chrono::steady_clock::now();
    const auto slowly = fetch (server.url ("/slow"));
    // The 300 ms delay and three pauses of 50 ms add up to 450 ms, which leaves 50 ms of slack
    // above this bound.
    EXPECT_GE (std::chrono::steady_clock::now() - before, std::chrono::milliseconds (400));
    EXPECT_TRUE (slowly.body == slow.body);

    const auto posted = fetch (server.url ("/upload").withPOSTData ("payload=1"), true);
    EXPECT_EQ (posted.status, 404);

    const auto requests = server.getRequests();
    // Three fetches and the followed redirect make four, in order of arrival. It is an ASSERT
    // because the lines below index up to 3.
    ASSERT_EQ (requests.size(), 4u);
    EXPECT_EQ (requests[0].path, "/old");
    EXPECT_EQ (requests[1].path, "/target.txt");
    EXPECT_EQ (requests[2].path, "/slow");
    EXPECT_EQ (requests[3].method, "POST");
    EXPECT_EQ (requests[3].path, "/upload");
    EXPECT_EQ (requests[3].body.toString(), "payload=1");
    EXPECT_EQ (requests[3].headers["Host"], "127.0.0.1:" + juce::String (server.getPort()));
}

TEST (LoopbackHttpServer, StopsAndFreesItsPort)
{
    SKIP_WITHOUT_PYTHON();

    // Declared outside the block so that the address outlives the server, which is destroyed at
    // the closing brace.
    juce::URL url;
    {
        rig::LoopbackHttpServer server;
        ASSERT_TRUE (server.start()) << server.getErrorText();
        url = server.url ("/");
        EXPECT_EQ (fetch (url).status, 200); // the folder's listing
    }
    EXPECT_FALSE (fetch (url).opened);
}
