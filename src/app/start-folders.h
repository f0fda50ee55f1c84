#pragma once

#include <juce_core/juce_core.h>

// The stored paths the window opens with: the work file ("workFile") and the save folder
// ("saveFolder"), each an absolute path or empty. Message thread.
juce::String loadWorkFilePath();
juce::String loadSaveFolderPath();

// The folder clips are saved to: a usable "saveFolder", else the clips
// folder, which is then stored.
juce::File chooseSaveFolderAtStart();
