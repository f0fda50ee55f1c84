/*
 * Checks which addresses a page may have fetched and what the fetch sends, follows and returns,
 * using real HTTP servers on this machine. The first test asks the address check alone; the others
 * call page::fetchLinkedAudio and compare the returned bytes, the error text and the requests the
 * servers logged. The flag passed to both functions says whether the page is the program's own:
 * with false, connections to this machine are refused, so tests that only need a local server pass
 * true. Redirect routes must be set before the fetch that follows them.
 */
#include "page/linked-download.h"

#include "page/page-message.h"
#include "platform/curl-fetch.h"
#include "rig/loopback-http-server.h"

#include <gtest/gtest.h>

TEST (LinkedDownload, AddressesThatTwoParsersReadDifferentlyAreRefusedFromAPage)
{
    const bool foreign = false; // a page from elsewhere
    // The last two cases keep the rule narrow: a backslash encoded as %5C inside the path does not
    // touch the host and stays allowed.
    const struct
    {
        const char* url;
        bool allowed;
    } cases[] = {
        {"http://example.com\\@127.0.0.1:18080/a.wav", false},
        {"http://example.com\\.evil.example/a.wav", false},
        {"http://[::1%25lo]:18081/a.wav", false},
        {"http://[fe80::1%25eth0]/a.wav", false},
        {"http://example.com@127.0.0.1:18080/a.wav", false},
        {"https://media.example/a%5C.wav", true},
        {"https://media.example/a.wav", true},
    };
    for (auto& c : cases)
        EXPECT_EQ (page::isFetchAllowedFrom (c.url, foreign), c.allowed) << c.url;
}

TEST (LinkedDownload, ConnectionsToThisMachineAreRefusedForAPageFromElsewhere)
{
    rig::LoopbackHttpServer publicServer, innerServer;
    ASSERT_TRUE (publicServer.start()) << publicServer.getErrorText();
    ASSERT_TRUE (innerServer.start()) << innerServer.getErrorText();
    const auto pub = juce::String (publicServer.getPort());
    const auto inner = juce::String (innerServer.getPort());
    // The two bodies differ, so the bytes returned tell which server answered.
    publicServer.getRootFolder().getChildFile ("a.wav").replaceWithText ("public sound");
    innerServer.getRootFolder().getChildFile ("a.wav").replaceWithText ("private sound");
    for (auto [path, to] : {std::pair<juce::String, juce::String>{"/to-inner", "http://127.0.0.1:" + inner + "/a.wav"},
                            {"/to-inner-zone", "http://[::1%25lo]:" + inner + "/a.wav"},
                            {"/to-inner-backslash", "http://example.com\\@127.0.0.1:" + inner + "/a.wav"}})
    {
        // Each route sends the fetch on to the inner server under a different spelling, so a
        // redirect's target has to pass the same checks as the first address.
        rig::LoopbackHttpServer::Route r;
        r.path = path;
        r.status = 302;
        r.redirectTo = to;
        publicServer.setRoute (r);
    }

    // The "public" server's port counts as the web; a name maps to this machine.
    const platform::ScopedFetchTestNetwork network ({publicServer.getPort()}, {"sounds.example:" + pub + ":127.0.0.1",
                                                                               "inner.example:" + inner + ":127.0.0.1",
                                                                               "example.com:" + inner + ":127.0.0.1"});

    // Two addresses name this machine in an odd spelling, three reach it through a redirect, and
    // inner.example looks like an ordinary web name until it is resolved to 127.0.0.1.
    for (auto url :
         {"http://example.com\\@127.0.0.1:" + inner + "/a.wav", "http://[::1%25lo]:" + inner + "/a.wav",
          "http://sounds.example:" + pub + "/to-inner", "http://sounds.example:" + pub + "/to-inner-zone",
          "http://sounds.example:" + pub + "/to-inner-backslash", "http://inner.example:" + inner + "/a.wav"})
    {
        juce::String error;
        EXPECT_TRUE (page::fetchLinkedAudio (url, "https://sounds.example/p", false, error).isEmpty()) << url;
        // The text is the same for every cause, so a page does not learn why its address was
        // refused.
        EXPECT_EQ (error, "Could not download the audio") << url;
    }
    // An empty result could also come from a request that was sent and then failed; the empty log
    // shows that none arrived. This has to stand before the last fetch below, which does reach the
    // inner server.
    EXPECT_TRUE (innerServer.getRequests().empty());

    // The same page and server name succeed when no inner address is involved, so the refusals
    // above are not just a network that never works.
    juce::String error;
    EXPECT_EQ (
        page::fetchLinkedAudio ("http://sounds.example:" + pub + "/a.wav", "https://sounds.example/p", false, error)
            .toString(),
        "public sound");
    EXPECT_TRUE (error.isEmpty()) << error;

    // The program's own pages may fetch from this machine.
    EXPECT_EQ (
        page::fetchLinkedAudio ("http://sounds.example:" + pub + "/to-inner", "tundrel://app/", true, error).toString(),
        "private sound");
}

