#pragma once

#include "audio/midi-routing.h"
#include "ui/dark-window.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The MIDI window's content: the input device, the tap key, the drum rack's sixteen keys and
// whether the other keys play the keyboard. It shows and edits the MIDI input state that the
// router holds; opening devices and learning belong to the host. Message thread.
class MidiPanel : public juce::Component
{
public:
    struct Host
    {
        std::function<juce::Array<juce::MidiDeviceInfo>()> getDevices;
        std::function<juce::String()> getDeviceIdentifier;
        std::function<bool()> isInputOpen;
        std::function<void (const juce::String&)> openMidiInput; // reports, stores, refreshes
        std::function<void (int)> setLearnMode;
        std::function<void()> saveMidiSettings;
        std::function<void()> close; // Escape
    };

    MidiPanel (MidiRouting& routing, Host host);
    ~MidiPanel() override;

    void refresh();

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    juce::ComboBox& getDeviceBox() { return deviceBox; }
    juce::Label& getTapValue() { return tapValue; }
    juce::Label& getDrumValue() { return drumValue; }
    juce::Label& getHelp() { return help; }
    juce::TextButton& getTapLearn() { return tapLearn; }
    juce::TextButton& getDrumLearn() { return drumLearn; }
    juce::ToggleButton& getDrumsOn() { return drumsOn; }
    juce::ToggleButton& getKeysOn() { return keysOn; }

    // Called when the panel goes, so the host drops its pointer.
    std::function<void()> onGone;

private:
    MidiRouting& routing;
    Host host;
    bool updating = false;
    juce::Array<juce::MidiDeviceInfo> devices;

    juce::Label deviceName{{}, "Device"}, tapName{{}, "Tap tempo"}, drumName{{}, "Drum rack"}, keysName{{}, "Keyboard"};
    juce::Label tapValue, drumValue, help;
    juce::ComboBox deviceBox;
    juce::TextButton tapLearn{"Learn"}, drumLearn{"Learn"};
    juce::ToggleButton drumsOn{"On"}, keysOn{"On"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiPanel)
};

// The "MIDI" window holding one panel (owned); its close button calls onClose later, on the
// message thread.
class MidiWindow : public ToolWindow
{
public:
    MidiWindow (std::unique_ptr<MidiPanel> panel, juce::LookAndFeel* look, juce::Component* centreAround);
    void closeButtonPressed() override;

    std::function<void()> onClose;

private:
    JUCE_DECLARE_NON_COPYABLE (MidiWindow)
};

std::unique_ptr<MidiWindow> openMidiWindow (juce::Component& mainComponent, std::unique_ptr<MidiPanel> panel,
                                            juce::LookAndFeel* look);
