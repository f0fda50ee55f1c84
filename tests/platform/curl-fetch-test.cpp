/*
 * Tests three guards on fetching: splitting a URL into host and port, telling private addresses
 * from public ones, and refusing a connection as it is being made. The first two run through
 * tables of inputs and expected answers, without network traffic. The last makes real fetches
 * against two loopback HTTP servers, where redirects and pinned name lookups lead from one to the
 * other, and the body or the refusal flag shows which way a fetch went.
 */
#include "platform/curl-fetch.h"

#include "rig/loopback-http-server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

TEST (CurlFetch, AddressesAreReadAsCurlReadsThemAndAmbiguousOnesRefused)
{
    const struct
    {
        const char* url;
        bool valid;
        const char* host;
        // Zero means that the URL names no port. The scheme's usual port is not filled in, so the
        // https row expects 0 and not 443.
        int port;
    } cases[] = {
        {"https://Media.Example/a.mp3", true, "media.example", 0},
        {"http://user:pw@127.0.0.1:18080/a.wav", true, "127.0.0.1", 18080},
        {"http://[::1]:18081/a.wav", true, "::1", 18081},
        {"tundrel://app", true, "app", 0},
        // Another parser ends the host at the backslash and sees example.com.
        {"http://example.com\\@127.0.0.1:18080/a.wav", false, "", 0},
        {"http://example.com\\.127.0.0.1/a.wav", false, "", 0},
        {"http://[::1%25lo]:18081/a.wav", false, "", 0},
        {"http://[fe80::1%eth0]/a.wav", false, "", 0},
        {"http://a.example/a b.wav", false, "", 0},
        {"http://a.example\r\nX: 1/", false, "", 0},
        // curl decodes the escape to a byte that is not UTF-8.
        {"https://eeeeee%eee/a.wav", false, "", 0},
        {"null", false, "", 0},
        {"", false, "", 0},
    };
    for (auto& c : cases)
    {
        const auto parsed = platform::parseAddress (c.url);
        // A refused address must also come back with an empty host and port 0, not with whatever
        // was read before the fault.
        EXPECT_EQ (parsed.valid, c.valid) << c.url;
        EXPECT_EQ (parsed.host, juce::String (c.host)) << c.url;
        EXPECT_EQ (parsed.port, c.port) << c.url;
    }

    // A backslash after the authority is only a path.
    EXPECT_TRUE (platform::parseAddress ("https://a.example/dir\\file.mp3").valid);
}

TEST (CurlFetch, PeerAddressesOfThisMachineAndPrivateNetworksAreKnown)
{
    const struct
    {
        const char* address;
        bool isPrivate;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.9.9.9", true},
        {"10.1.2.3", true},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"192.168.0.10", true},
        {"169.254.169.254", true},
        {"100.64.0.1", true},
        {"0.0.0.0", true},
        {"198.18.0.1", true},
        {"224.0.0.251", true},
        {"255.255.255.255", true},
        {"8.8.8.8", false},
        {"172.32.0.1", false},
        {"93.184.216.34", false},
        {"::1", true},
        {"::", true},
        {"fe80::1", true},
        {"fd00::1", true},
        {"fec0::1", true},
        {"ff02::1", true},
        {"::ffff:127.0.0.1", true},
        {"::ffff:10.0.0.1", true},
        {"::127.0.0.1", true},
        {"64:ff9b::7f00:1", true},
        {"2002:c0a8:0101::1", true},
        {"::ffff:8.8.8.8", false},
        {"2001:4860:4860::8888", false},
        {"2002:0808:0808::1", false},
        {"::ffff:0.0.0.0", true},
        {"::ffff:169.254.169.254", true},
        {"::ffff:192.168.1.1", true},
        {"::10.0.0.1", true},
        {"64:ff9b::a9fe:a9fe", true},
        {"64:ff9b::808:808", false},
        {"64:ff9b:1::7f00:1", true},
        {"2002:7f00:0001::", true},
        {"2002:a9fe:a9fe::1", true},
        // Teredo: the server's IPv4 address, then the client's, inverted, in the last 32 bits.
        {"2001:0:4136:e378:8000:63bf:80ff:fffe", true},  // client 127.0.0.1
        {"2001:0:4136:e378:8000:63bf:f5ff:fffe", true},  // client 10.0.0.1
        {"2001:0:a00:1:8000:63bf:39cc:9bfd", true},      // server 10.0.0.1
        {"2001:0:4136:e378:8000:63bf:39cc:9bfd", false}, // client 198.51.100.2
        {"fc00::1", true},
        {"febf::1", true},
        {"ff0e::1", true},
        {"192.0.0.8", true},
        {"239.255.255.250", true},
        {"198.51.100.2", false},
        {"203.0.113.7", false},
    };
    for (auto& c : cases)
    {
        // Both structures live outside the branches because address points into one of them until
        // the check below.
        sockaddr_in v4{};
        sockaddr_in6 v6{};
        const sockaddr* address = nullptr;
        // For AF_INET, inet_pton takes plain dotted decimal and returns 0 for IPv6 text, so this
        // call also chooses the family.
        if (inet_pton (AF_INET, c.address, &v4.sin_addr) == 1)
        {
            v4.sin_family = AF_INET;
            address = reinterpret_cast<const sockaddr*> (&v4);
        }
        else
        {
            // A mistyped row ends the test here, so that a half-filled address is not judged as if
            // it were the one in the table.
            ASSERT_EQ (inet_pton (AF_INET6, c.address, &v6.sin6_addr), 1) << c.address;
            v6.sin6_family = AF_INET6;
            address = reinterpret_cast<const sockaddr*> (&v6);
        }
        EXPECT_EQ (platform::isPrivateNetworkAddress (address), c.isPrivate) << c.address;
        // The text form must give the same verdict as the binary one. The result is optional
        // because an empty one means "not an address", which differs from false, "an address, but
        // a public one".
        EXPECT_EQ (platform::isPrivateAddressLiteral (c.address), std::optional<bool> (c.isPrivate)) << c.address;
    }

    // The text forms that HTTP clients read as IPv4 are literals too; names are not.
    for (auto* text : {"2130706433", "0x7f.1", "127.1", "0177.0.0.1", "017700000001"})
        EXPECT_EQ (platform::isPrivateAddressLiteral (text), std::optional<bool> (true)) << text;
    // Brackets belong to the URL and not to the address, so "[::1]" is no literal here although
    // "::1" is.
    for (auto* text : {"example.com", "localhost", "", "[::1]", "fe80::1%lo"})
        EXPECT_FALSE (platform::isPrivateAddressLiteral (text).has_value()) << text;
}

