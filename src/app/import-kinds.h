#pragma once

#include <juce_core/juce_core.h>

// The kinds of file the import reads, by their extensions ("wav", "mp4"): sounds (through the
// program's own readers, by name or by what their bytes hold, or through the converter) and
// videos (whose sound the video import takes). The Import dialog offers them, a drop takes
// them, and the import sends them on by them.
const juce::StringArray& importedSoundExtensions();
const juce::StringArray& importedVideoExtensions();

// A path whose extension (after its last "/" or "\") is one of those, in any case.
bool isImportedSoundFile (const juce::String& path);
bool isImportedVideoFile (const juce::String& path);

// "*.wav;*.aiff;...": every kind, sounds first, for a file chooser.
const juce::String& importFilePatterns();
