#pragma once

#include <juce_core/juce_core.h>

// Where a clip's saved file may lie, one rule for every reader of a stored "savedFile" (the clip
// list, a work file) and for the rename that follows a clip's name: an existing regular file,
// reached by no link, inside one of the folders the program saves clips into. A stored path
// anywhere else names no saved file, so a tampered list cannot lead a rename to the user's files.

// The clips folder, the saves folder of a portable install and the save folder the user chose.
juce::Array<juce::File> savedFileFolders();

// The file the stored path names when it keeps the rule within folders; none otherwise.
juce::File keptSavedFile (const juce::String& storedPath, const juce::Array<juce::File>& folders);

// True for a name a clip's saved file can have: a sound file's extension (the export formats').
bool hasSavedClipExtension (const juce::File& file);
