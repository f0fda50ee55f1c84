#include "page/linked-download.h"

#include "page/page-message.h"

namespace page
{
namespace
{
constexpr int maxRedirects = 5;

bool isWebAddress (const juce::String& address)
{
    return address.startsWithIgnoreCase ("http://") || address.startsWithIgnoreCase ("https://");
}

// The page's address comes from the page: a line break in it would add headers of its choosing.
bool isSingleLine (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;
    return true;
}

// Network pool thread: the body up to the cap, stopping early when the pool is shutting down.
juce::MemoryBlock readBody (juce::InputStream& stream)
{
    constexpr int pieceBytes = 65536;
    juce::MemoryOutputStream body;
    juce::HeapBlock<char> piece (pieceBytes);
    auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    while ((juce::int64) body.getDataSize() < maxLinkedDownloadBytes)
    {
        if (job != nullptr && job->shouldExit())
            break;
        const auto wanted = (int) juce::jmin ((juce::int64) pieceBytes, maxLinkedDownloadBytes - (juce::int64) body.getDataSize());
        const int got = stream.read (piece.get(), wanted);
        if (got <= 0)
            break;
        body.write (piece.get(), (size_t) got);
    }
    return body.getMemoryBlock();
}
} // namespace

juce::String resolveRedirect (const juce::String& base, const juce::String& location)
{
    if (location.isEmpty() || isWebAddress (location))
        return location;
    const juce::URL url (base);
    if (location.startsWith ("//"))
        return url.getScheme() + ":" + location;
    const auto origin = url.getScheme() + "://" + url.getDomain()
                      + (url.getPort() > 0 ? ":" + juce::String (url.getPort()) : juce::String());
    if (location.startsWithChar ('/'))
        return origin + location;
    if (location.containsChar (':'))
        return location; // another scheme: refused by the check
    return base.upToFirstOccurrenceOf ("?", false, false).upToLastOccurrenceOf ("/", true, false) + location;
}

bool isRedirectAllowed (const juce::String& firstAddress, const juce::String& next)
{
    if (! isWebAddress (next))
        return false;
    if (isLocalOrPrivateHost (juce::URL (firstAddress).getDomain().toLowerCase()))
        return isFetchAllowedFrom (next, firstAddress);
    // As a page from elsewhere would ask.
    return isFetchAllowedFrom (next, "https://public.invalid");
}

juce::MemoryBlock fetchLinkedAudio (const juce::String& sourceUrl, const juce::String& pageUrl, juce::String& error)
{
    juce::String headers = "User-Agent: Tundrel\r\n";
    if (pageUrl.startsWith ("http") && isSingleLine (pageUrl))
        headers += "Referer: " + pageUrl + "\r\n";

    auto address = sourceUrl;
    for (int hop = 0; hop <= maxRedirects; ++hop)
    {
        int status = 0;
        juce::StringPairArray responseHeaders;
        auto stream = juce::URL (address).createInputStream (
            juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                .withExtraHeaders (headers)
                .withConnectionTimeoutMs (20000)
                .withNumRedirectsToFollow (0)
                .withResponseHeaders (&responseHeaders)
                .withStatusCode (&status));
        if (stream == nullptr)
            break;

        if (status >= 300 && status < 400)
        {
            juce::String location;
            for (auto& key : responseHeaders.getAllKeys())
                if (key.equalsIgnoreCase ("Location"))
                    location = responseHeaders[key].trim();
            const auto next = resolveRedirect (address, location);
            if (next.isEmpty() || ! isRedirectAllowed (sourceUrl, next))
                break;
            address = next;
            continue;
        }
        if (status >= 400)
            break;

        return readBody (*stream);
    }
    error = "Could not download the audio";
    return {};
}
} // namespace page
