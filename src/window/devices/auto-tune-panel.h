#pragma once

#include "fx/auto-tune-settings.h"
#include "ui/display-tick.h"
#include "window/devices/panel-knob.h"

#include <functional>

// The live pitch corrector of the microphone: on, key, scale, the MIDI scale switch, five knobs
// and a meter of the heard and the tuned note. Message thread.
class AutoTunePanel : public juce::Component, private DisplayTimer
{
public:
    AutoTunePanel();
    ~AutoTunePanel() override;

    std::function<void (const AutoTuneSettings&)> onChange;
    std::function<float()> getDetectedNote, getTargetNote; // MIDI notes with fraction, -1 for none
    std::function<juce::String()> getStatusText;
    // The scale names of the scale table (0..12); empty gives the built-in names.
    std::function<juce::String (int)> scaleName;

    void setSettings (const AutoTuneSettings& s);
    const AutoTuneSettings& getSettings() const noexcept { return settings; }
    void updateControls();

    PanelKnob& getKnob (int i) { return knobs[juce::jlimit (0, 4, i)]; }
    juce::TextButton& getOnButton() noexcept { return onButton; }
    juce::ComboBox& getScaleBox() noexcept { return scaleBox; }
    juce::ComboBox& getKeyBox() noexcept { return keyBox; }
    juce::TextButton& getMidiScaleButton() noexcept { return midiScale; }

    static juce::String speedText (float v);
    static juce::String percentText (float v);
    static juce::String pitchText (float v);
    static juce::String inputText (float v);
    static juce::String noteName (float note);
    // The cents the meter's dot shows, -50..50.
    static float meterCents (float detected, float target, int pitch);

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

private:
    void timerCallback() override;
    void edited();
    void fillScales();

    AutoTuneSettings settings;
    bool updating = false;
    juce::TextButton onButton{"Off"}, midiScale{"Use MIDI Scale"};
    juce::ComboBox keyBox, scaleBox;
    juce::Label status;
    PanelKnob knobs[5]; // Speed, Amount, Humanize, Pitch, Input
    juce::Rectangle<int> meter;
    float shownDetected = -1.0f, shownTarget = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoTunePanel)
};
