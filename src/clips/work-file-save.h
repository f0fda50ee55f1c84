#pragma once

#include "app/atomic-file.h"
#include "clips/work-file.h"

// Writing a work file: the archive goes to a hidden temporary file beside the target
// (AtomicFile), is synced to the disk and renamed over the target in one step; the old
// file is linked as name + ".bak" until the new one is in place. The name always holds
// a whole work file, the old or the new.

struct WorkSaveResult
{
    juce::File target;
    juce::String error; // empty on success
    int leftOut = 0;    // clips with audio that were not ready
    int pastLimit = 0;  // clips past the most a work file holds
    bool clipListStored = true;
    bool userInitiated = false;
    juce::String previousStatus;
};

class WorkArchiveWriter
{
public:
    // Renames the finished temporary file over the target; the default is rename(2).
    // Tests put a failing one here.
    std::function<bool (const juce::File& from, const juce::File& to)> moveFile;
    // The new file's mode (atomic-file.h): a work file is the user's document, the autosave in
    // the program's own folder is its owner's alone (it holds every sound of the session).
    int mode = documentFileMode;

    // Disk pool. Returns the error text, empty on success.
    juce::String write (const juce::File& target, const juce::String& projectText,
                        const std::vector<WorkFileEntry>& entries) const;
};

// The checks before a save: "Choose a .jx file" or "Could not use that folder"[: reason];
// empty when the target's folder is ready. Creates the folder when missing.
juce::String prepareWorkTarget (const juce::File& target);

// The name a Save work dialog's choice is saved under: ".jx" replaces another extension.
juce::File withWorkExtension (const juce::File& chosen);

// "Saved work to <path>" with the left-out (not ready, past the limit) and could-not-store sentences.
juce::String savedWorkStatus (const WorkSaveResult& result, const juce::String& productName);
