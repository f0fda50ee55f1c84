#pragma once

#include <juce_core/juce_core.h>

// The first sound file the paths give (of a kind the import takes): a folder gives its own files in natural order by
// path, any other path itself. Empty when none does.
juce::String firstSoundFile (const juce::StringArray& paths);
