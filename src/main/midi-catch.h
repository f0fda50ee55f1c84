#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

// The callback of the open MIDI input: every complete message goes, on the
// MIDI input thread, to the router; partial system-exclusive data is ignored.
class MidiCatch : public juce::MidiInputCallback
{
public:
    // Runs on the MIDI input thread; must not touch components.
    using Router = std::function<void (const juce::MidiMessage&)>;

    explicit MidiCatch (Router router) : route (std::move (router)) {}

    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        if (route)
            route (message);
    }

private:
    Router route;
};
