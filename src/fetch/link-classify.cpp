/*
 * Decides from a link's text alone, without connecting, whether it should go to the fetcher. The
 * site list is the built-in one or is parsed from the setting's text, and it can be written back
 * in the same form. A link is split into host, path and query; a media file extension is enough on
 * any host, while other pages need a listed site. Comparison is by lower-case text, so a list
 * built in code must be lower case as the parser makes it.
 */
#include "fetch/link-classify.h"

namespace fetch
{
std::vector<MediaSite> defaultMediaSites()
{
    // Only the first entry has markers: "youtube.com/watch?v=x" counts and "youtube.com/feed" does
    // not. The other hosts count with any page but the front one.
    return {
        {"youtube.com", {"/watch", "/shorts/", "/live/", "/embed/", "/playlist", "/clip/"}, "v="},
        {"youtu.be", {}, {}},
        {"soundcloud.com", {}, {}},
        {"on.soundcloud.com", {}, {}},
        {"bandcamp.com", {}, {}},
        {"vimeo.com", {}, {}},
        {"mixcloud.com", {}, {}},
        {"dailymotion.com", {}, {}},
        {"dai.ly", {}, {}},
        {"twitch.tv", {}, {}},
        {"tiktok.com", {}, {}},
        {"freesound.org", {}, {}},
        {"archive.org", {}, {}},
    };
}

std::vector<MediaSite> mediaSitesFromText (const juce::String& text)
{
    std::vector<MediaSite> sites;
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        auto words = juce::StringArray::fromTokens (line.trim(), " \t", "");
        words.removeEmptyStrings();
        if (words.isEmpty() || words[0].startsWithChar ('#'))
            continue;
        MediaSite site;
        site.host = words[0].toLowerCase();
        for (int i = 1; i < words.size(); ++i)
        {
            // "youtube.com /watch ?v=" gives one path marker, "/watch", and the query marker "v=".
            // Path markers add up, while a second "?" word replaces the first.
            if (words[i].startsWithChar ('?'))
                site.queryMarker = words[i].substring (1).toLowerCase();
            else
                site.pathMarkers.add (words[i].toLowerCase());
        }
        sites.push_back (std::move (site));
    }
    return sites;
}

juce::String mediaSitesToText (const std::vector<MediaSite>& sites)
{
    juce::StringArray lines;
    for (const auto& site : sites)
    {
        auto words = juce::StringArray (site.host);
        words.addArray (site.pathMarkers);
        if (site.queryMarker.isNotEmpty())
            words.add ("?" + site.queryMarker);
        lines.add (words.joinIntoString (" "));
    }
    return lines.joinIntoString ("\n");
}

bool hostMatches (const juce::String& host, const juce::String& listHost)
{
    // The added dot keeps the match on whole labels: "m.youtube.com" belongs to "youtube.com",
    // "notyoutube.com" does not. An empty list host matches nothing.
    return listHost.isNotEmpty() && (host == listHost || host.endsWith ("." + listHost));
}

bool isFetchableLink (const juce::String& link, const std::vector<MediaSite>& sites)
{
    if (!link.startsWithIgnoreCase ("http://") && !link.startsWithIgnoreCase ("https://"))
        return false;

    // The fragment goes first, so a "?" behind "#" is not taken for the start of a query.
    auto address = link.upToFirstOccurrenceOf ("#", false, false);
    const auto query = address.fromFirstOccurrenceOf ("?", false, false);
    address = address.upToFirstOccurrenceOf ("?", false, false);

    auto location = address.fromFirstOccurrenceOf ("://", false, false);
    while (location.startsWithChar ('/'))
        location = location.substring (1);
    const int slash = location.indexOfChar ('/');
    // The host ends at the first slash or port colon, the path starts after the first slash:
    // "example.org:8080/a/b" gives "example.org" and "a/b".
    const int end = location.indexOfAnyOf ("/:");
    auto host = (end < 0 ? location : location.substring (0, end)).trim().toLowerCase();
    if (host.startsWith ("www."))
        host = host.substring (4);

    auto path = slash < 0 ? juce::String() : location.substring (slash + 1);
    while (path.startsWithChar ('/'))
        path = path.substring (1);
    path = path.trim();

    static const juce::StringArray mediaExtensions{".mp3", ".wav",  ".flac", ".ogg", ".opus", ".m4a",
                                                   ".aac", ".aiff", ".aif",  ".mp4", ".webm", ".mov"};
    // Only the last path part is tested, with the query already cut off, so "/a/Song.MP3?x=1"
    // passes. This comes before the site list because it holds for any host.
    const auto lastSegment = path.fromLastOccurrenceOf ("/", false, false).toLowerCase();
    for (const auto& extension : mediaExtensions)
        if (lastSegment.endsWith (extension))
            return true;
    if (path.isEmpty())
        return false;

    juce::StringArray pairs;
    for (const auto& pair : juce::StringArray::fromTokens (query, "&", ""))
        if (pair.isNotEmpty())
            pairs.add (pair);
    // Empty pairs are dropped: "a=1&&v=2" becomes "?a=1&v=2".
    const auto rebuiltQuery = ("?" + pairs.joinIntoString ("&")).toLowerCase();
    // The leading slash was stripped above and is put back because markers such as "/watch" start
    // with one.
    const auto lowerPath = "/" + path.toLowerCase();

    for (const auto& site : sites)
    {
        if (!hostMatches (host, site.host))
            continue;
        if (site.pathMarkers.isEmpty() && site.queryMarker.isEmpty())
            return true;
        for (const auto& marker : site.pathMarkers)
            if (lowerPath.contains (marker))
                return true;
        // The first entry whose host matches decides; later ones are not asked. In a list with
        // both a domain and its subdomain, the subdomain must come first for its own markers to
        // count.
        return site.queryMarker.isNotEmpty() && rebuiltQuery.contains (site.queryMarker);
    }
    return false;
}
} // namespace fetch
