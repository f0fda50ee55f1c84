#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws a 300-degree arc knob into the square that fits the bounds. Hot
// lightens the track, inactive draws the track only, dim greys the value, and
// bipolar starts the value arc at the top.
void paintArcKnob (juce::Graphics& g, juce::Rectangle<float> bounds, float proportion, bool hot, bool active, bool dim,
                   bool bipolar);
