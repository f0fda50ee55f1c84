/*
 * Turns a host's manifest into an offer and decides which addresses an update may be downloaded
 * from. offerFromManifest checks the version text, compares it with the running one, completes the
 * link and passes it to isAllowedUpdateUrl. The download step has only the address, so
 * downloadUrlVersion takes the version back out of the file name and isAllowedDownloadUrl repeats
 * the same test. Versions are compared with each other as four numbers, but with file names as
 * text.
 */
#include "fetch/update-manifest.h"

#include "platform/curl-fetch.h"
#include "platform/untrusted-input.h"

namespace fetch
{
const char* const updatePlatformMember = "linux";
const char* const updateFileEnding = "-linux.zip";

namespace
{
const char* const updateFilePrefixes[] = {"Tundrel-", "VARN-", "Orvalis-"};

juce::String hostName (const juce::String& hostAndPort)
{
    return hostAndPort.upToFirstOccurrenceOf (":", false, false).toLowerCase();
}

// The groups of a version text without its "v", or none when it is not one.
juce::StringArray versionGroups (juce::String text)
{
    // Looser than isValidVersionText: surrounding spaces and a single group pass, so "5" becomes
    // 5.0.0.0. At most four groups come back, which keeps parseVersion's index inside its array.
    text = text.trim();
    if (text.startsWithIgnoreCase ("v"))
        text = text.substring (1);
    auto groups = juce::StringArray::fromTokens (text, ".", "");
    if (groups.isEmpty() || groups.size() > 4)
        return {};
    for (const auto& g : groups)
        if (g.trim().isEmpty() || !g.trim().containsOnly ("0123456789"))
            return {};
    return groups;
}
} // namespace

bool isValidVersionText (const juce::String& text)
{
    if (text.length() > 32)
        return false;
    auto body = text;
    if (body.startsWithIgnoreCase ("v"))
        body = body.substring (1);
    // Empty groups are kept by fromTokens, so the loop refuses "1..2" and "1.". Nothing is trimmed
    // here; callers do that first.
    const auto groups = juce::StringArray::fromTokens (body, ".", "");
    if (groups.size() < 2 || groups.size() > 4)
        return false;
    for (const auto& g : groups)
        if (g.isEmpty() || !g.containsOnly ("0123456789"))
            return false;
    return true;
}

VersionValue parseVersion (const juce::String& text)
{
    VersionValue value{0, 0, 0, 0};
    const auto groups = versionGroups (text);
    for (int i = 0; i < groups.size(); ++i)
    {
        // Leading zeros go first so that the length test counts only digits that matter. Larger
        // groups are held at 2147483647, and the limit of ten digits keeps the 64-bit reading from
        // overflowing.
        const auto digits = groups[i].trim().trimCharactersAtStart ("0");
        value[(size_t)i] = digits.length() > 10 || digits.getLargeIntValue() > 2147483647
                               ? 2147483647
                               : (int)digits.getLargeIntValue();
    }
    return value;
}

juce::String formatVersion (const VersionValue& v)
{
    return juce::String (v[0]) + "." + juce::String (v[1]) + "." + juce::String (v[2]) + "." + juce::String (v[3]);
}

bool isNewerVersion (const VersionValue& offered, const VersionValue& running)
{
    // The first differing group decides: 1.10 is newer than 1.9 because 10 > 9.
    for (size_t i = 0; i < 4; ++i)
        if (offered[i] != running[i])
            return offered[i] > running[i];
    return false;
}

juce::String urlFileName (const juce::String& url)
{
    auto rest = url.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    rest = rest.fromFirstOccurrenceOf ("://", false, false);
    while (rest.startsWithChar ('/'))
        rest = rest.substring (1);
    if (!rest.containsChar ('/'))
        return {};
    auto path = rest.fromFirstOccurrenceOf ("/", false, false);
    if (path.endsWithChar ('/'))
        path = path.dropLastCharacters (1);
    return path.fromLastOccurrenceOf ("/", false, false);
}

bool isAllowedUpdateUrl (const juce::String& url, const juce::String& version, const juce::String& ending,
                         const UpdateSource& source)
{
    // Read by curl, which also downloads it: the host checked here is the host fetched. An
    // escape anywhere before the path has no place in an update address.
    const auto parsed = platform::parseAddress (url);
    const auto authority = url.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false);
    // The raw text is searched for "?" and "#" as well, so a bare "?" with nothing after it is
    // refused too.
    if (!parsed.valid || parsed.scheme != source.scheme.toLowerCase() || parsed.hasUserInfo || parsed.hasQuery ||
        parsed.hasFragment || url.containsAnyOf ("?#") || authority.containsChar ('%'))
        return false;

    const auto& host = parsed.host;
    bool knownHost = false;
    // A host setting loses its port and capitals before it is compared: "Localhost:8080" counts as
    // "localhost".
    for (const auto& h : source.hosts)
        knownHost = knownHost || host == hostName (h) || host == "www." + hostName (h);
    if (!knownHost || host.isEmpty())
        return false;

    auto path = parsed.path;
    // Drops up to two leading slashes, so "//downloads/..." can pass and "///downloads/..."
    // cannot.
    for (int i = 0; i < 2 && path.startsWithChar ('/'); ++i)
        path = path.substring (1);
    // The whole path must match, with the version as text: "1.3.0" does not fit
    // "downloads/Tundrel-1.3-linux.zip".
    for (const auto* prefix : updateFilePrefixes)
        if (path.equalsIgnoreCase ("downloads/" + juce::String (prefix) + version + ending))
            return true;
    return false;
}

juce::String downloadUrlVersion (const juce::String& url)
{
    const auto name = urlFileName (url);
    for (const auto* prefix : updateFilePrefixes)
        // Letter case as loose as the offer's own check, so whatever is offered can be downloaded.
        if (name.startsWithIgnoreCase (prefix) && name.endsWithIgnoreCase (updateFileEnding))
            return name.substring (juce::String (prefix).length(),
                                   name.length() - juce::String (updateFileEnding).length());
    return {};
}

bool isAllowedDownloadUrl (const juce::String& url, const UpdateSource& source)
{
    const auto version = downloadUrlVersion (url);
    return version.isNotEmpty() && isAllowedUpdateUrl (url, version, updateFileEnding, source);
}

juce::var parseUpdateManifest (const juce::String& text)
{
    const auto value = parseUntrustedJson (text);
    return value.getDynamicObject() != nullptr ? value : juce::var();
}

UpdateOffer offerFromManifest (const juce::var& manifest, const juce::String& servingHost,
                               const juce::String& runningVersion, const UpdateSource& source)
{
    auto* object = manifest.getDynamicObject();
    if (object == nullptr)
        return {};
    const auto version = object->getProperty ("version").toString().trim();
    if (!isValidVersionText (version))
        return {};
    const auto offered = parseVersion (version);
    if (!isNewerVersion (offered, parseVersion (runningVersion)))
        return {};

    const auto link = object->getProperty (updatePlatformMember).toString().trim();
    const auto absolutePrefix = source.scheme + "://";
    juce::String url;
    // A link starting with "/" is completed with the host that served the manifest. Other forms
    // leave url empty and give no offer.
    if (link.startsWith (absolutePrefix))
        url = link;
    else if (link.startsWithChar ('/'))
        url = absolutePrefix + servingHost + link;
    if (url.isEmpty() || !isAllowedUpdateUrl (url, version, updateFileEnding, source))
        return {};
    return {formatVersion (offered), url};
}
} // namespace fetch
