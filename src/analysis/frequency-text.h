#pragma once

#include <juce_core/juce_core.h>

// The frequency label of the EQ panels: "-" for none, "50.0 Hz", "440 Hz", "1.50 kHz", "12.0 kHz".
juce::String formatFrequency (double hz);
