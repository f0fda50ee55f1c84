#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The dark look of the tool panels' controls.
void styleToolButton (juce::TextButton& button, bool clickingToggles);
void styleToolLabel (juce::Label& label, float fontHeight, bool bright);
void styleToolComboBox (juce::ComboBox& box);
