#pragma once

#include "ui/midi-mappable.h"
#include "ui/tempo-tap.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The tempo section's own controls: the tempo field, "Tap" and the metronome knob. Each reports
// through its callbacks. Message thread.

// The tempo field: typed numbers and vertical drags.
class TempoBox : public juce::TextEditor
{
public:
    TempoBox();

    std::function<void (double tempo, bool commit)> onTempo;
    double tempo = 120.0;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    TempoDrag drag;
};

// "Tap": both mouse buttons click it; reports whether it was a right-click.
class TapButton : public juce::TextButton
{
public:
    TapButton();

    std::function<void (bool rightClick)> onTap;

    void mouseDown (const juce::MouseEvent&) override;
    void clicked() override;
    void paintButton (juce::Graphics&, bool over, bool down) override;

private:
    bool rightClick = false;
};

// The metronome: a click switches it, a drag sets its level, a double-click
// puts the level back to 0.46.
class MetronomeKnob : public juce::Component, public MidiMappable
{
public:
    static constexpr float defaultLevel = 0.46f;

    std::function<void (bool on)> onToggle;
    std::function<void (float level)> onLevel;
    std::function<void()> onGestureEnd;

    void setLevel (float newLevel);
    void setOn (bool shouldBeOn);
    float getLevel() const { return level; }
    bool isOn() const { return on; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    float getMidiValue() override { return level; }
    void beginMidiChange() override {}
    void setMidiValue (float proportion) override;
    void endMidiChange() override;

private:
    float level = defaultLevel;
    bool on = false;
    float levelAtPress = defaultLevel;
    bool dragged = false, suppressRelease = false, clickPending = false;
    juce::uint32 clickTime = 0;
};
