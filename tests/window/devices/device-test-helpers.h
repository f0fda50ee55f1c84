/*
 * Builds mouse events by hand and passes them straight to a component's handlers, so a test can
 * click or drag without a real pointer.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace devtest
{
// A synthetic mouse event on a component; positions are local.
inline juce::MouseEvent mouse (juce::Component& component, juce::Point<float> position, juce::Point<float> downPosition,
                               int clicks = 1,
                               juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
{
    const auto now = juce::Time::getCurrentTime();
    // The last argument marks the event as a drag, which holds once it has left the press point:
    // (40, 10) after a press at (10, 10) does, a click in place does not.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, downPosition, now,
                             clicks, position != downPosition);
}

// Press at `from`, drag to `to`, release there.
inline void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
{
    c.mouseDown (mouse (c, from, from));
    // The press point stays the start, so distances are measured from there.
    c.mouseDrag (mouse (c, to, from));
    c.mouseUp (mouse (c, to, from));
}

inline void click (juce::Component& c, juce::Point<float> at = {10.0f, 10.0f})
{
    c.mouseDown (mouse (c, at, at));
    c.mouseUp (mouse (c, at, at));
}
} // namespace devtest
