#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The On switch of an analyzer panel (the spectrum, the tuner): lit at first, its text following
// its state, and each click tells onSwitch, which the panel owns and may set later.
void setUpAnalyzerSwitch (juce::TextButton& button, const juce::String& tooltip,
                          const std::function<void (bool)>& onSwitch);

// Shows the switch on or off without telling anyone.
void showAnalyzerSwitch (juce::TextButton& button, bool on);
