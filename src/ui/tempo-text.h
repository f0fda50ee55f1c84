#pragma once

#include <juce_core/juce_core.h>

// What the tempo field keeps of typed text: at most 3 digits before the point and 1 after, one
// point not in front, 5 characters.
juce::String filterTempoText (const juce::String& text);
