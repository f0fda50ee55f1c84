#include "page-host/page-host-reach.h"

#include "platform/curl-fetch.h"
#include "platform/network-address.h"
#include "platform/public-web-proxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace
{
juce::String hostAndPort (const juce::String& host, int port)
{
    return PageReach::canonicalHost (host) + ":" + juce::String (port);
}

void noteIn (std::set<juce::String>& set, const platform::ProxyRequest& request)
{
    if (set.size() >= 256)
        set.clear();
    set.insert (hostAndPort (request.host, request.port));
}
} // namespace

bool PageReach::originOf (const juce::String& url, Origin& origin)
{
    const auto parsed = platform::parseAddress (url);
    if (!parsed.valid || (parsed.scheme != "http" && parsed.scheme != "https") || parsed.host.isEmpty())
        return false;
    origin.scheme = parsed.scheme;
    origin.host = canonicalHost (parsed.host);
    origin.port = parsed.port > 0 ? parsed.port : parsed.scheme == "https" ? 443 : 80;
    return true;
}

juce::String PageReach::canonicalHost (const juce::String& host)
{
    auto name = host.trim().toLowerCase();
    if (name.startsWithChar ('[') && name.endsWithChar (']'))
        name = name.substring (1, name.length() - 1);
    char text[INET6_ADDRSTRLEN] = {};
    in_addr v4{};
    in6_addr v6{};
    if (inet_aton (name.toRawUTF8(), &v4) != 0 && inet_ntop (AF_INET, &v4, text, sizeof (text)) != nullptr)
        return text;
    if (inet_pton (AF_INET6, name.toRawUTF8(), &v6) == 1 && inet_ntop (AF_INET6, &v6, text, sizeof (text)) != nullptr)
        return text;
    return name;
}

juce::StringArray PageReach::localAddressesOf (const juce::String& host)
{
    juce::StringArray addresses;
    for (const auto& address : platform::lookUpHost (canonicalHost (host)))
    {
        addrinfo hints{};
        hints.ai_flags = AI_NUMERICHOST;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo (address.toRawUTF8(), nullptr, &hints, &found) != 0)
            return {};
        const bool local = platform::isThisMachineOrPrivate (found->ai_addr);
        ::freeaddrinfo (found);
        if (!local)
            return {};
        addresses.add (address);
    }
    return addresses;
}

bool PageReach::isShownLocalOrigin (const juce::String& origin) const
{
    Origin sender;
    if (!originOf (origin, sender))
        return false;
    const std::lock_guard<std::mutex> sl (lock);
    return reach.has_value() && reach->shown && sender.host == reach->host && sender.port == reach->port;
}

void PageReach::keepShownReach()
{
    if (!stillShown.has_value() && reach.has_value() && reach->shown)
        stillShown = reach;
}

template <typename Change> void PageReach::changeReach (Change&& change)
{
    bool ended = false;
    {
        const std::lock_guard<std::mutex> sl (lock);
        const auto before = reach;
        change();
        ended = before.has_value() &&
                (!reach.has_value() || reach->scheme != before->scheme || reach->host != before->host ||
                 reach->port != before->port || reach->addresses != before->addresses);
    }
    if (ended && onTakenBack)
        onTakenBack();
}

void PageReach::userOpened (const juce::String& url, const juce::StringArray& localAddresses)
{
    changeReach (
        [&]
        {
            stepComing = false;
            openStarted = false;
            askedFor = url;
            keepShownReach();
            Origin origin;
            if (localAddresses.isEmpty() || !originOf (url, origin))
                return reach.reset();
            reach = Reach{origin.scheme, origin.host, origin.port, localAddresses, false};
            opened[hostAndPort (origin.host, origin.port)] = localAddresses;
            // What was refused there before is reached now.
            refused.clear();
            unreached.clear();
        });
}

void PageReach::historyStepComing (const juce::String& target)
{
    const std::lock_guard<std::mutex> sl (lock);
    stepComing = true;
    askedFor = target;
}

bool PageReach::staysOnOrigin (const juce::String& url) const
{
    Origin origin;
    return url.isEmpty() || (originOf (url, origin) && reach.has_value() && origin.scheme == reach->scheme &&
                             origin.host == reach->host && origin.port == reach->port);
}

