#pragma once

#include "ui/tool-knob.h"

// The rotary knob the device panels of this folder build on.
using PanelKnob = ToolKnob;

// A knob's caption, tooltip, range (minimum, maximum, double-click value, step), value text
// and its three callbacks in one call.
inline void setUpPanelKnob (PanelKnob& knob, const juce::String& caption, const juce::String& tooltip, float minimum,
                            float maximum, float doubleClickValue, float step,
                            std::function<juce::String (float)> valueText)
{
    knob.setCaption (caption);
    knob.setTooltip (tooltip);
    knob.setRange (minimum, maximum, doubleClickValue, step);
    knob.textFromValue = std::move (valueText);
}

// A knob that moves in whole steps: a vertical drag moves one step per 16 pixels (up
// increases); a press and release that did not drag a whole step advances one step and wraps
// to the minimum past the maximum; a double-click restores the double-click value.
class SteppedKnob : public PanelKnob
{
public:
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // One click's step, as a press and release without a drag does it.
    void clickStep();

private:
    float startValue = 0.0f;
    bool movedAStep = false, doubleClicked = false;
};
