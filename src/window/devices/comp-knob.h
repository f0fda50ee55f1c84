#pragma once

#include "ui/knob-hand.h"
#include "ui/midi-mappable.h"
#include "ui/short-click-memory.h"

#include <functional>

// The rotary knob of the device panels: a dial, a caption and a value row. Dragged
// vertically (150 px sweep the range, or 16 px per step when stepped), reset by a
// double-click (also two unpaired clicks within 400 ms) and learnable by the MIDI map.
// A gesture runs from onDragStart to onDragEnd. Message thread.
class CompKnob : public juce::Component, public juce::SettableTooltipClient, public MidiMappable
{
public:
    CompKnob();

    // The maximum is raised to the minimum, an interval of 0 or less becomes 0.1, the
    // double-click value and the value are clamped into the range; no callback, no repaint.
    void setRange (float minimum, float maximum, float interval, float doubleClickValue);
    // Snapped (when a snap step is set) and clamped; a change of 0.00005 or less does nothing.
    void setValue (float newValue, bool notify);
    void setLabel (const juce::String& text);
    void setSnap (float step);
    // Stepped mode: a drag moves whole intervals and a click steps (wrapping under 128 positions).
    void setStepped();

    float getValue() const noexcept { return value; }
    float getMinimum() const noexcept { return minimum; }
    float getMaximum() const noexcept { return maximum; }
    float getInterval() const noexcept { return interval; }
    float getDoubleClickValue() const noexcept { return doubleClickValue; }
    float getSnap() const noexcept { return snapStep; }
    bool isStepped() const noexcept { return stepped; }
    const juce::String& getLabel() const noexcept { return caption; }
    juce::String getValueText() const;
    bool isBipolar() const noexcept { return minimum < 0.0f && 0.0f < maximum; }
    // The dial's square inside the bounds; empty when the knob is too low for one.
    juce::Rectangle<int> getDialArea() const;

    float getMidiValue() override;
    void beginMidiChange() override;
    void setMidiValue (float proportion) override;
    void endMidiChange() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    KnobHand hand{*this};
    std::function<void (float)> onValueChange;
    std::function<void()> onDragStart;
    std::function<void()> onDragEnd;
    std::function<juce::String (float)> textFromValue;
    // The millisecond clock of the slow double-click; tests replace it.
    std::function<juce::uint32()> clock;

private:
    int positions() const noexcept;
    juce::uint32 now() const;

    juce::String caption;
    float minimum = 0.0f, maximum = 1.0f, interval = 0.1f, snapStep = 0.0f;
    float doubleClickValue = 0.0f, value = 0.0f, dragStartValue = 0.0f;
    bool dragged = false, doubleClicked = false, stepped = false;
    ShortClickMemory clicks{8};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompKnob)
};