void PageReach::mainFrameStarted (const juce::String& startUrl)
{
    // What the proxy refused stays noted across loads: the request of a navigation can reach the
    // proxy before its start is told here.
    changeReach (
        [&]
        {
            const bool step = std::exchange (stepComing, false);
            openStarted = true;
            // The engine names a load's address only once its own news has gone round, which on
            // a busy machine (or a load in a new web process) can be after the start is told.
            const auto asked = std::exchange (askedFor, {});
            const auto url = asked.isNotEmpty() ? asked : startUrl;
            keepShownReach();
            if (reach.has_value() && staysOnOrigin (url))
            {
                reach->shown = false; // the page that is still there waits with the load
                return;
            }
            reach.reset();
            // Back to a page the user opened: at its addresses as they were then.
            Origin origin;
            if (step && originOf (url, origin))
                if (const auto known = opened.find (hostAndPort (origin.host, origin.port)); known != opened.end())
                {
                    reach = Reach{origin.scheme, origin.host, origin.port, known->second, false};
                    refused.clear();
                    unreached.clear();
                }
        });
}

void PageReach::mainFrameRedirected (const juce::String& url)
{
    changeReach (
        [&]
        {
            if (reach.has_value() && !staysOnOrigin (url))
                reach.reset();
        });
}

void PageReach::mainFrameCommitted (const juce::String& url)
{
    changeReach (
        [&]
        {
            shownPage = url;
            stillShown.reset();
            if (reach.has_value() && url.isNotEmpty() && staysOnOrigin (url))
                reach->shown = true;
            else
                reach.reset();
        });
}

void PageReach::mainFrameEnded()
{
    // No page showed since the reach was kept: the documents there are still that page's own.
    // (A link the program fetches instead of showing ends this way.) A reach given to a load
    // that showed nothing (an answer with no page, a closed connection) was that load's alone.
    changeReach (
        [&]
        {
            if (!openStarted)
                return;
            if (stillShown.has_value())
                reach = std::exchange (stillShown, std::nullopt);
            else if (reach.has_value() && !reach->shown)
                reach.reset();
        });
}

juce::StringArray PageReach::pinnedFor (const platform::ProxyRequest& request) const
{
    const std::lock_guard<std::mutex> sl (lock);
    if (!reach.has_value() || canonicalHost (request.host) != reach->host || request.port != reach->port)
        return {};
    // Only what cannot change anything passes from anyone, and what the opened origin's own
    // documents send: before the page shows, the page that is still there could send through the
    // opening, and once it shows, a frame of another origin inside it, or a worker, could. The
    // engine names who sent a request in Origin, which no page can set itself (and a secure
    // origin's requests, inside their tunnel, are judged by the engine's own rule for the origin).
    // A tunnel carries https and wss alone, a plain request http and ws: each reaches only the
    // origin of its own scheme.
    if (request.tunnel != (reach->scheme == "https"))
        return {};
    const bool harmless =
        ((request.method == "GET" || request.method == "HEAD") && !request.upgrade) || request.method == "CONNECT";
    Origin sender;
    const bool fromItsOwnPage = originOf (request.origin, sender) && sender.scheme == reach->scheme &&
                                sender.host == reach->host && sender.port == reach->port;
    return harmless || fromItsOwnPage ? reach->addresses : juce::StringArray();
}

void PageReach::noteRefused (const platform::ProxyRequest& request)
{
    const std::lock_guard<std::mutex> sl (lock);
    noteIn (refused, request);
}

juce::String PageReach::getShownPage() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return shownPage;
}

juce::String PageReach::addressOf (const platform::ProxyRequest& request)
{
    const auto host = request.host.containsChar (':') ? "[" + request.host + "]" : request.host;
    if (request.tunnel)
        return "https://" + host + ":" + juce::String (request.port);
    // The head the proxy would have sent: "GET /path HTTP/1.1".
    const auto line = juce::String (request.head.substr (0, request.head.find ("\r\n")));
    const auto path = line.fromFirstOccurrenceOf (" ", false, false).upToLastOccurrenceOf (" ", false, false);
    return (request.scheme + "://" + host + ":" + juce::String (request.port) + path).substring (0, 400);
}

bool PageReach::isNotedIn (const std::set<juce::String>& set, const juce::String& url) const
{
    Origin origin;
    if (!originOf (url, origin))
        return false;
    const std::lock_guard<std::mutex> sl (lock);
    return set.count (hostAndPort (origin.host, origin.port)) > 0;
}

bool PageReach::wasRefused (const juce::String& url) const
{
    return isNotedIn (refused, url);
}

void PageReach::noteUnreached (const platform::ProxyRequest& request)
{
    const std::lock_guard<std::mutex> sl (lock);
    noteIn (unreached, request);
}

bool PageReach::wasUnreached (const juce::String& url) const
{
    return isNotedIn (unreached, url);
}
