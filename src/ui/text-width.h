#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Width of a text laid out on one line in a font, rounded up to whole pixels.
int textWidth (const juce::Font& font, const juce::String& text);

// Width of a section tab button that shows the text (font height 14).
int buttonTextWidth (const juce::String& text);
