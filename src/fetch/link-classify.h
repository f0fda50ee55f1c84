#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace fetch
{
// A site whose pages the fetcher downloads. Without markers every page of the
// host counts; with them only pages whose path holds a path marker or whose
// query holds the query marker.
struct MediaSite
{
    juce::String host;
    juce::StringArray pathMarkers;
    juce::String queryMarker;
};

std::vector<MediaSite> defaultMediaSites();

// The list as the setting keeps it: one site a line, the host first, then its
// markers; a marker starting with "?" is the query marker. Empty lines and
// lines starting with "#" are skipped.
std::vector<MediaSite> mediaSitesFromText (const juce::String& text);
juce::String mediaSitesToText (const std::vector<MediaSite>& sites);

// True when host is listHost or a subdomain of it (both lower case).
bool hostMatches (const juce::String& host, const juce::String& listHost);

// Whether the Direct take mode hands a link to the fetcher: an http or https
// link to a media file, or a page (never the front page) of a listed site.
bool isFetchableLink (const juce::String& link, const std::vector<MediaSite>& sites = defaultMediaSites());
} // namespace fetch
