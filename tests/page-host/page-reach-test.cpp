#include "page-host/page-host-reach.h"

#include <gtest/gtest.h>

namespace
{
// A request as the proxy reads it, with the headers given (each "Name: value").
platform::ProxyRequest requestFor (const juce::String& method, const juce::String& address,
                                   std::initializer_list<const char*> headers)
{
    std::string head = (method + " " + address + " HTTP/1.1\r\n").toStdString();
    for (const auto* h : headers)
        head += std::string (h) + "\r\n";
    head += "\r\n";
    platform::ProxyRequest request;
    int status = 0;
    EXPECT_TRUE (platform::readProxyRequest (head, request, status)) << head;
    return request;
}
} // namespace

// From the local page the user opened, while it loads and once it shows, its own documents'
// sending (named by the engine in Origin) reaches its server, what any other document sends (a
// page still there, a frame of another origin inside it, a worker) does not, and a request that
// names no sender, or two, is taken as another's. Only what changes nothing goes from anyone.
TEST (PageReach, OnlyItsOwnSendingGoesBesideHarmlessRequests)
{
    PageReach reach;
    const juce::String page = "http://nas.test:8080/own";
    reach.userOpened (page, {"10.9.9.9"});
    reach.mainFrameStarted (page);

    const struct
    {
        const char* method;
        const char* address;
        std::initializer_list<const char*> headers;
        bool reaches;
    } cases[] = {
        {"GET", "http://nas.test:8080/sub", {}, true},
        {"POST", "http://nas.test:8080/post", {"Origin: http://nas.test:8080"}, true},
        {"POST", "http://NAS.test:8080/post", {"origin: http://nas.TEST:8080"}, true},
        {"GET",
         "ws://nas.test:8080/ws",
         {"Connection: Upgrade", "Upgrade: websocket", "Origin: http://nas.test:8080"},
         true},
        {"POST", "http://nas.test:8080/post", {}, false},
        {"POST", "http://nas.test:8080/post", {"Origin: http://attacker.example"}, false},
        {"PUT", "http://nas.test:8080/post", {"Origin: http://attacker.example"}, false},
        {"POST", "http://nas.test:8080/post", {"Origin: http://nas.test:8081"}, false},
        {"POST", "http://nas.test:8080/post", {"Origin: null"}, false},
        {"POST",
         "http://nas.test:8080/post",
         {"Origin: http://nas.test:8080", "Origin: http://attacker.example"},
         false},
        {"GET",
         "ws://nas.test:8080/ws",
         {"Connection: Upgrade", "Upgrade: websocket", "Origin: http://attacker.example"},
         false},
        // Another origin of the same host is never reached, whoever sends.
        {"POST", "http://nas.test:8081/post", {"Origin: http://nas.test:8080"}, false},
    };
    for (const char* phase : {"loading", "shown"})
    {
        if (juce::String (phase) == "shown")
            reach.mainFrameCommitted (page);
        for (const auto& c : cases)
        {
            const auto pinned = reach.pinnedFor (requestFor (c.method, c.address, c.headers));
            EXPECT_EQ (!pinned.isEmpty(), c.reaches)
                << phase << ": " << c.method << " " << c.address << " " << c.headers.size();
            if (c.reaches)
            {
                EXPECT_EQ (pinned, juce::StringArray ("10.9.9.9"));
            }
        }
    }

    // Once the user leaves, nothing goes.
    reach.mainFrameStarted ("https://elsewhere.example/");
    reach.mainFrameCommitted ("https://elsewhere.example/");
    EXPECT_TRUE (
        reach.pinnedFor (requestFor ("POST", "http://nas.test:8080/post", {"Origin: http://nas.test:8080"})).isEmpty());
    EXPECT_TRUE (reach.pinnedFor (requestFor ("GET", "http://nas.test:8080/sub", {})).isEmpty());
}

