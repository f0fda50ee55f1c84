#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The tool panels' labels; their buttons and boxes take ui/widget-style.h's look.
void styleToolLabel (juce::Label& label, float fontHeight, bool bright);