TEST (CurlFetch, EveryConnectionIsCheckedAtConnectTimeRedirectsIncluded)
{
    // "public" stands for a server on the web; "inner" for one on this machine.
    rig::LoopbackHttpServer publicServer, innerServer;
    // The ports are read only after both servers have started, and the routes and lookups below
    // are built from them.
    ASSERT_TRUE (publicServer.start()) << publicServer.getErrorText();
    ASSERT_TRUE (innerServer.start()) << innerServer.getErrorText();
    const auto pub = juce::String (publicServer.getPort());
    const auto inner = juce::String (innerServer.getPort());
    // The two files differ in their text, so the body of a result tells which server it came from.
    publicServer.getRootFolder().getChildFile ("a.wav").replaceWithText ("public sound");
    innerServer.getRootFolder().getChildFile ("a.wav").replaceWithText ("private sound");

    // Adds a 302 answer to the public server. The fetches below therefore begin at an address that
    // is let through, and only the next hop is in question.
    auto redirect = [&] (const juce::String& path, const juce::String& to)
    {
        rig::LoopbackHttpServer::Route r;
        r.path = path;
        r.status = 302;
        r.redirectTo = to;
        publicServer.setRoute (r);
    };
    redirect ("/to-inner", "http://127.0.0.1:" + inner + "/a.wav");
    redirect ("/to-inner-name", "http://inner.example:" + inner + "/a.wav");
    redirect ("/to-inner-v6", "http://[::1]:" + inner + "/a.wav");
    redirect ("/to-inner-zone", "http://[::1%25lo]:" + inner + "/a.wav");
    redirect ("/to-inner-backslash", "http://example.com\\@127.0.0.1:" + inner + "/a.wav");
    redirect ("/to-public", "http://media.example:" + pub + "/a.wav");

    const platform::ScopedFetchTestNetwork network ({publicServer.getPort()}, {"media.example:" + pub + ":127.0.0.1",
                                                                               "inner.example:" + inner + ":127.0.0.1",
                                                                               "example.com:" + inner + ":127.0.0.1"});
    // The refusals below are expected with allowPrivateNetwork left at its default.
    platform::FetchOptions options;
    options.connectTimeoutMs = 5000;

    // Through a name and a redirect, a public server still answers.
    for (auto url : {"http://127.0.0.1:" + pub + "/a.wav", "http://127.0.0.1:" + pub + "/to-public"})
    {
        const auto result = platform::fetchUrl (url, options);
        EXPECT_TRUE (result.ok) << url << ": " << result.error;
        EXPECT_EQ (result.body.toString(), "public sound") << url;
    }

    // A name that resolves to this machine and every redirect there are refused
    // when the connection is about to be made.
    for (auto url : {"http://inner.example:" + inner + "/a.wav", "http://127.0.0.1:" + pub + "/to-inner",
                     "http://127.0.0.1:" + pub + "/to-inner-name", "http://127.0.0.1:" + pub + "/to-inner-v6",
                     "http://127.0.0.1:" + pub + "/to-inner-zone", "http://127.0.0.1:" + pub + "/to-inner-backslash"})
    {
        const auto result = platform::fetchUrl (url, options);
        EXPECT_FALSE (result.ok) << url;
        // A timeout or a missing file would also leave ok false; this flag shows that the address
        // was the reason.
        EXPECT_TRUE (result.addressRefused) << url << ": " << result.error;
        EXPECT_TRUE (result.body.isEmpty()) << url;
    }

    // Addresses two parsers read differently are not fetched at all.
    for (auto url : {"http://example.com\\@127.0.0.1:" + inner + "/a.wav", "http://[::1%25lo]:" + inner + "/a.wav"})
        EXPECT_FALSE (platform::fetchUrl (url, options).ok) << url;

    // None of the refused fetches may have sent the inner server even a request. This has to be
    // checked before the last fetch, which does reach it.
    EXPECT_TRUE (innerServer.getRequests().empty());

    // A fetch that may reach this machine does.
    options.allowPrivateNetwork = true;
    // The same redirect was refused above; only the option has changed.
    const auto local = platform::fetchUrl ("http://127.0.0.1:" + pub + "/to-inner", options);
    EXPECT_TRUE (local.ok) << local.error;
    EXPECT_EQ (local.body.toString(), "private sound");
}
