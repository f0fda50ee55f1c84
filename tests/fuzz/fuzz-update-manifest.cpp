// The update hosts' "latest.json" and the addresses it offers.
#include "fuzz-support.h"

#include "fetch/update-manifest.h"

// Parses the text as a manifest and traps if the offer made from it names an address that the
// source does not allow.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = fuzz::text (data, size);
    fetch::UpdateSource source;
    source.hosts = {"updates.test", "mirror.test:8443"};
    const auto offer = fetch::offerFromManifest (fetch::parseUpdateManifest (text), "updates.test", "1.1.21", source);
    // An empty version means no offer, so its address is not checked.
    if (offer.version.isNotEmpty() && !fetch::isAllowedDownloadUrl (offer.url, source))
        __builtin_trap();
    // These take the text directly, so they are reached without a well-formed manifest.
    juce::ignoreUnused (fetch::formatVersion (fetch::parseVersion (text)), fetch::isValidVersionText (text),
                        fetch::isAllowedDownloadUrl (text, source), fetch::urlFileName (text));
    return 0;
}
