#pragma once

#include <juce_core/juce_core.h>

// The stored paths the window opens with: the work file ("workFile") and the save folder
// ("saveFolder"), each an absolute path or empty. Message thread.
juce::String loadWorkFilePath();
juce::String loadSaveFolderPath();

// Why folder can be no save folder, or empty when it can: the root of the file system, the home
// folder or a folder holding it, and a link (a save folder's files are renamed and replaced, so it
// is a folder of its own, never a way to somewhere else). Judged by its real path.
juce::String saveFolderRefusal (const juce::File& folder);

// The folder clips are saved to: a usable "saveFolder", else the clips
// folder, which is then stored.
juce::File chooseSaveFolderAtStart();
