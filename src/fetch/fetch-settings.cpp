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

FetchToolSources fetchToolSourcesFromSettings()
{
    auto sources = defaultFetchToolSources();
    sources.ytDlpUrl = settingOr ("fetchToolUrl", sources.ytDlpUrl);
    sources.ytDlpDigest = settingOr ("fetchToolDigest", sources.ytDlpDigest);
    sources.ffmpegArchiveUrl = settingOr ("converterArchiveUrl", sources.ffmpegArchiveUrl);
    sources.ffmpegArchiveDigest = settingOr ("converterArchiveDigest", sources.ffmpegArchiveDigest);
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
