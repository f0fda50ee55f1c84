#pragma once

#include <juce_core/juce_core.h>

// Whether a path names a sound file by its extension (.wav .aiff .aif .flac .ogg .mp3 .opus,
// any case), as juce::File reads the name.
bool isSoundFile (const juce::String& path);

// The first sound file the paths give: a folder gives its own files in natural order by path,
// any other path itself. Empty when none does.
juce::String firstSoundFile (const juce::StringArray& paths);
