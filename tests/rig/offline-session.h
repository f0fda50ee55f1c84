#pragma once

#include "rig/public-network.h"

#include <juce_core/juce_core.h>

namespace rig
{
// A program started by a test kept off the public web: the session file it will read (a test
// HOME's session.json) gets a start page on a loopback site of the test's own, served while this
// object lives, and update hosts on that site too, where the check finds nothing. Keys the test
// set itself stay: apply() adds only what is missing, so a test may write the session between
// starts and call it again. A last page the session holds ("url") stands for a start page.
class OfflineSession
{
public:
    explicit OfflineSession (const juce::File& sessionFile);
    void apply();
    juce::String startPage() const { return site.url ("/"); }

private:
    juce::File session;
    TinySite site{"127.0.0.1"};
};
} // namespace rig
