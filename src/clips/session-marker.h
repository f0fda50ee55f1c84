#pragma once

#include <juce_core/juce_core.h>

// The session marker: one file per running instance in the data folder,
// ".session-open-" + process id, holding "open" and the process start time. A marker
// whose process is gone was left by a run that did not close cleanly. A plain
// ".session-open" (from builds with one shared marker) counts as left behind as well.
// Several instances share the data folder, so each only ever deletes its own marker and
// the markers of processes that no longer run.

struct SessionStart
{
    bool leftBehind = false;           // a marker of a run that is gone was found (and removed)
    bool otherInstanceRunning = false; // another live instance holds a marker
};

class SessionMarker
{
public:
    explicit SessionMarker (const juce::File& dataFolder, int processId = 0); // 0: this process

    juce::File getFile() const;

    // Looks at the markers there, removes the stale ones, and writes this process's marker
    // (through a temporary file). Call once at start.
    SessionStart open();
    // Deletes this process's marker (a file, or a folder of that name).
    void close() const;
    // True while another live instance holds a marker (read afresh, removing nothing).
    bool othersRunning() const;

    static juce::String markerName (int processId);
    // The process id in a marker name; 0 for the shared legacy name or no id.
    static int markerProcessId (const juce::String& fileName);

private:
    bool isStale (const juce::File& marker) const;

    juce::File folder;
    int pid;
};

// What a start offers after an unclean exit.
struct RestoreChoice
{
    juce::File candidate;
    bool offer = false;
};

// The candidate is the autosave target, else "Autosave.jx" in the data folder, else the one
// in the library folder. It is offered when it holds a clip (with its sound) that the clip
// list does not: listIds are the clips the list held before this start loaded (and perhaps
// rewrote) it (ClipListFile::storedIds). The list is written before every autosave, so after
// an unclean exit the two agree unless the list lost something since (a removal not yet
// autosaved, a failed write, a list gone or unreadable). Never while another instance runs:
// opening replaces the shared clip list and its session WAVs under that instance.
RestoreChoice chooseRestore (const SessionStart& start, const juce::File& autosaveTarget, const juce::File& dataFolder,
                             const juce::File& libraryFolder, const juce::StringArray& listIds);
