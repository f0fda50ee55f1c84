#include "page/linked-download.h"

#include "rig/loopback-http-server.h"

#include <gtest/gtest.h>

TEST (LinkedDownload, RedirectsAreResolvedAndCheckedLikeTheFirstAddress)
{
    EXPECT_EQ (page::resolveRedirect ("https://a.example/x/y.mp3?q=1", "z.mp3"), "https://a.example/x/z.mp3");
    EXPECT_EQ (page::resolveRedirect ("https://a.example/x/y.mp3", "/top.mp3"), "https://a.example/top.mp3");
    EXPECT_EQ (page::resolveRedirect ("http://127.0.0.1:8080/a", "/b"), "http://127.0.0.1:8080/b");
    EXPECT_EQ (page::resolveRedirect ("https://a.example/x", "//cdn.example/s.mp3"), "https://cdn.example/s.mp3");

    const struct { const char* first; const char* next; bool allowed; } cases[] = {
        { "https://a.example/s.mp3", "https://cdn.example/s.mp3", true },
        { "https://a.example/s.mp3", "http://127.0.0.1/s.mp3", false },
        { "https://a.example/s.mp3", "http://localhost:631/", false },
        { "https://a.example/s.mp3", "http://192.168.1.1/", false },
        { "https://a.example/s.mp3", "http://[::1]/", false },
        { "https://a.example/s.mp3", "file:///etc/passwd", false },
        { "http://127.0.0.1:9000/s.mp3", "http://127.0.0.1:9000/t.mp3", true },
        { "http://127.0.0.1:9000/s.mp3", "ftp://127.0.0.1/t.mp3", false },
    };
    for (auto& c : cases)
        EXPECT_EQ (page::isRedirectAllowed (c.first, c.next), c.allowed) << c.first << " -> " << c.next;
}

TEST (LinkedDownload, FetchSendsTheHeadersAndFollowsAtMostFiveRedirects)
{
    rig::LoopbackHttpServer server;
    ASSERT_TRUE (server.start()) << server.getErrorText();
    server.getRootFolder().getChildFile ("sound.bin").replaceWithText ("0123456789");
    for (int i = 1; i <= 6; ++i)
    {
        rig::LoopbackHttpServer::Route hop;
        hop.path = "/hop" + juce::String (i);
        hop.status = 302;
        hop.redirectTo = i == 1 ? juce::String ("/sound.bin") : "/hop" + juce::String (i - 1);
        server.setRoute (hop);
    }
    rig::LoopbackHttpServer::Route toFile;
    toFile.path = "/to-file";
    toFile.status = 302;
    toFile.redirectTo = "file:///etc/hostname";
    server.setRoute (toFile);

    juce::String error;
    auto bytes = page::fetchLinkedAudio (server.getBaseUrl() + "/hop5", "https://page.example/p", error);
    EXPECT_TRUE (error.isEmpty()) << error;
    EXPECT_EQ (bytes.toString(), "0123456789");

    const auto requests = server.getRequests();
    ASSERT_FALSE (requests.empty());
    auto header = [&] (const juce::String& name)
    {
        for (auto& key : requests.back().headers.getAllKeys())
            if (key.equalsIgnoreCase (name))
                return requests.back().headers[key];
        return juce::String();
    };
    EXPECT_EQ (header ("User-Agent"), "Tundrel");
    EXPECT_EQ (header ("Referer"), "https://page.example/p");

    error = {};
    EXPECT_TRUE (page::fetchLinkedAudio (server.getBaseUrl() + "/hop6", "about:blank", error).isEmpty());
    EXPECT_EQ (error, "Could not download the audio");
    error = {};
    EXPECT_TRUE (page::fetchLinkedAudio (server.getBaseUrl() + "/to-file", {}, error).isEmpty());
    EXPECT_EQ (error, "Could not download the audio");

    // A page that is not on the web sends no Referer.
    page::fetchLinkedAudio (server.getBaseUrl() + "/sound.bin", "about:blank", error);
    const auto last = server.getRequests();
    ASSERT_FALSE (last.empty());
    for (auto& key : last.back().headers.getAllKeys())
        EXPECT_FALSE (key.equalsIgnoreCase ("Referer"));
}

TEST (LinkedDownload, APageAddressCannotAddHeadersAndALongBodyIsCut)
{
    rig::LoopbackHttpServer server;
    ASSERT_TRUE (server.start()) << server.getErrorText();
    server.getRootFolder().getChildFile ("s.bin").replaceWithText ("abc");

    juce::String error;
    EXPECT_EQ (page::fetchLinkedAudio (server.getBaseUrl() + "/s.bin", "https://page.example/p\r\nX-Injected: 1", error)
                   .toString(),
               "abc");
    auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    for (auto& key : requests[0].headers.getAllKeys())
    {
        EXPECT_FALSE (key.equalsIgnoreCase ("X-Injected"));
        EXPECT_FALSE (key.equalsIgnoreCase ("Referer"));
    }

    // Served from a file, so the fixture streams it at full speed.
    const auto big = server.getRootFolder().getChildFile ("big.bin");
    {
        juce::FileOutputStream out (big);
        ASSERT_TRUE (out.openedOk());
        juce::HeapBlock<char> block (1 << 20, true);
        for (int i = 0; i < 80; ++i)
            out.write (block.get(), 1 << 20);
        out.write ("tail-beyond-the-cap", 19);
    }
    error = {};
    const auto body = page::fetchLinkedAudio (server.getBaseUrl() + "/big.bin", {}, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    EXPECT_EQ ((juce::int64) body.getSize(), page::maxLinkedDownloadBytes);
}
