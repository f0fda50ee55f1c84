#pragma once

#include "app/life-steps.h"
#include "app/settings-access.h"
#include "app/status-sink.h"
#include "audio/midi-catch.h"
#include "audio/midi-input.h"
#include "audio/midi-routing.h"
#include "platform/message-wake.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

// The MIDI input: opening the saved or chosen device, the catcher that hands every message to
// the router on the MIDI input thread, learn mode and the MIDI settings. Message thread, except
// the catcher and the router.
class MidiControls : private juce::Timer, private LifePart
{
public:
    // What the MIDI input asks of the rest of the program; each may be empty.
    struct Links
    {
        std::function<void()> tapTempo;  // the tap note was played
        std::function<bool()> isRunning; // false while the window is built or closes
    };

    MidiControls (MidiRouting& routing, SettingsAccess& settings, StatusSink& status, LifeSteps& steps, Links links);
    ~MidiControls() override;

    // At start: the learned pad notes and the device of the settings, failures unreported.
    void openSavedInput();
    // Closes any open input, keeps the choice and opens it; empty means none. With reportFailure
    // a device that cannot be opened says so in the status line. The settings are written after.
    void openMidiInput (const juce::String& identifier, bool reportFailure);
    // Stops and deletes the open input; the choice stays.
    void closeMidiInput();
    // "midiDevice", "midiTap", "midiDrum", "midiDrums", "midiKeys", "midiPadNotes".
    void saveMidiSettings();
    // 1 the tap note, 2 the drum start note; anything else ends learning.
    void setMidiLearnMode (int mode);
    // The pad learn command of a drum pad (0..15): the next note-on becomes that pad's note.
    void learnPadNote (int pad);

    bool isInputOpen() const noexcept { return input != nullptr; }
    const juce::String& getDeviceIdentifier() const noexcept { return deviceIdentifier; }
    MidiCatch& getCatcher() noexcept { return *catcher; }
    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() { return ports->getAvailable(); }
    // The device ports; the system's by default. Closes the open input first.
    void setPorts (std::unique_ptr<MidiInputPorts> replacement);
    // Looks again whether the open device is still there (the timer does this every 2 s).
    void checkDeviceStillThere();

    // Refreshes the MIDI panel when it is open (set by the panel's owner).
    std::function<void()> refreshMidiPanel;

private:
    void runCloseStep (CloseStep step) override;
    void timerCallback() override;
    void runPosted();

    MidiRouting& routing;
    SettingsAccess& settings;
    StatusSink& status;
    LifeSteps& steps;
    Links links;
    std::unique_ptr<MidiInputPorts> ports;
    std::unique_ptr<MidiCatch> catcher;
    std::unique_ptr<MidiInputPorts::OpenPort> input;
    juce::String deviceIdentifier;
    std::unique_ptr<platform::MessageWake> wakeUp;
    int ticks = 0;
};
