/*
 * Turns drags and clicks into whole steps. The press stores the start value, the drag counts from
 * it, and the release adds a click step only if neither a drag step nor a double-click happened.
 */
#include "devices/panel-knob.h"

#include <cmath>

void SteppedKnob::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    // Runs before a double-click changes the value, so the callback still sees the old one.
    if (onPress)
        onPress();
    startValue = getValue();
    movedAStep = false;
    doubleClicked = e.getNumberOfClicks() >= 2;
    if (doubleClicked)
        setValue (getDefaultValue(), true);
}

void SteppedKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled() || doubleClicked)
        return;
    const float interval = getStep() > 0.0f ? getStep() : 1.0f;
    // The cast drops part steps: 15 pixels give 0, 40 pixels up give 2.
    const int steps = (int) ((e.mouseDownPosition.y - e.position.y) / 16.0f);
    if (steps != 0)
        movedAStep = true;
    // Counted from the start value, so dragging back returns to it exactly.
    setValue (startValue + (float) steps * interval, true);
}

void SteppedKnob::clickStep()
{
    const float interval = getStep() > 0.0f ? getStep() : 1.0f;
    const float span = getMaximum() - getMinimum();
    float next = getValue() + interval;
    // The small tolerance keeps rounding errors from wrapping at the maximum. Ranges of more than
    // 126 steps do not wrap.
    if (next > getMaximum() + interval * 0.001f && span / interval <= 126.0f)
        next = getMinimum();
    setValue (next, true);
}

void SteppedKnob::mouseUp (const juce::MouseEvent&)
{
    if (! isEnabled())
        return;
    if (! movedAStep && ! doubleClicked)
        clickStep();
    movedAStep = doubleClicked = false;
    repaint();
    if (onRelease)
        onRelease();
}
