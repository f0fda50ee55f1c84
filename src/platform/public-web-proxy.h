#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace platform
{
// A forward web proxy on 127.0.0.1 for the tools the program runs that make connections of
// their own (the media fetcher and the converter it starts). Each request names a host; the
// proxy looks the name up itself, skips every address isPrivateNetworkAddress names, and
// connects to the very address it checked, so a name whose answer changes between lookups
// cannot lead to this machine. "CONNECT host:port" opens a tunnel (https keeps its TLS end
// to end); a request for an absolute http address goes on to its server in origin form, one
// request per connection. A redirect the tool follows arrives as a new request and is
// checked again. A request that reaches no server is answered 502 "No Such Host" (the name has
// no address), 502 "Connection Refused" or 504 "Gateway Timeout", and one that leads only to
// this machine or a private network 403. Methods may be called from any thread.
class PublicWebProxy
{
public:
    struct Options
    {
        // A host name's addresses as text, in the order to try; the system's resolver when empty.
        std::function<juce::StringArray (const juce::String& host)> resolve;
        // Whether an address (text) and port may be reached; when empty, any address that is
        // not on this machine or a private network.
        std::function<bool (const juce::String& address, int port)> mayConnect;
        int maxConnections = 32;
        int connectTimeoutMs = 20000;
        int idleTimeoutMs = 120000; // a connection with no byte either way for this long ends
    };

    PublicWebProxy();
    explicit PublicWebProxy (Options options);
    ~PublicWebProxy(); // stops

    // Listens on a port the system picks; false with the reason when it cannot.
    bool start (juce::String& error);
    // Ends every connection and waits for the threads that served them.
    void stop();

    int getPort() const noexcept;
    juce::String getUrl() const; // "http://127.0.0.1:<port>"

    // Requests refused because of where they led (every address of their host is on this
    // machine or a private network), and the hosts they named, in order.
    int getRefusedCount() const;
    juce::StringArray getRefusedHosts() const;

    PublicWebProxy (const PublicWebProxy&) = delete;
    PublicWebProxy& operator= (const PublicWebProxy&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace platform