TEST (LinkedDownload, FetchSendsTheHeadersAndFollowsAtMostFiveRedirects)
{
    rig::LoopbackHttpServer server;
    ASSERT_TRUE (server.start()) << server.getErrorText();
    server.getRootFolder().getChildFile ("sound.bin").replaceWithText ("0123456789");
    // Each hop leads to the one below it and /hop1 to the file, so /hop5 takes exactly five
    // redirects and /hop6 takes six.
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
    // The target leaves HTTP for a local file, which must fail even for the program's own pages.
    toFile.redirectTo = "file:///etc/hostname";
    server.setRoute (toFile);

    juce::String error;
    auto bytes = page::fetchLinkedAudio (server.getBaseUrl() + "/hop5", "https://page.example/p", true, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    EXPECT_EQ (bytes.toString(), "0123456789");

    const auto requests = server.getRequests();
    ASSERT_FALSE (requests.empty());
    // Looks at the last request, the one for /sound.bin after five redirects, so a match shows the
    // headers were kept along the way. Names are compared without case, as HTTP treats them.
    auto header = [&] (const juce::String& name)
    {
        for (auto& key : requests.back().headers.getAllKeys())
            if (key.equalsIgnoreCase (name))
                return requests.back().headers[key];
        return juce::String();
    };
    EXPECT_EQ (header ("User-Agent"), "Tundrel");
    EXPECT_EQ (header ("Referer"), "https://page.example/p");

    // Cleared so that the text checked next can only come from this call.
    error = {};
    EXPECT_TRUE (page::fetchLinkedAudio (server.getBaseUrl() + "/hop6", "about:blank", true, error).isEmpty());
    EXPECT_EQ (error, "Could not download the audio");
    error = {};
    EXPECT_TRUE (page::fetchLinkedAudio (server.getBaseUrl() + "/to-file", {}, true, error).isEmpty());
    EXPECT_EQ (error, "Could not download the audio");

    // A page that is not on the web sends no Referer.
    page::fetchLinkedAudio (server.getBaseUrl() + "/sound.bin", "about:blank", true, error);
    // The earlier list is a copy made before these fetches, so the log is read again.
    const auto last = server.getRequests();
    ASSERT_FALSE (last.empty());
    // Goes through the names themselves, since the lookup above gives an empty text both for a
    // missing header and for an empty one.
    for (auto& key : last.back().headers.getAllKeys())
        EXPECT_FALSE (key.equalsIgnoreCase ("Referer"));
}

// A carriage return and line feed in the page's address would end the Referer line and start a
// header of the page's choosing. The whole Referer is left out instead, and the download still
// succeeds.
TEST (LinkedDownload, APageAddressCannotAddHeadersAndALongBodyIsCut)
{
    rig::LoopbackHttpServer server;
    ASSERT_TRUE (server.start()) << server.getErrorText();
    server.getRootFolder().getChildFile ("s.bin").replaceWithText ("abc");

    juce::String error;
    EXPECT_EQ (
        page::fetchLinkedAudio (server.getBaseUrl() + "/s.bin", "https://page.example/p\r\nX-Injected: 1", true, error)
            .toString(),
        "abc");
    auto requests = server.getRequests();
    // Exactly one request, so the headers checked below belong to this fetch.
    ASSERT_EQ (requests.size(), 1u);
    for (auto& key : requests[0].headers.getAllKeys())
    {
        EXPECT_FALSE (key.equalsIgnoreCase ("X-Injected"));
        EXPECT_FALSE (key.equalsIgnoreCase ("Referer"));
    }

    // Served from a file, so the fixture streams it at full speed.
    const auto big = server.getRootFolder().getChildFile ("big.bin");
    {
        // The inner block closes the stream, which writes out what it still buffers, before the
        // server reads the file.
        juce::FileOutputStream out (big);
        ASSERT_TRUE (out.openedOk());
        juce::HeapBlock<char> block (1 << 20, true);
        for (int i = 0; i < 80; ++i)
            out.write (block.get(), 1 << 20);
        // 80 blocks of 1 MiB and these 19 characters make 83886099 bytes.
        out.write ("tail-beyond-the-cap", 19);
    }
    error = {};
    const auto body = page::fetchLinkedAudio (server.getBaseUrl() + "/big.bin", {}, true, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    // A body over the limit is cut to exactly the limit and reported without an error, so the
    // caller cannot tell from the error text that the end is gone.
    EXPECT_EQ ((juce::int64)body.getSize(), page::maxLinkedDownloadBytes);
}
