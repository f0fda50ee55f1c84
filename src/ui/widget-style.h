#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Tool-panel colours on a text button: dim text off, bright text on; a click
// never takes keyboard focus.
void applyToolButtonColours (juce::TextButton& button, bool clickingToggles);

// The same colours alone, the button's keyboard focus and toggling left as they are.
void applyToolButtonTextColours (juce::TextButton& button);

// A label in the tool-panel style: transparent, centred-left, click-through.
void applyToolLabelStyle (juce::Label& label, float fontHeight, bool bright);

// A combo box in the tool-panel style: dark, with a dim outline and arrow; it never takes
// keyboard focus.
void applyToolComboBoxStyle (juce::ComboBox& box);

// The same look with a click that never takes keyboard focus, Tab still reaching the box.
void applyToolComboBoxLook (juce::ComboBox& box);
