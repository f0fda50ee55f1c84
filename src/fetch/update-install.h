#pragma once

#include "fetch/update-manifest.h"

#include <juce_core/juce_core.h>

namespace fetch
{
// The update hosts and the key that signs every update (both settings).
struct UpdateSettings
{
    UpdateSource source;
    juce::String publicKey; // Ed25519, base64 of its 32 bytes
};

UpdateSettings defaultUpdateSettings();

// Background thread: asks each host in turn for "/downloads/latest.json"; the
// first that answers 200 with a JSON object decides. Empty when nothing newer is offered.
UpdateOffer checkForUpdate (const juce::String& runningVersion, const UpdateSettings& settings);

// True when signature (64 raw bytes, or their base64 text) is publicKey's
// Ed25519 signature of data.
bool verifyUpdateSignature (const juce::MemoryBlock& data, const juce::MemoryBlock& signature,
                            const juce::String& publicKey);

// Background thread: downloads the offered ZIP and its detached signature (the same
// address + ".sig"), checks the signature on the bytes received, and only then stores
// the ZIP as target with the signature beside it (target + ".sig"). False, with
// "Could not download the update." and nothing stored, on any failure.
bool downloadUpdateFile (const juce::String& url, const juce::File& target, juce::String& error,
                         const UpdateSettings& settings);

// What an update replaces: the running executable (its folder also holds the page
// host) and the process the install script waits for.
struct UpdateInstall
{
    juce::File executable;
    int processId = 0;
    static UpdateInstall current();
};

extern const char* const updateScriptName; // "apply-update.sh"

// Background thread: checks the stored ZIP against its signature again, writes its
// "Tundrel" and "tundrel-page-host" beside the installed ones, and starts a detached
// sh script (paths as arguments) that waits for the program to end, renames each new
// executable over the old one and starts the program again. Nothing installed is
// touched before that. False with the sentence in error.
bool applyUpdate (const juce::File& zip, juce::String& error, const UpdateSettings& settings,
                  const UpdateInstall& install = UpdateInstall::current());
} // namespace fetch
