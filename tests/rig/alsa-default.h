#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace rig
{
// The ALSA device that plays into the test PulseAudio daemon: ALSA lists devices by
// description, and with the pulse plugin "default" is "PulseAudio Sound Server". Scans the
// type first; empty when there is none.
inline juce::String alsaDefaultName (juce::AudioIODeviceType& alsa)
{
    alsa.scanForDevices();
    juce::String name;
    for (const auto& n : alsa.getDeviceNames (false))
        if (n.containsIgnoreCase ("default") || n == "PulseAudio Sound Server")
            name = n;
    return name;
}
} // namespace rig
