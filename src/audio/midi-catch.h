#pragma once

#include "audio/midi-routing.h"

#include <juce_audio_devices/juce_audio_devices.h>

// The callback of the open MIDI input: every complete message goes, on the MIDI input thread,
// straight to the router it was handed when it was made; partial system-exclusive data is
// ignored. Nothing here allocates or waits.
class MidiCatch : public juce::MidiInputCallback
{
public:
    explicit MidiCatch (MidiRouting& router) noexcept : routing (router) {}

    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        routeMidiInput (routing, message);
    }

private:
    MidiRouting& routing;
};
