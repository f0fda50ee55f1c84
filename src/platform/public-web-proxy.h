#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>

namespace platform
{
// What one request head asked the proxy for: where to connect, the head to send there for a plain
// request (origin form, without hop-by-hop and proxy headers), and the Proxy-Authorization it
// carried, which is never passed on.
struct ProxyRequest
{
    bool tunnel = false;
    juce::String method;  // "CONNECT" for a tunnel
    juce::String scheme;  // a plain request's: "http", or "ws" for a WebSocket's
    bool upgrade = false; // a WebSocket's opening handshake, whose answer turns the connection into the socket
    juce::String host;
    int port = 0;
    std::string head;
    juce::String authorization;
    bool keepAlive = false; // the client asked to keep the connection (it may answer a 407 on it)
    juce::String origin;    // who the browser says sent it (its one Origin header); empty for none or two
};

// "localhost" or a name under it (".localhost"), in any letter case, with or without a final dot.
bool isLoopbackName (const juce::String& host);

// A host name's addresses as numeric text, in the resolver's order; empty when it has none. A
// loopback name is this machine's loopback, 127.0.0.1 and ::1, and is never asked of the resolver.
juce::StringArray lookUpHost (const juce::String& host);

// Reads a whole head (up to its blank line) from a client; false with the status to answer (400)
// for anything that is not a CONNECT to host:port or a request for an absolute http or ws address,
// and for a folded header line or a repeated Proxy-Authorization.
bool readProxyRequest (const std::string& head, ProxyRequest& request, int& status);

// A forward web proxy on 127.0.0.1 for the tools the program runs that make connections of
// their own (the media fetcher and the converter it starts). Each request names a host; the
// proxy looks the name up itself, skips every address isPrivateNetworkAddress names, and
// connects to the very address it checked, so a name whose answer changes between lookups
// cannot lead to this machine. "CONNECT host:port" opens a tunnel (https keeps its TLS end
// to end); a request for an absolute http or ws address goes on to its server in origin form, one
// request per connection (a WebSocket's handshake keeps its Upgrade, and the socket that follows
// is carried both ways). A redirect the tool follows arrives as a new request and is
// checked again. A request that reaches no server is answered 502 "No Such Host" (the name has
// no address), 502 "Connection Refused" or 504 "Gateway Timeout", and one that leads only to
// this machine or a private network 403. Only the program's own children may use it: each run
// has a password of its own (Basic proxy authentication), and a request without it is answered
// 407 (on a connection the client keeps alive, its next head may then bring it). Request heads are read on one thread:
// a connection that sends nothing or stalls in its head holds no thread and is closed, and stalled heads cannot keep
// out one that is sent whole. Methods may be called from any thread.
class PublicWebProxy
{
public:
    struct Options
    {
        // A host name's addresses as text, in the order to try; lookUpHost when empty.
        std::function<juce::StringArray (const juce::String& host)> resolve;
        // Whether an address (text) and port may be reached; when empty, any address that is
        // not on this machine or a private network.
        std::function<bool (const juce::String& address, int port)> mayConnect;
        // A request the caller lets reach this machine or a private network: the addresses (text)
        // to connect to in place of a fresh lookup of its host, pinned when the caller allowed it.
        // Empty, or an empty answer: the request keeps to the public web. Called on a worker thread.
        std::function<juce::StringArray (const ProxyRequest& request)> pinnedLocalAddresses;
        // A request refused because every address of its host is on this machine or a private
        // network, told on a worker thread before it is answered.
        std::function<void (const ProxyRequest& request)> onRefused;
        // A request that reached no server (502, 504), told the same way.
        std::function<void (const ProxyRequest& request)> onUnreached;
        int maxConnections = 32; // requests being carried at once
        // Connections whose head has not all arrived (within an eighth of the descriptors the process
        // may open, its soft limit raised to the hard one).
        // When a new one finds them all taken, one that has had headGraceMs to send its head and has
        // not makes room, so a flood of silent connections does not close a client's that is sending.
        int maxPendingHeads = 1024;
        int headGraceMs = 250;
        int firstByteTimeoutMs = 2000; // a connection that sends nothing for this long is closed
        int headTimeoutMs = 10000;     // and one whose head is not whole by then
        int connectTimeoutMs = 20000;
        int idleTimeoutMs = 120000; // a connection with no byte either way for this long ends
        bool requireSecret = true;
    };

    PublicWebProxy();
    explicit PublicWebProxy (Options options);
    ~PublicWebProxy(); // stops

    // Listens on a port the system picks; false with the reason when it cannot.
    bool start (juce::String& error);
    // Ends every connection and waits for the threads that served them.
    void stop();

    int getPort() const noexcept;
    juce::String getUrl() const; // "http://127.0.0.1:<port>", without the password: safe to show
    // The address with this run's password, for the children's environment only: never logged,
    // and never put on a command line, which every user of the machine can read.
    juce::String getClientUrl() const;
    juce::String getAuthorization() const; // the Proxy-Authorization value a raw client sends
    // The user name and this run's password, for a client that answers the proxy's challenge
    // itself (the web engine); as secret as the client address.
    static constexpr const char* userName = "tundrel";
    juce::String getPassword() const;

    // Requests refused because of where they led (every address of their host is on this
    // machine or a private network), and the hosts they named, in order.
    int getRefusedCount() const;
    juce::StringArray getRefusedHosts() const;

    // Ends every connection and tunnel carried to pinned addresses (pinnedLocalAddresses), open
    // or being opened: a reach taken back leaves no kept-alive connection behind it.
    void endPinnedConnections();

    PublicWebProxy (const PublicWebProxy&) = delete;
    PublicWebProxy& operator= (const PublicWebProxy&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace platform
