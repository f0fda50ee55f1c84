#pragma once

#include <juce_core/juce_core.h>

// Makes a folder with its parents. False when it is not a folder afterwards, with the reason
// in words: a file standing where the folder or one of its parents would go is named
// ("/home/ann/take.wav is a file"), else the system's own reason.
bool makeFolder (const juce::File& folder, juce::String& reason);

// A missing folder whose name reads as a file's ("take.wav") is made only when asked for twice:
// given where a folder is asked for, it is most often a file meant to be picked. The sentence to
// show the first time, with `asked` remembering the folder; empty when it may be made now.
juce::String askBeforeMakingFolder (const juce::File& folder, juce::File& asked);
