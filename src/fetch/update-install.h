#pragma once

#include "app/app-info.h"
#include "fetch/update-manifest.h"

#include <juce_core/juce_core.h>

namespace fetch
{
// The key every update must be signed by (Ed25519, base64 of its 32 bytes): the release key
// this build was made with (TUNDREL_UPDATE_KEY). No setting changes it.
juce::String releaseUpdateKey();

// The update hosts (a setting) and the key that signs every update. The key is the release key;
// only code (the tests, with keys of their own) sets another.
struct UpdateSettings
{
    UpdateSource source;
    juce::String publicKey = releaseUpdateKey();
};

UpdateSettings defaultUpdateSettings();

// Background thread: asks each host in turn for "/downloads/latest.json"; the
// first that answers 200 with a JSON object decides. Empty when nothing newer is offered.
UpdateOffer checkForUpdate (const juce::String& runningVersion, const UpdateSettings& settings);

// True when signature (64 raw bytes, or their base64 text) is publicKey's
// Ed25519 signature of data.
bool verifyUpdateSignature (const juce::MemoryBlock& data, const juce::MemoryBlock& signature,
                            const juce::String& publicKey);

// The entry of an update ZIP that names its version: covered by the signature with the rest, so
// the version an archive claims is the one it was signed with.
extern const char* const updateVersionEntry; // "version.txt"

// The sentence for a signed archive whose version is not newer than the running one.
juce::String notNewerSentence (const juce::String& archiveVersion, const juce::String& runningVersion);

// Background thread: downloads the offered ZIP and its detached signature (the same
// address + ".sig"), checks the signature on the bytes received and the version the ZIP
// names (the one its address names, and newer than runningVersion), and only then stores
// the ZIP as target with the signature beside it (target + ".sig"). False, with
// "Could not download the update." (or notNewerSentence) and nothing stored, on any failure.
bool downloadUpdateFile (const juce::String& url, const juce::File& target, juce::String& error,
                         const UpdateSettings& settings, const juce::String& runningVersion);

// What an update replaces: the running executable (its folder also holds the page
// host), the process the install script waits for and the version it runs.
struct UpdateInstall
{
    juce::File executable;
    int processId = 0;
    juce::String runningVersion = getVersionString();
    static UpdateInstall current();
};

extern const char* const updateScriptName; // "apply-update.sh"

// Background thread: checks the stored ZIP against its signature, and its version against the
// running one, again, writes its "Tundrel" and "tundrel-page-host" beside the installed ones,
// and starts a detached sh script (paths as arguments) that waits for the program to end,
// renames each new executable over the old one and starts the program again. Nothing
// installed is touched before that. False with the sentence in error.
bool applyUpdate (const juce::File& zip, juce::String& error, const UpdateSettings& settings,
                  const UpdateInstall& install = UpdateInstall::current());
} // namespace fetch
