#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// One HTTP request to the AI control endpoint, read from the bytes a client sends:
// the head is taken apart as soon as it is whole, so that every check runs before
// any of the body is read. Plain code, no socket: the server feeds it.
namespace mcp
{
constexpr size_t maxBodyBytes = 4194304;
constexpr size_t maxHeadBytes = 65536;

struct HttpRequest
{
    juce::String method, target, path, host, origin, authorization;
    juce::int64 contentLength = 0;
    bool contentLengthBad = false; // negative, not a number, or no digits at all
    // Host, Origin, Authorization or Content-Length sent more than once: which one counts
    // would be a guess, so the request is refused.
    bool repeatsHeader = false;
    // A header line continued on the next (obsolete line folding): readers disagree on what it
    // says, so a folded Origin could pass for none. Refused.
    bool foldedHeader = false;
    // A control byte in the head (a NUL, a CR or LF that is not a line's CRLF end, anything below
    // a space but a header value's tab, DEL): readers split or cut such lines differently. Refused.
    bool controlByte = false;
};

struct HttpReply
{
    int status = 200;
    juce::String reason, body, extraHeaders;
};

class RequestReader
{
public:
    enum class State
    {
        needMore, // keep reading
        headTooLarge,
        headReady, // the head is whole; the body may still be on its way
    };

    // Takes the next bytes; the head is looked for in everything received so far.
    State append (const void* data, size_t size);

    bool isHeadReady() const noexcept { return bodyStart >= 0; }
    const HttpRequest& getRequest() const noexcept { return request; }
    // The received body bytes reach the declared length.
    bool isBodyComplete() const noexcept;
    size_t receivedBodyBytes() const noexcept;
    // The declared bytes of the body as UTF-8 text (never past what arrived).
    juce::String getBody() const;

private:
    void parseHead (const juce::String& head);

    juce::MemoryBlock received;
    juce::int64 bodyStart = -1;
    size_t headSearched = 0; // where the search for the head's end goes on
    HttpRequest request;
};

// The head's checks, in order: no folded or repeated header, Host (this computer at this port),
// Origin (none, or this server's own), path, key ("Bearer", one space, the key), method.
// A reply when the request is answered without its body; none for a POST that passed
// (its Content-Length is checked next, by checkBodyLength).
std::optional<HttpReply> checkHead (const HttpRequest& request, const juce::String& key, int port);
// 400 for a Content-Length that is not a length, 413 for a body past the limit.
std::optional<HttpReply> checkBodyLength (const HttpRequest& request);

// The reply's head, up to and with its empty line.
juce::String formatHttpHead (const HttpReply& reply);

bool keysMatchConstantTime (const juce::String& offered, const juce::String& key);

// No Origin (a command-line client), or exactly this server's own: "http://127.0.0.1:<port>"
// or "http://localhost:<port>". A page served by anything else on this computer is refused.
bool isOwnOrigin (const juce::String& origin, int port);
bool isLocalHost (const juce::String& host, int port);
// The key of an Authorization value that is exactly "Bearer" (in any case), one space and
// the key; empty for any other form.
juce::String bearerKeyOf (const juce::String& authorization);

HttpReply makeErrorReply (int status, const juce::String& reason, const juce::String& message,
                          const juce::String& extraHeaders = {});
} // namespace mcp
