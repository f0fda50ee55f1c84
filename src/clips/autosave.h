#pragma once

#include "clips/clip-record.h"

// When the work is saved without being asked: once the clip list has been quiet for
// 2000 ms, and at the latest 30 s after its first unsaved change, however steadily the user
// works. Times are milliseconds on any steady clock the caller chooses. Message thread.
class AutosaveDebounce
{
public:
    static constexpr double delayMs = 2000.0;
    static constexpr double latestMs = 30000.0; // after the first change the work does not hold yet
    static constexpr double retryMs = 30000.0;  // after a write that failed

    // A change: the delay starts again, but never past the latest time of the first change.
    void markChanged (double nowMs) noexcept;
    // A due autosave that could not run (a job or a dialog in the way): it waits another delayMs.
    void postpone (double nowMs) noexcept;
    // True once when the delay is over and the work is still changed.
    bool takeDue (double nowMs) noexcept;

    bool isChanged() const noexcept { return changed; }
    // The save started (the work is written) or nothing was worth writing.
    void clearChanged() noexcept { changed = false; }
    // A write failed or the list changed during it: the work is unsaved again, no new delay;
    // the next change counts as the first again, so a failing disk is not tried at every change.
    void setChanged() noexcept
    {
        changed = true;
        firstKnown = false;
    }
    // A write failed: the work is unsaved and is written again retryMs from now, or after the
    // next change's delay, whichever comes first.
    void retryAfterFailure (double nowMs) noexcept
    {
        setChanged();
        armed = true;
        ++generation;
        dueMs = nowMs + retryMs;
    }
    bool isArmed() const noexcept { return armed; }
    double getDueTime() const noexcept { return dueMs; }
    int getGeneration() const noexcept { return generation; }

private:
    bool changed = false;
    bool armed = false;
    bool firstKnown = false;
    double firstChangeMs = 0.0;
    double dueMs = 0.0;
    int generation = 0;
};

// The autosave target: the current work file when it is set and not a folder (it need not
// exist yet), else "Autosave.jx" in the data folder.
juce::File chooseAutosaveTarget (const juce::File& currentWorkFile, const juce::File& dataFolder);

// Whether an autosave into "Autosave.jx" is worth writing: the file exists already, or at
// least one clip holds audio.
bool worthAutosaving (const juce::File& autosaveFile, const std::vector<ClipRecord>& clips);
