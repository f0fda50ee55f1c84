#pragma once

#include <juce_core/juce_core.h>

// Makes a folder with its parents. False when it is not a folder afterwards, with the reason
// in words: a file standing where the folder or one of its parents would go is named
// ("/home/ann/take.wav is a file"), else the system's own reason.
bool makeFolder (const juce::File& folder, juce::String& reason);
