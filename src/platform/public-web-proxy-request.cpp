/*
 * Turns the head a proxy client sent into a ProxyRequest, and looks up addresses for host names.
 * readProxyRequest splits the head into lines, gathers the headers the proxy itself needs, then
 * reads the request line. A CONNECT target goes through splitAuthority and ends there; other
 * targets go through parseAddress, and the head is rewritten for the server. Nothing is shared
 * between calls, but lookUpHost may block on the system resolver.
 */
#include "platform/public-web-proxy.h"

#include "platform/curl-fetch.h"

#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace platform
{
namespace
{
// "host:port" or "[v6]:port"; false for anything else.
bool splitAuthority (const juce::String& authority, juce::String& host, int& port)
{
    // The last colon divides host from port, so "[::1]:443" gives "[::1]" and "443".
    const int colon = authority.lastIndexOfChar (':');
    if (colon <= 0)
        return false;
    const auto portText = authority.substring (colon + 1);
    host = authority.substring (0, colon);
    if (host.startsWithChar ('['))
    {
        if (!host.endsWithChar (']'))
            return false;
        host = host.substring (1, host.length() - 1);
        if (!host.containsOnly ("0123456789abcdefABCDEF:."))
            return false;
    }
    else if (!host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._"))
        return false;
    // "[]" passes the checks above and is stopped here as an empty host. Five digits at most keep
    // the number within int; 65536 to 99999 fail the range check below.
    if (host.isEmpty() || portText.isEmpty() || portText.length() > 5 || !portText.containsOnly ("0123456789"))
        return false;
    port = portText.getIntValue();
    host = host.toLowerCase();
    return port > 0 && port < 65536;
}
} // namespace

bool isLoopbackName (const juce::String& host)
{
    auto name = host.toLowerCase();
    // "localhost." with its root dot is the same name. The suffix test includes a dot, so
    // "mylocalhost" does not match.
    if (name.endsWithChar ('.'))
        name = name.dropLastCharacters (1);
    return name == "localhost" || name.endsWith (".localhost");
}

juce::StringArray lookUpHost (const juce::String& host)
{
    // As curl and the browsers read it: a resolver asked for such a name may answer anything.
    if (isLoopbackName (host))
        return {"127.0.0.1", "::1"};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo can list the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    juce::StringArray addresses;
    if (::getaddrinfo (host.toRawUTF8(), nullptr, &hints, &found) != 0)
        return addresses;
    for (auto* a = found; a != nullptr; a = a->ai_next)
    {
        char text[INET6_ADDRSTRLEN] = {};
        if (::getnameinfo (a->ai_addr, a->ai_addrlen, text, sizeof (text), nullptr, 0, NI_NUMERICHOST) == 0)
            addresses.addIfNotAlreadyThere (juce::String (text));
    }
    ::freeaddrinfo (found);
    return addresses;
}

// Expects a fresh request: an authorization left from an earlier head would make a new one fail.
// On false, request may be partly filled, and status holds the answer to send.
bool readProxyRequest (const std::string& head, ProxyRequest& request, int& status)
{
    status = 400;
    std::vector<std::string> lines;
    bool upgradeAsked = false, websocketOffered = false;
    int origins = 0;
    for (size_t start = 0; start < head.size();)
    {
        // Stops at the blank line that ends the head; a last piece without "\r\n" is dropped.
        const auto end = head.find ("\r\n", start);
        if (end == std::string::npos || end == start)
            break;
        lines.push_back (head.substr (start, end - start));
        start = end + 2;
    }
    if (lines.empty())
        return false;
    for (size_t i = 1; i < lines.size(); ++i)
    {
        // A folded line (obsolete continuation) could hide a header from one reader and not another.
        if (lines[i].empty() || lines[i][0] == ' ' || lines[i][0] == '\t')
            return false;
        const auto colon = lines[i].find (':');
        if (colon == std::string::npos || colon == 0)
            return false;
        const auto name = juce::String (lines[i].substr (0, colon)).trim();
        const auto value = juce::String (lines[i].substr (colon + 1)).trim();
        if (name.equalsIgnoreCase ("proxy-authorization"))
        {
            if (request.authorization.isNotEmpty())
                return false;
            request.authorization = value;
        }
        else if (name.equalsIgnoreCase ("connection") || name.equalsIgnoreCase ("proxy-connection"))
        {
            request.keepAlive = request.keepAlive || value.containsIgnoreCase ("keep-alive");
            upgradeAsked =
                upgradeAsked || (name.equalsIgnoreCase ("connection") && value.containsIgnoreCase ("upgrade"));
        }
        else if (name.equalsIgnoreCase ("upgrade"))
            websocketOffered = value.equalsIgnoreCase ("websocket");
        else if (name.equalsIgnoreCase ("origin") && ++origins == 1)
            request.origin = value;
    }
    // With several Origin headers it is unclear which one counts, so none is passed on.
    if (origins > 1)
        request.origin = {};

    // Empty tokens are kept, so a doubled space gives more than three parts and fails.
    const auto requestLine = juce::StringArray::fromTokens (juce::String (lines[0]), " ", "");
    if (requestLine.size() != 3 || !requestLine[2].startsWith ("HTTP/1."))
        return false;
    const auto method = requestLine[0];
    const auto target = requestLine[1];
    if (method.isEmpty() || !method.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
        return false;
    request.method = method;

    if (method == "CONNECT")
    {
        // A tunnel leaves request.head unset, since the client's bytes are relayed as they come.
        request.tunnel = true;
        return splitAuthority (target, request.host, request.port);
    }

    // Only absolute http and ws addresses: a tunnel carries https and wss.
    const auto parsed = parseAddress (target);
    // Every scheme but ws is compared with http, so https fails the next test.
    const auto scheme = juce::String (parsed.scheme == "ws" ? "ws" : "http");
    if (!parsed.valid || parsed.scheme != scheme || !target.startsWithIgnoreCase (scheme + "://"))
        return false;
    request.scheme = scheme;
    request.host = parsed.host;
    request.port = parsed.port > 0 ? parsed.port : 80;
    if (request.port >= 65536)
        return false;
    // A WebSocket's opening handshake: the server's answer turns the connection into the socket.
    request.upgrade = upgradeAsked && websocketOffered && method == "GET";

    const auto rest = target.substring (scheme.length() + 3);
    const int pathStart = rest.indexOfAnyOf ("/?");
    auto originForm = pathStart < 0 ? juce::String ("/") : rest.substring (pathStart);
    originForm = originForm.upToFirstOccurrenceOf ("#", false, false);
    if (originForm.startsWithChar ('?'))
        originForm = "/" + originForm;

    const bool v6 = request.host.containsChar (':');
    auto hostHeader = v6 ? "[" + request.host + "]" : request.host;
    if (parsed.port > 0)
        hostHeader << ":" << parsed.port;

    std::string out = (method + " " + originForm + " HTTP/1.1\r\n").toStdString();
    for (size_t i = 1; i < lines.size(); ++i)
    {
        const auto colon = lines[i].find (':');
        if (colon == std::string::npos || colon == 0)
            return false;
        const auto name = juce::String (lines[i].substr (0, colon)).trim().toLowerCase();
        // Host is rebuilt from the target, so it names the host connected to. Dropping "proxy-"
        // headers keeps the proxy's password from the server.
        if (name == "host" || name == "connection" || name == "proxy-connection" || name == "keep-alive" ||
            name.startsWith ("proxy-") || (name == "upgrade" && !request.upgrade))
            continue;
        out += lines[i] + "\r\n";
    }
    // The relay does not parse what follows, so "close" asks the server to end after one answer;
    // otherwise a later request for another host would reach this server.
    out += ("Host: " + hostHeader +
            (request.upgrade ? "\r\nConnection: Upgrade\r\n\r\n" : "\r\nConnection: close\r\n\r\n"))
               .toStdString();
    request.head = std::move (out);
    return true;
}
} // namespace platform
