#pragma once

#include <juce_core/juce_core.h>

namespace fetch
{
// A new folder only this user can enter, made by mkdtemp inside "Tundrel Fetch"
// of $XDG_RUNTIME_DIR (else of the temporary folder). A "Tundrel Fetch" that
// belongs to someone else or that others may write to is passed over for the
// base folder itself. Its name names this run (app/run-folders.h). Empty when
// nothing could be made.
juce::File makeWorkFolder();

// Removes the work folders of runs that have ended (a run killed during a fetch), in the runtime
// folder and in the temporary folder alike; how many went.
int removeEndedWorkFolders();

// Removes a work folder and everything in it (links are removed, never followed).
void removeWorkFolder (const juce::File& folder);

// True when file, with every link resolved, is a regular file inside folder.
bool isOwnFileInside (const juce::File& file, const juce::File& folder);
} // namespace fetch
