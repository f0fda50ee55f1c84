#include "fetch/update-check-state.h"

namespace fetch
{
UpdateCheckState::Start UpdateCheckState::start (bool fromMenu, bool downloading,
                                                 const juce::String& downloadingVersion)
{
    if (!fromMenu)
        return {true, {}};
    if (downloading)
        return {false, "Downloading " + downloadingVersion + "..."};
    if (checking)
        return {false, "Checking for updates..."};
    checking = true;
    return {true, "Checking for updates..."};
}

juce::String UpdateCheckState::finish (bool fromMenu, const UpdateOffer& offer)
{
    if (!fromMenu)
        return {};
    checking = false;
    return offer.version.isNotEmpty() && offer.url.isNotEmpty() ? "Update " + offer.version + " is ready"
                                                                : juce::String ("No newer build was found.");
}
} // namespace fetch
