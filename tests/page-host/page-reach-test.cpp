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

// While the local page the user opened is loading, its own scripts may already send: what it
// sends (named by the engine in Origin) reaches its server, what any other page sends waits for
// the page to show, and a request that names no sender, or two, is taken as another page's.
TEST (PageReach, BeforeThePageShowsOnlyItsOwnSendingGoesBesideHarmlessRequests)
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
    for (const auto& c : cases)
    {
        const auto pinned = reach.pinnedFor (requestFor (c.method, c.address, c.headers));
        EXPECT_EQ (!pinned.isEmpty(), c.reaches) << c.method << " " << c.address << " " << c.headers.size();
        if (c.reaches)
        {
            EXPECT_EQ (pinned, juce::StringArray ("10.9.9.9"));
        }
    }

    // Once it shows, every method goes; once the user leaves, nothing does.
    reach.mainFrameCommitted (page);
    EXPECT_FALSE (reach.pinnedFor (requestFor ("POST", "http://nas.test:8080/post", {})).isEmpty());
    reach.mainFrameStarted ("https://elsewhere.example/");
    EXPECT_TRUE (
        reach.pinnedFor (requestFor ("POST", "http://nas.test:8080/post", {"Origin: http://nas.test:8080"})).isEmpty());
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
