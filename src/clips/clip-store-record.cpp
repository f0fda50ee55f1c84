#include "clips/clip-store-record.h"

namespace
{
// "Read-only file system" from "Could not create a file beside clip-list.json: Read-only file system".
juce::String reasonOf (const juce::String& error)
{
    return error.contains (": ") ? error.fromLastOccurrenceOf (": ", false, false) : error;
}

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

juce::String ClipStoreRecord::noteSave (const ClipListFile::SaveReport& report, const juce::File& library)
{
    if (report.listWritten)
        storedIds = report.storedIds;

    if (report.error.isEmpty())
    {
        const bool recovered = isFailing();
        failure.clear();
        return recovered ? juce::String ("Stored the clip list again.") : juce::String();
    }

    const bool news = reasonOf (report.error) != reasonOf (failure);
    failure = report.error;
    failedFolder = library.getFullPathName();
    if (!news)
        return {};
    return "Could not store the clip list in " + failedFolder + ": " + reasonOf (failure) +
           ". The clips stay in memory, and storing them is tried again every " + juce::String (retryMs / 1000) +
           " seconds.";
}

juce::String ClipStoreRecord::unstoredText (const std::vector<ClipRecord>& clips) const
{
    if (!isFailing())
        return {};
    juce::StringArray names;
    for (const auto& clip : clips)
        if (holdsSound (clip) && (clip.sessionDirty || storedIds.count (clip.id) == 0))
            names.add (clip.name.isNotEmpty() ? clip.name : clip.id);
    if (names.isEmpty())
        return {};

    auto shown = names;
    if (shown.size() > 5)
    {
        shown.removeRange (5, shown.size());
        shown.add ("and " + juce::String (names.size() - 5) + " more");
    }
    return (names.size() == 1 ? juce::String ("1 clip is") : juce::String (names.size()) + " clips are") + " lost (" +
           shown.joinIntoString (", ") + "); storing in " + failedFolder + " failed: " + reasonOf (failure);
}
