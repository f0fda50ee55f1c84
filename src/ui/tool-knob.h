#pragma once

#include "ui/knob-hand.h"
#include "ui/midi-mappable.h"

#include <functional>

// The shared rotary knob: caption and value text under an arc knob. A drag of
// 150 px sweeps the whole range (600 px with Shift); a double click restores
// the default. Message thread only.
class ToolKnob : public juce::Component, public juce::SettableTooltipClient, public MidiMappable
{
public:
    ToolKnob();

    void setCaption (const juce::String& text);
    juce::String getCaption() const;

    // The maximum is kept at least 0.0001 above the minimum; the default and
    // the current value are clamped into the range without notification.
    void setRange (float minimum, float maximum, float defaultValue, float step);
    void setValue (float newValue, bool notify);

    float getValue() const noexcept { return value; }
    float getMinimum() const noexcept { return minimum; }
    float getMaximum() const noexcept { return maximum; }
    float getDefaultValue() const noexcept { return defaultValue; }
    float getStep() const noexcept { return step; }
    bool isDragged() const noexcept { return dragged; }

    float getMidiValue() override;
    void beginMidiChange() override;
    void setMidiValue (float proportion) override;
    void endMidiChange() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    KnobHand hand{*this};
    std::function<void (float)> onChange;
    std::function<void()> onPress;
    std::function<void()> onRelease;
    std::function<juce::String (float)> textFromValue;

private:
    juce::String caption;
    juce::SpinLock captionLock;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float step = 0.0f;
    float defaultValue = 0.0f;
    float value = 0.0f;
    float dragStartValue = 0.0f;
    bool dragged = false;
    bool resetByDoubleClick = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToolKnob)
};
