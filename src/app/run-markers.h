#pragma once

#include <juce_core/juce_core.h>

// Run markers: "running-<pid>.txt" in the Logs folder, present while a run
// lasts. The content is the start time as "%Y-%m-%d %H:%M:%S", then a line
// with the process start time in clock ticks, so a marker whose pid was
// since given to another process is still recognised as left over.

juce::String runMarkerName (int processId);

// The process id in a marker's file name: the leading digits after the first
// "running-" of the name without extension; 0 when there are none.
int runMarkerProcessId (const juce::File& marker);

// True when the marker's process no longer runs: an id below 1, no such
// process, or a live process that started at another time than recorded.
bool isStaleRunMarker (const juce::File& marker);

// Deletes every stale "running-*.txt" directly in the folder; true when one was found.
bool removeStaleRunMarkers (const juce::File& logsFolder);

// Writes this process's marker through a temporary file; false on failure.
bool writeRunMarker (const juce::File& marker, const juce::String& startedText);
