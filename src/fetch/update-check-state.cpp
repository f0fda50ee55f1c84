/*
 * Decides the status text of update checks and holds one flag for a running menu check. A menu
 * check that start() lets run must be ended by finish() with the same fromMenu, or every later
 * menu check is refused.
 */
#include "fetch/update-check-state.h"

namespace fetch
{
const char* const UpdateCheckState::unreachableText =
    "Could not reach the update server. Check the network connection, then try again.";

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
    // A startup check returns before the flag is cleared, so it cannot end a menu check still
    // running.
    if (!fromMenu)
        return {};
    checking = false;
    if (offer.version.isNotEmpty() && offer.url.isNotEmpty())
        return "Update " + offer.version + " is ready";
    if (!offer.hostAnswered)
        return unreachableText;
    return "No newer build was found.";
}
} // namespace fetch
