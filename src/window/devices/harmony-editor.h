#pragma once

#include "fx/device-settings.h"
#include "window/devices/panel-knob.h"

#include <functional>

// The four harmony voices on a plot: height is the interval (-12..+12), across is the pan,
// size is the level. Message thread.
class HarmonyMatrix : public juce::Component, public juce::SettableTooltipClient
{
public:
    HarmonyMatrix();

    HarmonizerSettings settings; // its own copy, for drawing and editing
    std::function<void()> onPress, onChange, onCommit;

    juce::Point<float> voiceCentre (int voice) const;
    // The voice under a point (nearest centre within its circle and a margin), -1 for none.
    int hitTest (juce::Point<float> point) const;
    static juce::Colour voiceColour (int voice);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    float plotWidth() const;
    float plotHeight() const;
    int selected = -1;
};

// The harmonizer part of the FX panel: its switch, "In key", the voice switches, four knobs and
// the matrix; every change is reported at once and each gesture is bracketed. Message thread.
class HarmonyEditor : public juce::Component
{
public:
    HarmonyEditor();

    std::function<void()> onBeginEdit, onChange, onEndEdit;

    void setSettings (const HarmonizerSettings& s, bool enabled);
    const HarmonizerSettings& getSettings() const noexcept { return settings; }
    void updateControls();

    HarmonyMatrix& getMatrix() noexcept { return matrix; }
    juce::TextButton& getOnButton() noexcept { return onButton; }
    PanelKnob& getKnob (int i) { return knobs[juce::jlimit (0, 3, i)]; }

    static juce::String toneText (float v);
    static juce::String detuneText (float v);
    static juce::String glideText (float v);

    void resized() override;

private:
    void buttonEdit (std::function<void()> apply);

    HarmonizerSettings settings;
    bool updating = false;
    juce::TextButton onButton{"Off"}, inKey{"In key"};
    juce::TextButton voiceButtons[4];
    PanelKnob knobs[4]; // Dry/Wet, Tone, Detune, Glide
    HarmonyMatrix matrix;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarmonyEditor)
};
