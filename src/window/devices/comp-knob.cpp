/*
 * A knob whose value is changed by vertical drags, clicks and MIDI, all of which go through
 * setValue for snapping, limiting and notifying. A mouse press calls onDragStart and its release
 * onDragEnd, so an owner can treat what lies between as one change; a double click runs the whole
 * sequence inside the press. The dragged and doubleClicked flags carry what happened from the
 * press to the release.
 */
#include "window/devices/comp-knob.h"

#include "ui/arc-knob.h"

#include <cmath>

CompKnob::CompKnob()
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setRepaintsOnMouseActivity (true);
}

void CompKnob::setRange (float newMinimum, float newMaximum, float newInterval, float newDoubleClickValue)
{
    minimum = newMinimum;
    // A reversed range collapses to the single value newMinimum, which keeps the limits below
    // valid.
    maximum = juce::jmax (newMinimum, newMaximum);
    interval = newInterval > 0.0f ? newInterval : 0.1f;
    doubleClickValue = juce::jlimit (minimum, maximum, newDoubleClickValue);
    // The value is pulled into the new range without snapping and without a callback.
    value = juce::jlimit (minimum, maximum, value);
}

void CompKnob::setValue (float newValue, bool notify)
{
    // Steps count from zero, not from the minimum. Limiting comes after snapping so the result
    // stays in range: step 0.3 and maximum 1.1 turn 1.1 into 1.2 and then back into 1.1.
    if (snapStep > 0.0f)
        newValue = std::round (newValue / snapStep) * snapStep;
    newValue = newValue < minimum ? minimum : juce::jmin (newValue, maximum);
    // An owner that sets the same value again from its callback ends here, without another repaint
    // or callback.
    if (std::abs (newValue - value) <= 0.00005f)
        return;
    value = newValue;
    repaint();
    if (notify && onValueChange)
        onValueChange (value);
}

void CompKnob::setLabel (const juce::String& text)
{
    caption = text;
    repaint();
}

void CompKnob::setSnap (float step)
{
    snapStep = juce::jmax (0.0f, step);
}

void CompKnob::setStepped()
{
    stepped = true;
    // The interval is copied, so setRange must come first; a later setRange does not change the
    // snap step.
    if (interval > 0.0f)
        snapStep = interval;
}

juce::String CompKnob::getValueText() const
{
    return textFromValue ? textFromValue (value) : juce::String (value, 2);
}

int CompKnob::positions() const noexcept
{
    const float range = juce::jmax (maximum - minimum, 0.0001f);
    // Both ends count: a range of 12 with interval 1 has 13 positions.
    return juce::roundToInt (range / juce::jmax (interval, 0.0001f)) + 1;
}

juce::uint32 CompKnob::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounter();
}

float CompKnob::getMidiValue()
{
    return (value - minimum) / juce::jmax (maximum - minimum, 0.0001f);
}

void CompKnob::beginMidiChange()
{
    if (onDragStart)
        onDragStart();
}

void CompKnob::setMidiValue (float proportion)
{
    const float x = juce::jlimit (0.0f, 1.0f, proportion);
    // Snapping may move the value, so getMidiValue can return a slightly different proportion from
    // the one sent.
    setValue (minimum + (maximum - minimum) * x, true);
}

void CompKnob::endMidiChange()
{
    if (onDragEnd)
        onDragEnd();
}

void CompKnob::mouseDown (const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;
    if (e.getNumberOfClicks() >= 2)
    {
        // Makes mouseDrag ignore this press and mouseUp skip onDragEnd, which has already been
        // called here.
        doubleClicked = true;
        if (onDragStart)
            onDragStart();
        setValue (doubleClickValue, true);
        if (onDragEnd)
            onDragEnd();
        return;
    }
    doubleClicked = false;
    if (onDragStart)
        onDragStart();
    dragStartValue = value;
    dragged = false;
}

void CompKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (!isEnabled() || doubleClicked)
        return;
    const int dy = juce::roundToInt (e.position.y - e.mouseDownPosition.y);
    const float range = juce::jmax (maximum - minimum, 0.0001f);
    float next;
    if (stepped && positions() < 128)
    {
        // One interval per 16 pixels, counted from the press: 40 pixels up gives 2 steps. The
        // division drops the remainder, so 15 pixels either way change nothing.
        const int steps = -(dy / 16);
        next = dragStartValue + (float)steps * interval;
        if (steps != 0)
            dragged = true;
    }
    else
    {
        // 150 pixels cover the full range, so with a range of 24, moving 75 pixels up adds 12.
        next = dragStartValue - (float)dy * range / 150.0f;
        if (std::abs (dy) >= 2)
            dragged = true;
    }
    setValue (next, true);
}

void CompKnob::mouseUp (const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;
    const bool hadDragged = dragged;
    dragged = false;
    repaint();

    if (doubleClicked || e.getNumberOfClicks() >= 2)
    {
        doubleClicked = false;
        clicks.forget();
        return;
    }

    if (clicks.release (e.getOffsetFromDragStart(), now()))
        setValue (doubleClickValue, true);
    else if (stepped && !hadDragged)
    {
        float next = value + interval;
        // A plain click moves one interval on and wraps at the top: in 0..3, a click at 3 goes to
        // 0. The small margin absorbs float error, and with 128 or more positions the value stops
        // at the maximum.
        if (positions() < 128 && next > maximum + 0.0001f)
            next = minimum;
        setValue (next, true);
    }

    if (onDragEnd)
        onDragEnd();
}

juce::Rectangle<int> CompKnob::getDialArea() const
{
    auto area = getLocalBounds();
    // The two text rows must match those in paint. A 60 by 80 knob leaves 52 pixels of height, so
    // the dial gets its largest side, 32; below 8 only the texts are drawn.
    area.removeFromBottom (juce::jmin (area.getHeight(), 15));
    area.removeFromBottom (juce::jmin (area.getHeight(), 13));
    const int side = juce::jmin (area.getWidth(), area.getHeight(), 32);
    if (side < 8)
        return {};
    return juce::Rectangle<int> (side, side).withCentre (area.getCentre());
}

void CompKnob::paint (juce::Graphics& g)
{
    const bool enabled = isEnabled();
    auto area = getLocalBounds();
    const auto valueRow = area.removeFromBottom (juce::jmin (area.getHeight(), 15));
    const auto captionRow = area.removeFromBottom (juce::jmin (area.getHeight(), 13));

    g.setFont (juce::Font (12.0f));
    g.setColour (juce::Colour (enabled ? 0xffe7e9ea : 0xff6e7681));
    g.drawFittedText (getValueText(), valueRow, juce::Justification::centred, 1, 0.7f);

    g.setFont (juce::Font (11.0f));
    g.setColour (juce::Colour (0xff9197a1));
    g.drawFittedText (caption, captionRow, juce::Justification::centred, 1, 0.7f);

    const auto dial = getDialArea();
    if (dial.isEmpty())
        return;
    const bool hot = enabled && (isMouseOverOrDragging() || dragged);
    paintArcKnob (g, dial.toFloat(), getMidiValue(), hot, enabled, false, isBipolar());
}
