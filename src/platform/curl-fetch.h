#pragma once

#include "platform/network-address.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace platform
{
// An address as curl reads it: the parser that checks an address is the one
// that fetches it, so the two can never disagree on the host.
struct ParsedAddress
{
    bool valid = false;
    juce::String scheme; // lower case
    juce::String host;   // lower case, without brackets; curl's normal form of an IP literal
    int port = 0;        // the explicit port, or 0
    juce::String path;   // as curl will send it, from its first "/"
    bool hasUserInfo = false, hasQuery = false, hasFragment = false;
};

// Any "scheme://authority…" address. Invalid when curl cannot parse it, when
// it holds white space or a control character, when its authority holds a
// backslash (which other parsers take for the end of the host) or when the
// host carries a zone id ("[fe80::1%25eth0]").
ParsedAddress parseAddress (const juce::String& url);

struct FetchOptions
{
    juce::StringArray headers; // "Name: value", sent with every request
    int connectTimeoutMs = 20000;
    int maxRedirects = 5;
    juce::int64 maxBytes = -1;        // the body is cut here; negative for no cap
    bool allowPrivateNetwork = false; // else a connection to this machine or a private network is refused
    std::function<bool()> shouldStop; // polled while the transfer runs; true ends it
};

struct FetchResult
{
    bool ok = false;             // a 2xx answer was read (possibly cut at maxBytes)
    int status = 0;              // the last answer's status
    bool addressRefused = false; // a connection was refused because of where it led
    juce::MemoryBlock body;
    juce::String error; // why it failed, for the log
};

// Any thread: a GET of an http or https address through libcurl. Redirects
// are followed to http and https only, no proxy is used, and every connection
// (the first and each redirect's) is checked against the peer address it is
// about to connect to, so what is checked is what is connected to.
FetchResult fetchUrl (const juce::String& url, const FetchOptions& options);

// Tests only: while one lives, connections to 127.0.0.1 on the given ports
// count as the public web, and host names resolve as given ("name:port:address",
// curl's resolve form). Nothing in the program makes one.
class ScopedFetchTestNetwork
{
public:
    ScopedFetchTestNetwork (juce::Array<int> publicLoopbackPorts, juce::StringArray resolve = {});
    ~ScopedFetchTestNetwork();

    ScopedFetchTestNetwork (const ScopedFetchTestNetwork&) = delete;
    ScopedFetchTestNetwork& operator= (const ScopedFetchTestNetwork&) = delete;
};
} // namespace platform
