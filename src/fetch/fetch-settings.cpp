#include "fetch/fetch-settings.h"

#include "app/session-log.h"
#include "app/settings-store.h"

namespace fetch
{
namespace
{
juce::String settingOr (const juce::String& key, const juce::String& fallback)
{
    const auto value = sessionGetString (key).trim();
    return value.isEmpty() ? fallback : value;
}
} // namespace

FetchToolSources fetchToolSourcesFromSettings (const FetchToolSources& built)
{
    // What a downloaded tool must match stays the build's: whoever may write the settings would
    // otherwise choose the program that runs. Another address is only another place to get the
    // same file from, so it is taken only for a tool the build has a digest for.
    auto sources = built;
    juce::StringArray notRead;
    if (built.ytDlpDigest.isNotEmpty())
        sources.ytDlpUrl = settingOr ("fetchToolUrl", built.ytDlpUrl);
    else if (sessionGetString ("fetchToolUrl").trim().isNotEmpty())
        notRead.add ("fetchToolUrl");
    if (built.ffmpegArchiveDigest.isNotEmpty())
        sources.ffmpegArchiveUrl = settingOr ("converterArchiveUrl", built.ffmpegArchiveUrl);
    else if (sessionGetString ("converterArchiveUrl").trim().isNotEmpty())
        notRead.add ("converterArchiveUrl");
    for (const auto* key : {"fetchToolDigest", "converterArchiveDigest"})
        if (sessionGetString (key).trim().isNotEmpty())
            notRead.add (key);
    if (!notRead.isEmpty())
        logInfo ("Not read from the settings: " + notRead.joinIntoString (", ") +
                 ". Downloaded tools must match the digests this build carries, and a tool it carries none for "
                 "is not downloaded.");
    return sources;
}

std::vector<MediaSite> mediaSitesFromSettings()
{
    auto sites = mediaSitesFromText (sessionGetString ("mediaSites"));
    return sites.empty() ? defaultMediaSites() : sites;
}

UpdateSettings updateSettingsFromSettings()
{
    auto settings = defaultUpdateSettings();
    auto hosts = juce::StringArray::fromTokens (sessionGetString ("updateHosts"), " ,\t", "");
    hosts.removeEmptyStrings();
    if (!hosts.isEmpty())
        settings.source.hosts = hosts;
    // The key stays the build's: whoever may write the settings would otherwise choose what installs.
    if (sessionGetString ("updatePublicKey").trim().isNotEmpty())
        logInfo ("The setting updatePublicKey is not read: updates must be signed with the key this build carries.");
    return settings;
}
} // namespace fetch
