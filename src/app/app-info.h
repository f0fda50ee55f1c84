#pragma once

#include <juce_core/juce_core.h>

// The product's name as users see it: "Tundrel".
juce::String getProductNameString();

// The plain version text, "1.1.21".
juce::String getVersionString();

// A version text as users see it ("v1.1.21"); see the .cpp for the rule.
juce::String formatDisplayVersion (const juce::String& versionText);

// formatDisplayVersion of this build's version.
juce::String getDisplayVersion();
