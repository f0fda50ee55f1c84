#pragma once

#include <juce_core/juce_core.h>

// Seconds as text: "12.5", "90"; and a length limit in words: "the whole clip", "1 second".
juce::String secondsText (double seconds);
juce::String maxLengthText (double seconds);
