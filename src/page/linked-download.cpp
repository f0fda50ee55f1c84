#include "page/linked-download.h"

#include "platform/curl-fetch.h"

namespace page
{
namespace
{
// The page's address comes from the page: a line break in it would add headers of its choosing.
bool isSingleLine (const juce::String& text)
{
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;
    return true;
}
} // namespace

juce::MemoryBlock fetchLinkedAudio (const juce::String& sourceUrl, const juce::String& pageUrl, bool fromLocalPage,
                                    juce::String& error)
{
    platform::FetchOptions options;
    options.headers.add ("User-Agent: Tundrel");
    if (pageUrl.startsWith ("http") && isSingleLine (pageUrl))
        options.headers.add ("Referer: " + pageUrl);
    options.connectTimeoutMs = 20000;
    options.maxRedirects = 5;
    options.maxBytes = maxLinkedDownloadBytes;
    options.allowPrivateNetwork = fromLocalPage;

    // Network pool thread: stop early when the pool is shutting down.
    if (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob())
        options.shouldStop = [job] { return job->shouldExit(); };

    auto result = platform::fetchUrl (sourceUrl.trim(), options);
    if (result.ok)
        return std::move (result.body);

    DBG ("Linked download failed: " + result.error);
    error = "Could not download the audio";
    return {};
}
} // namespace page
