#pragma once

#include "fetch/update-manifest.h"

#include <juce_core/juce_core.h>

namespace fetch
{
// What a check for updates says, and whether one from the Help menu may start: a second one
// while the first runs, or one while the update downloads, only repeats where things stand.
// The check at start says nothing. Message thread.
class UpdateCheckState
{
public:
    struct Start
    {
        bool run = false;
        juce::String status; // empty: show nothing
    };
    Start start (bool fromMenu, bool downloading, const juce::String& downloadingVersion);
    // The check came back; the sentence to show (empty: nothing).
    juce::String finish (bool fromMenu, const UpdateOffer& offer);
    // What a check from the menu says when no update host answered.
    static const char* const unreachableText;

    bool isChecking() const noexcept { return checking; }

private:
    bool checking = false;
};
} // namespace fetch