// A load that never shows its page (a link the program fetches and stops, a refused or failed
// load, one the user stops) leaves the page that shows with the reach it had, however many come
// in a row and wherever they lead; a load that shows its page ends that page's part.
TEST (PageReach, ALoadThatShowsNoPageLeavesTheShownPageItsReach)
{
    PageReach reach;
    const juce::String page = "http://nas.test:8080/own";
    const auto own = [&]
    {
        return reach.isShownLocalOrigin ("http://nas.test:8080") &&
               !reach.pinnedFor (requestFor ("POST", "http://nas.test:8080/post", {"Origin: http://nas.test:8080"}))
                    .isEmpty();
    };
    reach.userOpened (page, {"10.9.9.9"});
    reach.mainFrameStarted (page);
    reach.mainFrameCommitted (page);
    ASSERT_TRUE (own());

    for (int click = 0; click < 5; ++click)
    {
        reach.mainFrameStarted ("http://nas.test:8080/sound-" + juce::String (click) + ".mp3");
        EXPECT_FALSE (reach.isShownLocalOrigin ("http://nas.test:8080")) << click;
        reach.mainFrameEnded(); // stopped before it showed
        EXPECT_TRUE (own()) << click;
    }
    // Loads that leave the origin, or an open of another address, and are refused or stopped.
    reach.mainFrameStarted ("http://other.test:8080/");
    reach.mainFrameEnded();
    EXPECT_TRUE (own());
    reach.mainFrameStarted (page);
    reach.mainFrameRedirected ("https://elsewhere.example/");
    reach.mainFrameEnded();
    EXPECT_TRUE (own());
    reach.userOpened ("https://elsewhere.example/", {});
    reach.mainFrameStarted ("https://elsewhere.example/");
    reach.mainFrameEnded();
    EXPECT_TRUE (own());

    // A page that shows ends it, and a later load that ends brings nothing back.
    reach.userOpened ("https://elsewhere.example/", {});
    reach.mainFrameStarted ("https://elsewhere.example/");
    reach.mainFrameCommitted ("https://elsewhere.example/");
    reach.mainFrameEnded();
    EXPECT_FALSE (own());
    reach.mainFrameStarted ("https://elsewhere.example/next");
    reach.mainFrameEnded();
    EXPECT_FALSE (own());
    EXPECT_TRUE (reach.pinnedFor (requestFor ("GET", "http://nas.test:8080/sub", {})).isEmpty());
}

