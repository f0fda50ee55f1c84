#pragma once

#include <juce_core/juce_core.h>

// Reads a typed duration: "90", "1:30", "2m", "1.5 minutes", "45 secs".
// Answers false for anything else; seconds is set only on success.
bool parseDurationText (const juce::String& text, double& seconds);
