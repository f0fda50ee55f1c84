#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The SVG text of the repeat icon in one colour with a heavier stroke.
juce::String repeatIconText (const juce::String& svgText, juce::Colour colour);

// The transport's repeat icon in a colour; nullptr when the icon is missing.
std::unique_ptr<juce::Drawable> makeRepeatIcon (juce::Colour colour);