// A frame is of the local page the user opened only while that page shows, at its origin exactly:
// not while it loads, not for another port or host, not once the page is left, and never for a
// page whose name had a public address (no reach was given), whatever the name.
TEST (PageReach, AFrameIsLocalOnlyAtTheShownOriginTheUserOpenedLocally)
{
    PageReach reach;
    const juce::String page = "http://nas.test:8080/own";
    reach.userOpened (page, {"10.9.9.9"});
    reach.mainFrameStarted (page);
    EXPECT_FALSE (reach.isShownLocalOrigin ("http://nas.test:8080"));
    reach.mainFrameCommitted (page);
    const struct
    {
        const char* origin;
        bool local;
    } cases[] = {
        {"http://nas.test:8080", true},
        {"https://NAS.test:8080", true},
        {"http://nas.test:8081", false},
        {"http://nas.test", false},
        {"http://other.test:8080", false},
        {"http://10.9.9.9:8080", false},
        {"null", false},
        {"", false},
        {"tundrel://app", false},
        {"http://nas.test:8080.evil", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ (reach.isShownLocalOrigin (c.origin), c.local) << c.origin;

    reach.mainFrameStarted ("https://elsewhere.example/");
    EXPECT_FALSE (reach.isShownLocalOrigin ("http://nas.test:8080"));

    // A name that answered with a public address: the user's open gives no reach.
    const juce::String named = "http://evil5.localhost:8000/";
    reach.userOpened (named, {});
    reach.mainFrameStarted (named);
    reach.mainFrameCommitted (named);
    EXPECT_FALSE (reach.isShownLocalOrigin ("http://evil5.localhost:8000"));
}

// "localhost" and every name under it is this machine's loopback, never a resolver's answer, so it
// is pinned there when the user opens it; other names and literals are looked up as they are.
TEST (PageReach, ALocalhostNameIsLoopbackWhateverAResolverSays)
{
    for (const auto* name : {"localhost", "LocalHost", "evil5.localhost", "a.b.localhost.", "EVIL5.LOCALHOST"})
    {
        EXPECT_TRUE (platform::isLoopbackName (name)) << name;
        EXPECT_EQ (platform::lookUpHost (name).joinIntoString (" "), "127.0.0.1 ::1") << name;
        EXPECT_EQ (PageReach::localAddressesOf (name).joinIntoString (" "), "127.0.0.1 ::1") << name;
    }
    for (const auto* name : {"localhost.example", "evil5localhost", "localhost5", "127.0.0.1", "nas.localhost.test"})
        EXPECT_FALSE (platform::isLoopbackName (name)) << name;
    EXPECT_EQ (PageReach::localAddressesOf ("127.1").joinIntoString (" "), "127.0.0.1");
    EXPECT_TRUE (PageReach::localAddressesOf ("198.51.100.2").isEmpty());
}

// A reach ends, and is told once as it ends, when the user leaves the origin and when the open
// of it shows no page (no page was there before, or a public one was); a load within the origin
// or one that shows the origin's page ends nothing.
TEST (PageReach, AnOpenThatShowsNoPageEndsItsReachAndEachEndIsTold)
{
    PageReach reach;
    int told = 0;
    reach.onTakenBack = [&] { ++told; };
    const juce::String page = "https://127.0.0.1:18443/";
    const auto reaches = [&] { return !reach.pinnedFor (requestFor ("CONNECT", "127.0.0.1:18443", {})).isEmpty(); };

    // Opened from a public page: a 204, a closed connection, a load the user stops.
    reach.userOpened ("https://public.example/", {});
    reach.mainFrameCommitted ("https://public.example/");
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        reach.userOpened (page, {"127.0.0.1"});
        // The end of the load before, told after the open (a busy machine): not this open's.
        reach.mainFrameEnded();
        EXPECT_TRUE (reaches()) << attempt;
        reach.mainFrameStarted (page);
        EXPECT_TRUE (reaches()) << attempt; // the user's own load goes
        reach.mainFrameEnded();
        EXPECT_FALSE (reaches()) << attempt;
        EXPECT_EQ (told, attempt + 1);
    }

    // Shown, then a load within the origin, then the user leaves.
    reach.userOpened (page, {"127.0.0.1"});
    reach.mainFrameStarted (page);
    reach.mainFrameCommitted (page);
    reach.mainFrameEnded();
    reach.mainFrameStarted (page + "next");
    reach.mainFrameCommitted (page + "next");
    EXPECT_TRUE (reaches());
    EXPECT_EQ (told, 3);
    reach.userOpened ("https://public.example/", {});
    EXPECT_FALSE (reaches());
    EXPECT_EQ (told, 4);
}

// The origin is its scheme too: a tunnel reaches only an https origin and a plain request only an
// http one, and a sender of the same host and port under the other scheme is another's.
TEST (PageReach, TheOriginsSchemeIsPartOfIt)
{
    PageReach secure, plain;
    secure.userOpened ("https://nas.test:8443/", {"10.9.9.9"});
    secure.mainFrameCommitted ("https://nas.test:8443/");
    plain.userOpened ("http://nas.test:8443/", {"10.9.9.9"});
    plain.mainFrameCommitted ("http://nas.test:8443/");
    const auto connect = requestFor ("CONNECT", "nas.test:8443", {});
    EXPECT_FALSE (secure.pinnedFor (connect).isEmpty());
    EXPECT_TRUE (plain.pinnedFor (connect).isEmpty());
    EXPECT_TRUE (secure.pinnedFor (requestFor ("GET", "http://nas.test:8443/", {})).isEmpty());
    EXPECT_FALSE (
        plain.pinnedFor (requestFor ("POST", "http://nas.test:8443/p", {"Origin: http://nas.test:8443"})).isEmpty());
    EXPECT_TRUE (
        plain.pinnedFor (requestFor ("POST", "http://nas.test:8443/p", {"Origin: https://nas.test:8443"})).isEmpty());
}

// At a load's start the engine can still name the page before it (a busy machine, a load in a web
// process of its own): the start of the user's open, and of a step back to a local page, goes by
// the address that was asked for; a start nobody asked for goes by the address it names.
TEST (PageReach, AStartThatStillNamesThePageBeforeIsOfTheAddressAskedFor)
{
    PageReach reach;
    const juce::String plain = "http://127.0.0.1:18080/", secure = "https://127.0.0.1:18443/",
                       elsewhere = "https://elsewhere.example/";
    const auto reaches = [&] { return !reach.pinnedFor (requestFor ("CONNECT", "127.0.0.1:18443", {})).isEmpty(); };
    reach.userOpened (plain, {"127.0.0.1"});
    reach.mainFrameStarted (plain);
    reach.mainFrameCommitted (plain);

    reach.userOpened (secure, {"127.0.0.1"});
    reach.mainFrameStarted (plain);
    EXPECT_TRUE (reaches());
    reach.mainFrameCommitted (secure);
    reach.mainFrameEnded();
    EXPECT_TRUE (reaches());
    EXPECT_TRUE (reach.isShownLocalOrigin ("https://127.0.0.1:18443"));

    reach.userOpened (elsewhere, {});
    reach.mainFrameStarted (secure);
    EXPECT_FALSE (reaches());
    reach.mainFrameCommitted (elsewhere);

    reach.historyStepComing (secure);
    reach.mainFrameStarted (elsewhere);
    EXPECT_TRUE (reaches());
    reach.mainFrameCommitted (secure);
    EXPECT_TRUE (reach.isShownLocalOrigin ("https://127.0.0.1:18443"));

    reach.mainFrameStarted (elsewhere);
    EXPECT_FALSE (reaches());
}
