#pragma once

#include "window/devices/comp-knob.h"

#include <functional>

// The device knob as the panels of this folder set it up: a caption, a range with its
// double-click value and step, a value text and three callbacks (a change, the start and the
// end of a gesture). A step above 0 makes it a stepped knob. Message thread.
class PanelKnob : public CompKnob
{
public:
    PanelKnob()
    {
        onValueChange = [this] (float v)
        {
            if (onChange)
                onChange (v);
        };
        onDragStart = [this]
        {
            if (onPress)
                onPress();
        };
        onDragEnd = [this]
        {
            if (onRelease)
                onRelease();
        };
    }

    void setCaption (const juce::String& text) { setLabel (text); }
    void setSpan (float lowest, float highest, float resetValue, float step)
    {
        setRange (lowest, highest, step > 0.0f ? step : 0.01f, resetValue);
        stepSize = step;
        if (step > 0.0f)
        {
            setSnap (step);
            setStepped();
        }
    }
    float getStep() const noexcept { return stepSize; }
    float getDefaultValue() const noexcept { return getDoubleClickValue(); }

    std::function<void (float)> onChange;
    std::function<void()> onPress, onRelease;

private:
    float stepSize = 0.0f;
};

// The knobs that step (the arpeggio's): the same knob in stepped mode.
using SteppedKnob = PanelKnob;

inline void setUpPanelKnob (PanelKnob& knob, const juce::String& caption, const juce::String& tooltip, float minimum,
                            float maximum, float doubleClickValue, float step,
                            std::function<juce::String (float)> valueText)
{
    knob.setCaption (caption);
    knob.setTooltip (tooltip);
    knob.setSpan (minimum, maximum, doubleClickValue, step);
    knob.textFromValue = std::move (valueText);
}
