#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace platform
{
// ALSA's PCM entries that can capture (not marked output only), as (name, description) pairs in
// ALSA's order: "hw:CARD=PCH,DEV=0" with "HDA Intel PCH, ALC892 Analog\nDirect hardware device
// without any conversions", plugin entries such as "upmix" too.
std::vector<std::pair<juce::String, juce::String>> alsaCaptureHints();

// True when ALSA's configuration sends the named PCM to a sound server ("pulse" or "pipewire"),
// so its input can be recorded from the server itself.
bool alsaPcmReachesSoundServer (const juce::String& pcmName);
} // namespace platform
