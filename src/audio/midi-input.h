#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

// The MIDI input devices the program can listen to. The system's ports are JUCE's (the ALSA
// sequencer on Linux); tests and machines without a sequencer stand in their own. Message thread.
class MidiInputPorts
{
public:
    // One open, started device; deleting it stops the device, after which its callback is no
    // longer called.
    class OpenPort
    {
    public:
        virtual ~OpenPort() = default;
        virtual juce::MidiDeviceInfo getInfo() const = 0;
    };

    virtual ~MidiInputPorts() = default;
    virtual juce::Array<juce::MidiDeviceInfo> getAvailable() = 0;
    // Opens and starts the device with exactly this identifier; null when it cannot be opened.
    virtual std::unique_ptr<OpenPort> open (const juce::MidiDeviceInfo& device, juce::MidiInputCallback& callback) = 0;
};

// JUCE's MIDI inputs.
std::unique_ptr<MidiInputPorts> makeSystemMidiInputPorts();

// The device a stored choice names: the one with that identifier, else the first one with that
// name (ALSA numbers its clients in the order devices appear, so a name outlives an identifier).
// False when none matches or the choice is empty.
bool findMidiDevice (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& choice,
                     juce::MidiDeviceInfo& found);
