#pragma once

#include <juce_core/juce_core.h>

#include <array>

// Newer builds: what the update hosts' manifest says and which addresses an
// update may come from. Pure text handling; nothing here opens a connection.
namespace fetch
{
using VersionValue = std::array<int, 4>;

// "1.2", "v1.2.3", "V1.2.3.4": two to four groups of digits, at most 32 characters.
bool isValidVersionText (const juce::String& text);
// The four groups (missing ones 0); all zero for a text that is not a version.
VersionValue parseVersion (const juce::String& text);
// Always four groups: "1.2.0.0".
juce::String formatVersion (const VersionValue& version);
bool isNewerVersion (const VersionValue& offered, const VersionValue& running);

// The manifest's member naming this system's download, and the end of its file name.
extern const char* const updatePlatformMember; // "linux"
extern const char* const updateFileEnding;     // "-linux.zip"

struct UpdateOffer
{
    juce::String version; // four groups; empty when nothing is offered
    juce::String url;
    bool hostAnswered = true; // false when no update host could be reached at all
    juce::String failure;     // why the last host could not be reached, for the log
};

// Where updates come from. hosts: names with an optional ":port", tried in order.
// scheme: "https"; only the loopback tests serve plain "http".
struct UpdateSource
{
    juce::StringArray hosts;
    juce::String scheme = "https";
};

// The last segment of an address's path (without query or fragment, one trailing "/" dropped).
juce::String urlFileName (const juce::String& url);

// An address on one of the hosts (or its "www." form), with the source's scheme,
// no query or fragment, whose path is "downloads/" + a known prefix + version + ending (any case).
bool isAllowedUpdateUrl (const juce::String& url, const juce::String& version, const juce::String& ending,
                         const UpdateSource& source);

// A download address whose file name is a known prefix + version + updateFileEnding,
// and that isAllowedUpdateUrl accepts with that version.
bool isAllowedDownloadUrl (const juce::String& url, const UpdateSource& source);
// The version text such a file name carries ("1.2" of ".../Tundrel-1.2-linux.zip"); empty for another name.
juce::String downloadUrlVersion (const juce::String& url);

// The offer of one manifest served by servingHost, for a program at runningVersion.
UpdateOffer offerFromManifest (const juce::var& manifest, const juce::String& servingHost,
                               const juce::String& runningVersion, const UpdateSource& source);

// The manifest's text as the host sent it; void unless it is a JSON object.
juce::var parseUpdateManifest (const juce::String& text);
} // namespace fetch
