#pragma once

#include "clips/clip-list-file.h"

// What the clip list's storing has reached: which clips the list file holds with their current
// sound, and the failure that keeps the rest in memory only. It gives the status sentence of a
// failed or recovered store and, at the close, what would be lost. Message thread.
class ClipStoreRecord
{
public:
    static constexpr int retryMs = 30000; // a failed store is tried again this long after

    // The clips read at start are those the file holds.
    void noteLoaded (const std::vector<ClipRecord>& clips);

    // After a save of the list stored in library: the sentence to show when the store starts to
    // fail, fails for another reason or works again; empty when there is nothing new to say.
    juce::String noteSave (const ClipListFile::SaveReport& report, const juce::File& library);

    bool isFailing() const noexcept { return failure.isNotEmpty(); }

    // "2 clips are lost (Kick, Snare); storing in … failed: …"; empty when every clip with sound
    // is stored, or no store has failed.
    juce::String unstoredText (const std::vector<ClipRecord>& clips) const;

private:
    std::set<juce::String> storedIds;
    juce::String failure, failedFolder;
};
