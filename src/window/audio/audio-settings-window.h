#pragma once

#include "audio/audio-device-setup.h"
#include "audio/input-choice.h"
#include "ui/dark-window.h"
#include "ui/small-widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// What the Audio settings window shows, read from the device manager.
struct AudioSettingsView
{
    juce::StringArray types;
    int selectedType = 0;
    juce::StringArray outputs; // "System default" first
    int selectedOutput = 0;
    InputChoice::Items inputs;
    juce::Array<double> rates;
    int selectedRate = -1;
    juce::Array<int> bufferSizes;
    int selectedBufferSize = -1;
};

// The latency row: the sound server's own figure for its device type once the server told it
// ("12 ms: 9 ms in the stream, 3 ms in the device"), else the block's length for the device.
juce::String describeLatency (AudioDeviceSetup& setup);

// Reads the view: a saved output that is no longer listed is kept as the last item.
AudioSettingsView readAudioSettingsView (AudioDeviceSetup& setup, const InputChoice::Items& inputs);

// The first of the equally nearest values; -1 for an empty list.
int nearestIndex (const juce::Array<double>& values, double target);

// The driver, output, input, rate and buffer combos with the explaining paragraph. It only
// shows its view and reports choices; the owner applies them and refreshes it.
class AudioSettingsPanel : public juce::Component, public juce::ChangeListener, private juce::Timer
{
public:
    AudioSettingsPanel();

    std::function<AudioSettingsView()> readView;
    // The latency row's text, read at each refresh and twice a second while the panel shows.
    std::function<juce::String()> readLatency;
    std::function<void (const juce::String& typeName)> onDriverChosen;
    std::function<void (const juce::String& deviceName)> onOutputChosen; // empty: the system default
    std::function<void (const juce::String& input)> onInputChosen;       // empty: the page
    std::function<void (double rate)> onRateChosen;
    std::function<void (int bufferSize)> onBufferChosen;
    std::function<void()> onCloseRequested;

    void refresh();

    // The input box: it refreshes the panel before its popup opens; the owner may give it a
    // menu of its own (menuBuilder, onPick).
    PlaybackCombo& getInputBox() noexcept { return inputBox; }

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }

    static const juce::String explanation;

    juce::String getLatencyText() const { return latencyValue.getText(); }

private:
    void timerCallback() override;

    juce::Label labels[5];
    juce::ComboBox driverBox, outputBox;
    PlaybackCombo inputBox;
    juce::ComboBox rateBox, bufferBox;
    juce::Label latencyLabel, latencyValue; // after the boxes: the children before them keep their order
    AudioSettingsView view;
    juce::Rectangle<int> textArea;
    bool refreshing = false;
};

class AudioSettingsWindow : public ToolWindow
{
public:
    AudioSettingsWindow (std::unique_ptr<AudioSettingsPanel> panel, juce::LookAndFeel* look,
                         std::function<void()> onClose);
    ~AudioSettingsWindow() override { setLookAndFeel (nullptr); }

    void closeButtonPressed() override;

private:
    std::function<void()> closeCallback;
};

// Escape without Shift, Ctrl or Alt.
bool isPlainEscape (const juce::KeyPress& key);
