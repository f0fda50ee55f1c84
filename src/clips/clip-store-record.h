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

    // After a save of the list stored in library, with the clips as they are now: the sentence to
    // show when the store starts to fail, fails for another reason, leaves clips unstored that no
    // sentence has named yet, or works again; empty when there is nothing new to say. The report
    // takes the ids noted before in exchange for its own, so that thousands of them are freed
    // wherever the report is, not here.
    juce::String noteSave (ClipListFile::SaveReport& report, const juce::File& library,
                           const std::vector<ClipRecord>& clips);

    bool isFailing() const noexcept { return failure.isNotEmpty(); }

    // While failing: "Could not store the change in …: …. It stays in memory, and storing is
    // tried again every 30 seconds." for a change the failed store held; and what the close would
    // lose of the changes the stored list lacks: "the latest changes to the clip list are lost; …".
    juce::String unstoredChangeText() const;
    juce::String lostChangesText() const;

    // "2 clips are lost (Kick, Snare); storing in … failed: …"; empty when every clip with sound
    // is stored, or no store has failed.
    juce::String unstoredText (const std::vector<ClipRecord>& clips) const;

private:
    juce::StringArray unstoredNames (const std::vector<ClipRecord>& clips, std::set<juce::String>* ids) const;

    std::set<juce::String> storedIds;
    std::set<juce::String> namedIds; // unstored clips a sentence has already named
    juce::String failure, failedFolder;
};
