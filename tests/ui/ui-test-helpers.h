#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace uitest
{
// The component painted onto an opaque black image at the given scale.
juce::Image render (juce::Component& component, float scale = 1.0f);

// A synthetic mouse event on a component; positions are local.
juce::MouseEvent mouse (juce::Component& component, juce::Point<float> position, juce::Point<float> downPosition,
                        juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                        int clicks = 1, bool dragged = false);

// Runs the message loop for a while, so posted calls and async messages arrive.
void pumpMessages (int milliseconds = 30);

// The largest difference of one colour channel, alpha included.
int colourDistance (juce::Colour a, juce::Colour b);

// The pixel at (x, y) matches the colour within the tolerance per channel.
::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::uint32 argb, int tolerance = 3);

// Whether any pixel in the area is within the tolerance of the colour.
bool anyPixelNear (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 argb, int tolerance = 3);

// The brightest pixel (by sum of channels) in the area.
juce::Colour brightestPixel (const juce::Image& image, juce::Rectangle<int> area);
} // namespace uitest
