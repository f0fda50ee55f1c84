/*
 * Turns vertical drags, double clicks and mapped MIDI moves into one clamped, stepped value and
 * draws it. These inputs all go through setValue, which decides whether anything changed and then
 * repaints and calls onChange. onPress and onRelease bracket a gesture, whether it comes from the
 * mouse or from MIDI.
 */
#include "ui/tool-knob.h"

#include "ui/arc-knob.h"

ToolKnob::ToolKnob()
{
    setRepaintsOnMouseActivity (true);
    setMouseClickGrabsKeyboardFocus (false);
}

void ToolKnob::setCaption (const juce::String& text)
{
    {
        // The inner scope releases the spin lock before repaint, so it is held only for the
        // assignment.
        const juce::SpinLock::ScopedLockType lock (captionLock);
        caption = text;
    }
    repaint();
}

juce::String ToolKnob::getCaption() const
{
    const juce::SpinLock::ScopedLockType lock (captionLock);
    return caption;
}

void ToolKnob::setRange (float newMinimum, float newMaximum, float newDefault, float newStep)
{
    // minimum and maximum must be stored first, since both clamps below read them. The current
    // value is not snapped to the new step until the next setValue.
    minimum = newMinimum;
    maximum = juce::jmax (newMaximum, newMinimum + 0.0001f);
    step = newStep;
    defaultValue = juce::jlimit (minimum, maximum, newDefault);
    value = juce::jlimit (minimum, maximum, value);
}

void ToolKnob::setValue (float v, bool notify)
{
    // Steps count from the minimum, and the clamp must follow because rounding can overshoot: with
    // 0 to 10 in steps of 4, 10 rounds to 12 and is clamped back to 10.
    if (step > 0.0f)
        v = minimum + std::round ((v - minimum) / step) * step;
    v = juce::jlimit (minimum, maximum, v);

    if (std::abs (v - value) <= 0.00001f)
        return;

    value = v;
    repaint();
    if (notify && onChange)
        onChange (v);
}

float ToolKnob::getMidiValue()
{
    return (value - minimum) / (maximum - minimum);
}

void ToolKnob::beginMidiChange()
{
    if (onPress)
        onPress();
}

void ToolKnob::setMidiValue (float proportion)
{
    const float p = juce::jlimit (0.0f, 1.0f, proportion);
    setValue (minimum + (maximum - minimum) * p, true);
}

void ToolKnob::endMidiChange()
{
    if (onRelease)
        onRelease();
}

void ToolKnob::mouseDown (const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;

    // Runs before any change, so a listener can still read the old value, even when a double click
    // resets it.
    if (onPress)
        onPress();

    if (e.getNumberOfClicks() >= 2)
    {
        setValue (defaultValue, true);
        resetByDoubleClick = true;
    }
    else
    {
        dragStartValue = value;
        dragged = false;
    }
}

void ToolKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (!isEnabled() || resetByDoubleClick)
        return;

    const int dy = juce::roundToInt (e.position.y - e.mouseDownPosition.y);
    if (std::abs (dy) > 1)
        dragged = true;

    const float pixelsForRange = e.mods.isShiftDown() ? 600.0f : 150.0f;
    // Works from the value at the press, so rounding does not add up. On a 0 to 1 range, 30 px up
    // from 0.5 gives 0.7, or 0.55 with Shift.
    setValue (dragStartValue - (maximum - minimum) * (float)dy / pixelsForRange, true);
}

void ToolKnob::mouseUp (const juce::MouseEvent&)
{
    if (!isEnabled())
        return;

    dragged = false;
    resetByDoubleClick = false;
    repaint();
    if (onRelease)
        onRelease();
}

void ToolKnob::paint (juce::Graphics& g)
{
    auto area = getLocalBounds();
    const auto valueRow = area.removeFromBottom (juce::jmin (area.getHeight(), 14));
    const auto captionRow = area.removeFromBottom (juce::jmin (area.getHeight(), 13));
    const int a = area.getHeight();
    const bool enabled = isEnabled();

    g.setColour (juce::Colour (0xff9197a1));
    g.setFont (juce::Font (11.0f));
    g.drawFittedText (getCaption(), captionRow, juce::Justification::centred, 1, 0.7f);

    g.setColour (juce::Colour (enabled ? 0xffe7e9ea : 0xff6e7681));
    g.setFont (juce::Font (12.0f));
    const auto text = textFromValue ? textFromValue (value) : juce::String (value, 2);
    g.drawFittedText (text, valueRow, juce::Justification::centred, 1, 0.7f);

    const int w = getWidth();
    const float d = (float)juce::jmin (a, w, 32);
    if (d < 8.0f)
        return;

    const juce::Rectangle<float> knob ((float)w / 2.0f - d / 2.0f, (float)a / 2.0f - d / 2.0f, d, d);
    const bool hot = enabled && (isMouseOverOrDragging() || dragged);
    paintArcKnob (g, knob, getMidiValue(), hot, enabled, false, minimum < 0.0f && maximum > 0.0f);
}
