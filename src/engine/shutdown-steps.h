#pragma once

#include <juce_core/juce_core.h>

// Small steps of the main window's close. Message thread.

// Waits until the pool has run every job it holds to its end, removing none;
// false when jobs are still there after timeoutMs.
bool waitForPoolToDrain (juce::ThreadPool& pool, int timeoutMs);

// This process's session marker in the data folder (".session-open-" + process id).
juce::File getSessionMarkerFile();

// Deletes the session marker, a file or an (empty) folder; a missing one is fine.
void deleteSessionMarker (const juce::File& marker);

// The current work file when one is set and is not a folder, else "Autosave.jx" in the data folder.
juce::File chooseAutosaveFile (const juce::String& workFilePath);

// Ends the child process of every running tool run: each watchdog compares
// this counter with the value it started with.
juce::uint32 getToolCancelCount();
void cancelRunningTools();
