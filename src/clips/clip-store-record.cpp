/*
 * Tracks which clips with sound the stored list holds and turns save results into sentences for
 * the user. noteLoaded fills the stored ids at the start; noteSave then takes a save's report,
 * exchanges the ids and keeps or clears the failure text. That failure text is the shared switch:
 * while it is empty, the text methods return an empty string. A clip counts as unstored when it
 * has sound and is either session-dirty or absent from the stored ids.
 */
#include "clips/clip-store-record.h"

namespace
{
// "Read-only file system" from "Could not create a file beside clip-list.json: Read-only file system".
juce::String reasonOf (const juce::String& error)
{
    return error.contains (": ") ? error.fromLastOccurrenceOf (": ", false, false) : error;
}

// A clip that fails this test is never named as unstored or lost, since there is no sound to lose.
bool holdsSound (const ClipRecord& clip)
{
    return clip.audio != nullptr && clip.audio->getNumSamples() > 0 && clip.sampleRate > 0.0;
}
} // namespace

void ClipStoreRecord::noteLoaded (const std::vector<ClipRecord>& clips)
{
    storedIds.clear();
    for (const auto& clip : clips)
        if (holdsSound (clip) && !clip.sessionDirty)
            storedIds.insert (clip.id);
}

juce::String ClipStoreRecord::noteSave (ClipListFile::SaveReport& report, const juce::File& library,
                                        const std::vector<ClipRecord>& clips)
{
    // The ids are taken even when the report also carries an error, because the names gathered
    // below must rest on what the list now holds.
    if (report.listWritten)
        storedIds.swap (report.storedIds);

    if (report.error.isEmpty())
    {
        // Read before the failure is cleared, or a recovery could not be told from an ordinary
        // save.
        const bool recovered = isFailing();
        failure.clear();
        namedIds.clear();
        return recovered ? juce::String ("Stored the clip list again.") : juce::String();
    }

    // Comparing only the reasons keeps the same cause, reported for a different file, from being
    // announced as new.
    const bool newReason = reasonOf (report.error) != reasonOf (failure);
    failure = report.error;
    failedFolder = library.getFullPathName();

    // Every clip that cannot be stored is named once, when it is first kept in memory only.
    std::set<juce::String> unstoredIds;
    unstoredNames (clips, &unstoredIds);
    juce::StringArray names;
    for (const auto& clip : clips)
        if (unstoredIds.count (clip.id) != 0 && (newReason || namedIds.count (clip.id) == 0))
            names.add (clip.name.isNotEmpty() ? clip.name : clip.id);
    // Replaced, not added to: a clip that was stored in between and is unstored again gets named
    // again.
    namedIds = unstoredIds;
    if (!newReason && names.isEmpty())
        return {};

    const auto retry = ", and storing is tried again every " + juce::String (retryMs / 1000) + " seconds.";
    if (names.isEmpty())
        return "Could not store the clip list in " + failedFolder + ": " + reasonOf (failure) +
               ". The clips stay in memory" + retry;
    const bool one = names.size() == 1;
    if (names.size() > 3)
    {
        // Five names become "A, B and 3 more", so the count is taken before the cut. Three names
        // are listed in full.
        const auto more = names.size() - 2;
        names.removeRange (2, names.size());
        names.add (juce::String (more) + " more");
    }
    const auto listed = names.size() == 1
                            ? names[0]
                            : names.joinIntoString (", ", 0, names.size() - 1) + " and " + names[names.size() - 1];
    return "Could not store " + listed + " in " + failedFolder + ": " + reasonOf (failure) + ". " +
           (one ? "It stays" : "They stay") + " in memory" + retry;
}

juce::StringArray ClipStoreRecord::unstoredNames (const std::vector<ClipRecord>& clips,
                                                  std::set<juce::String>* ids) const
{
    juce::StringArray names;
    for (const auto& clip : clips)
        if (holdsSound (clip) && (clip.sessionDirty || storedIds.count (clip.id) == 0))
        {
            names.add (clip.name.isNotEmpty() ? clip.name : clip.id);
            if (ids != nullptr)
                ids->insert (clip.id);
        }
    return names;
}

juce::String ClipStoreRecord::unstoredText (const std::vector<ClipRecord>& clips) const
{
    if (!isFailing())
        return {};
    const auto names = unstoredNames (clips, nullptr);
    if (names.isEmpty())
        return {};

    // The cut is made on a copy because names.size() must still give the total: seven clips show
    // five names "and 2 more".
    auto shown = names;
    if (shown.size() > 5)
    {
        shown.removeRange (5, shown.size());
        shown.add ("and " + juce::String (names.size() - 5) + " more");
    }
    return (names.size() == 1 ? juce::String ("1 clip is") : juce::String (names.size()) + " clips are") + " lost (" +
           shown.joinIntoString (", ") + "); storing in " + failedFolder + " failed: " + reasonOf (failure);
}

juce::String ClipStoreRecord::unstoredChangeText() const
{
    if (!isFailing())
        return {};
    return "Could not store the change in " + failedFolder + ": " + reasonOf (failure) +
           ". It stays in memory, and storing is tried again every " + juce::String (retryMs / 1000) + " seconds.";
}

juce::String ClipStoreRecord::lostChangesText() const
{
    if (!isFailing())
        return {};
    return "the latest changes to the clip list are lost; storing in " + failedFolder +
           " failed: " + reasonOf (failure);
}
