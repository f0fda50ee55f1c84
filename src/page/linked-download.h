#pragma once

#include <juce_core/juce_core.h>

namespace page
{
constexpr juce::int64 maxLinkedDownloadBytes = 83886080; // 80 MiB; a longer body is cut there

// The address a redirect leads to, resolved against the address that answered.
juce::String resolveRedirect (const juce::String& base, const juce::String& location);

// A redirect may lead only to http or https, and from a public address never into this
// machine or a private network (a local first address means a local page asked).
bool isRedirectAllowed (const juce::String& firstAddress, const juce::String& next);

// Any thread: the GET of a media file for the page, with "User-Agent: Tundrel" and, for an
// http page, its address as Referer (left out when it holds a control character); at most five
// redirects, each checked. The body is cut at maxLinkedDownloadBytes. On failure the
// bytes are empty and error reads "Could not download the audio".
juce::MemoryBlock fetchLinkedAudio (const juce::String& sourceUrl, const juce::String& pageUrl, juce::String& error);
} // namespace page
