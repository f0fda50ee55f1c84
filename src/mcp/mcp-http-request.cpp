/*
 * Turns the bytes of one HTTP request into fields and decides, from the head alone, whether to
 * refuse it. RequestReader::append collects bytes until it meets the blank line, then fills the
 * request through parseHead and marks where the body begins; until then the body getters report
 * nothing. checkHead, and after it checkBodyLength, read those fields and return a reply to refuse
 * the request or nullopt to let it go on. formatHttpHead writes the text that goes before a
 * reply's body.
 */
#include "mcp/mcp-http-request.h"

#include "platform/untrusted-input.h"

#include <string>

namespace mcp
{
namespace
{
// A request head is ASCII: any other byte (a NUL, or one that would start or continue a
// multi-byte character) becomes '?', so the head is always a well-formed string and a host
// or key written with such bytes never matches.
juce::String asciiHead (const char* bytes, size_t size)
{
    std::string head (bytes, size);
    for (auto& c : head)
        if (c == 0 || (unsigned char)c >= 0x80)
            c = '?';
    // c_str() is read up to its first NUL, so the replacement above must come first or the rest of
    // the head would be lost.
    return juce::String (head.c_str());
}

juce::StringArray splitLines (const juce::String& head)
{
    juce::StringArray lines;
    auto p = head.getCharPointer();
    juce::String line;
    juce::MemoryOutputStream current;
    while (!p.isEmpty())
    {
        const auto c = p.getAndAdvance();
        if (c == '\r' || c == '\n')
        {
            // CRLF counts as one line end, and a lone CR or LF ends a line too: "a\r\nb\nc" gives
            // a, b and c.
            if (c == '\r' && *p == '\n')
                ++p;
            lines.add (current.toUTF8());
            current.reset();
        }
        else
        {
            current.appendUTF8Char (c);
        }
    }
    // The head arrives without its closing blank line, so the last line has no end mark and is
    // added here.
    lines.add (current.toUTF8());
    return lines;
}

// The callers' names include the colon, so "host:" does not match a line such as "Hostname: x".
bool startsWithName (const juce::String& line, const char* name)
{
    return line.startsWithIgnoreCase (name);
}

juce::String valueOf (const juce::String& line)
{
    return line.fromFirstOccurrenceOf (":", false, false).trim();
}

// A sign, a point or an empty text fails, so "-5" and "+5" are not lengths.
bool allDigits (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}

// Whether the head's bytes (up to its blank line) hold a byte no header line may: lines end with
// CRLF alone, and a tab stands only in a header line.
bool holdsControlByte (const char* bytes, size_t size)
{
    bool requestLine = true;
    for (size_t i = 0; i < size; ++i)
    {
        const auto c = (unsigned char)bytes[i];
        // A CRLF pair is stepped over whole; a CR or LF on its own falls through to the test below
        // and is reported.
        if (c == '\r' && i + 1 < size && bytes[i + 1] == '\n')
        {
            requestLine = false;
            ++i;
            continue;
        }
        if (c == 0x7f || (c < 0x20 && !(c == '\t' && !requestLine)))
            return true;
    }
    return false;
}
} // namespace

RequestReader::State RequestReader::append (const void* data, size_t size)
{
    // Once the head is found, later bytes are just stored: the parsed request no longer changes.
    if (isHeadReady())
    {
        received.append (data, size);
        return State::headReady;
    }

    received.append (data, size);
    const auto* bytes = static_cast<const char*> (received.getData());
    const auto total = received.getSize();
    // Only the new bytes (and the three before them) are searched: a head sent a byte at a
    // time costs no more than one sent whole.
    size_t i = headSearched;
    // The bound i + 3 < total keeps the four-byte comparison inside the data. With 10 bytes
    // received, i stops at 7, so an end mark split between two calls is still found.
    for (; i + 3 < total && i < maxHeadBytes; ++i)
    {
        if (bytes[i] == '\r' && bytes[i + 1] == '\n' && bytes[i + 2] == '\r' && bytes[i + 3] == '\n')
        {
            parseHead (asciiHead (bytes, i));
            // Checks the raw bytes, because asciiHead has already turned a NUL into '?' in its
            // copy.
            request.controlByte = holdsControlByte (bytes, i);
            // Skips the four bytes of CRLF CRLF. Setting this is also what makes isHeadReady true,
            // and body bytes that came along with the head count from here.
            bodyStart = (juce::int64)i + 4;
            return State::headReady;
        }
    }
    headSearched = i;
    // An end mark may start at index 65535 and so finish with the 65539th byte, which is why the
    // refusal waits for more than maxHeadBytes + 3.
    return total > maxHeadBytes + 3 ? State::headTooLarge : State::needMore;
}

void RequestReader::parseHead (const juce::String& head)
{
    const auto lines = splitLines (head);
    const auto requestLine = lines.isEmpty() ? juce::String() : lines[0];

    // "POST /mcp?x=1 HTTP/1.1" gives method POST, target "/mcp?x=1" and path "/mcp". Without a
    // space the whole line is the method, and target and path stay empty.
    const int space = requestLine.indexOfChar (' ');
    request.method = space < 0 ? requestLine : requestLine.substring (0, space);
    if (space >= 0)
    {
        const auto rest = requestLine.substring (space + 1);
        request.target = rest.upToFirstOccurrenceOf (" ", false, false);
    }
    request.path = request.target.upToFirstOccurrenceOf ("?", false, false);

    // A repeated header overwrites the earlier value, so these counts are the one trace that it
    // was sent twice.
    int authorizations = 0, origins = 0, hosts = 0, lengths = 0;
    for (int i = 1; i < lines.size(); ++i)
        request.foldedHeader = request.foldedHeader || lines[i].startsWithChar (' ') || lines[i].startsWithChar ('\t');
    for (const auto& line : lines)
    {
        if (startsWithName (line, "authorization:"))
        {
            request.authorization = valueOf (line);
            ++authorizations;
        }
        else if (startsWithName (line, "origin:"))
        {
            request.origin = valueOf (line);
            ++origins;
        }
        else if (startsWithName (line, "host:"))
        {
            request.host = valueOf (line);
            ++hosts;
        }
        else if (startsWithName (line, "content-length:"))
        {
            ++lengths;
            const auto text = valueOf (line);
            // Up to 12 digits are converted. 13 or more become 4194305, one past maxBodyBytes, so
            // checkBodyLength answers 413 with no conversion that could overflow.
            request.contentLengthBad = !allDigits (text);
            // A length too long to hold is past the limit anyway.
            request.contentLength = request.contentLengthBad ? 0
                                    : text.length() > 12     ? (juce::int64)maxBodyBytes + 1
                                                             : text.getLargeIntValue();
        }
    }
    request.repeatsHeader = authorizations > 1 || origins > 1 || hosts > 1 || lengths > 1;
}

size_t RequestReader::receivedBodyBytes() const noexcept
{
    // bodyStart is -1 before the head is whole, so it cannot be used as an offset yet.
    return isHeadReady() ? received.getSize() - (size_t)bodyStart : 0;
}

bool RequestReader::isBodyComplete() const noexcept
{
    // Without a Content-Length the declared length stays 0, and the body is complete as soon as
    // the head is.
    return isHeadReady() && (juce::int64)receivedBodyBytes() >= request.contentLength;
}

juce::String RequestReader::getBody() const
{
    if (!isHeadReady())
        return {};
    // With 100 bytes declared, 40 received give 40 and 120 received give 100.
    const auto length = juce::jmin ((juce::int64)receivedBodyBytes(), request.contentLength);
    if (length <= 0)
        return {};
    const auto* body = static_cast<const char*> (received.getData()) + bodyStart;
    // A body that is not strict UTF-8 is not JSON text: it reads as nothing, a parse error.
    if (!isStrictUtf8 (body, (size_t)length))
        return {};
    return juce::String::fromUTF8 (body, (int)length);
}

// Looks at each character even after a mismatch, so the time taken does not tell how much of an
// offered key was right. An empty offer matches nothing, not even an empty key, and unequal
// lengths return before the loop would index past the shorter text.
bool keysMatchConstantTime (const juce::String& offered, const juce::String& key)
{
    const auto a = offered.toUTF32();
    const auto b = key.toUTF32();
    const auto n = offered.length();
    if (n == 0 || n != key.length())
        return false;
    juce::uint32 difference = 0;
    // Equal characters XOR to 0, and OR keeps any bit that ever differed: 'a' against 'c' leaves
    // 2.
    for (int i = 0; i < n; ++i)
        difference |= (juce::uint32)a[i] ^ (juce::uint32)b[i];
    return difference == 0;
}

bool isOwnOrigin (const juce::String& origin, int port)
{
    const auto portText = ":" + juce::String (port);
    return origin.isEmpty() || origin == "http://127.0.0.1" + portText || origin == "http://localhost" + portText;
}

juce::String bearerKeyOf (const juce::String& authorization)
{
    // 7 is the length of "Bearer " with its space. A second space would stay in the returned key
    // and make the comparison fail.
    if (!authorization.substring (0, 7).equalsIgnoreCase ("Bearer "))
        return {};
    return authorization.substring (7);
}

bool isLocalHost (const juce::String& host, int port)
{
    const auto name = host.upToLastOccurrenceOf (":", false, false);
    const auto portText = host.fromLastOccurrenceOf (":", false, false);
    // The port is required and compared as text, so for 8080 both "localhost" and
    // "localhost:08080" are refused.
    if (!host.containsChar (':') || portText != juce::String (port))
        return false;
    return name == "127.0.0.1" || name.equalsIgnoreCase ("localhost");
}

// JSON::toString quotes and escapes the message. extraHeaders goes into the head as it stands, so
// each line in it must end with CRLF.
HttpReply makeErrorReply (int status, const juce::String& reason, const juce::String& message,
                          const juce::String& extraHeaders)
{
    // Written without spaces: {"error":"..."}.
    return {status, reason, "{\"error\":" + juce::JSON::toString (message) + "}", extraHeaders};
}

std::optional<HttpReply> checkHead (const HttpRequest& request, const juce::String& key, int port)
{
    // These three checks on the head's form come first: the later ones compare single header
    // values, which mean little if the lines can be read in two ways.
    if (request.controlByte)
        return makeErrorReply (400, "Bad Request", "Header lines may hold no control characters.");
    if (request.foldedHeader)
        return makeErrorReply (400, "Bad Request", "Header lines may not be folded.");
    if (request.repeatsHeader)
        return makeErrorReply (400, "Bad Request",
                               "Host, Origin, Authorization and Content-Length may each be sent once.");
    if (!isLocalHost (request.host, port))
        return makeErrorReply (403, "Forbidden", "Only this computer may use Tundrel's AI control.");
    if (!isOwnOrigin (request.origin, port))
        return makeErrorReply (403, "Forbidden", "Web pages may not use Tundrel's AI control.");
    if (request.path != "/mcp")
        return makeErrorReply (404, "Not Found", "The MCP address is /mcp.");

    // The key is checked before the method, so a caller without it gets 401 here whatever the
    // method.
    if (!keysMatchConstantTime (bearerKeyOf (request.authorization), key))
        return makeErrorReply (401, "Unauthorized", "The key is missing or wrong.", "WWW-Authenticate: Bearer\r\n");

    // No session is kept, so there is none to end with DELETE, and no stream to open with GET.
    if (request.method != "POST")
        return HttpReply{405, "Method Not Allowed", "{}", "Allow: POST\r\n"};
    return std::nullopt;
}

std::optional<HttpReply> checkBodyLength (const HttpRequest& request)
{
    // Must come before the size test: a bad length is stored as 0 and would pass it.
    if (request.contentLengthBad)
        return makeErrorReply (400, "Bad Request", "The Content-Length is not a length.");
    if (request.contentLength > (juce::int64)maxBodyBytes)
        return HttpReply{413, "Payload Too Large", "{}", {}};
    return std::nullopt;
}

juce::String formatHttpHead (const HttpReply& reply)
{
    // Content-Length counts UTF-8 bytes, not characters: "é" is one character but two bytes, and a
    // smaller count would cut the body short.
    const auto bodyBytes = reply.body.getNumBytesAsUTF8();
    return "HTTP/1.1 " + juce::String (reply.status) + " " + reply.reason + "\r\n" +
           "Content-Type: application/json\r\n" + "Content-Length: " + juce::String ((juce::int64)bodyBytes) + "\r\n" +
           "Cache-Control: no-store\r\n" + reply.extraHeaders + "Connection: close\r\n\r\n";
}
} // namespace mcp
