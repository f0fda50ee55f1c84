#pragma once

#include <juce_core/juce_core.h>

namespace page
{
constexpr juce::int64 maxLinkedDownloadBytes = 83886080; // 80 MiB; a longer body is cut there

// Any thread: the GET of a media file for the page, with "User-Agent: Tundrel" and, for an
// http page, its address as Referer (left out when it holds a control character); at most five
// redirects, to http and https only. Unless the page is one of this machine's own
// (fromLocalPage), every connection, redirects included, is refused when it would reach this
// machine or a private network, by the address it actually connects to. The body is cut at
// maxLinkedDownloadBytes. On failure the bytes are empty and error reads "Could not download the audio".
juce::MemoryBlock fetchLinkedAudio (const juce::String& sourceUrl, const juce::String& pageUrl, bool fromLocalPage,
                                    juce::String& error);
} // namespace page
